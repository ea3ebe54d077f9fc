// The files of the model's DOS, and the device information of a handle.
#include "dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace {

// DOS error codes.
constexpr uint16_t INVALID_FUNCTION = 1;
constexpr uint16_t FILE_NOT_FOUND = 2;
constexpr uint16_t TOO_MANY_OPEN_FILES = 4;
constexpr uint16_t ACCESS_DENIED = 5;
constexpr uint16_t INVALID_HANDLE = 6;

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char above 7Fh can be.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

DosFiles::DosFiles(uc_engine* uc, const std::string& directory, DosConsole& console)
    : uc_(uc), regs_(uc), directory_(directory), console_(console), handles_(HANDLE_COUNT, -1) {}

// Closes the files the program left open; slots at -1 hold no descriptor.
DosFiles::~DosFiles() {
    for (int fd : handles_)
        if (fd >= 0) ::close(fd);
}

// False means the model cannot carry out the call, with why in reason. True means the call is
// finished, also when it failed with a DOS error code passed to regs_.fail. readHandle and
// writeHandle keep the same convention.
bool DosFiles::openHandle(uint8_t function, std::string& reason) {
    const uint8_t al = regs_.get16(UC_X86_REG_AX) & 0xFF;
    // Turning away modes 3 to 7 here also keeps the index into modes below within its three
    // entries.
    if (function == 0x3D && (al & 7) > 2) {
        reason =
            "int 21h function 3Dh with access mode " + std::to_string(al & 7) + " is not modelled";
        return false;
    }
    std::string path;
    if (!hostPath(regs_.get16(UC_X86_REG_DS), regs_.get16(UC_X86_REG_DX), path, reason))
        return false;
    // The lowest free handle is taken. The search comes before the open, so a full table neither
    // creates nor truncates a file.
    unsigned slot = FIRST_FILE_HANDLE;
    while (slot < HANDLE_COUNT && handles_[slot] >= 0) ++slot;
    if (slot == HANDLE_COUNT) {
        regs_.fail(TOO_MANY_OPEN_FILES);
        return true;
    }
    struct stat status;
    const bool exists = ::stat(path.c_str(), &status) == 0;
    // The host would open a directory for reading without complaint, so it is refused before the
    // open.
    if (exists && S_ISDIR(status.st_mode)) {
        regs_.fail(ACCESS_DENIED);
        return true;
    }
    if (function == 0x3D && !exists) {
        regs_.fail(FILE_NOT_FOUND);
        return true;
    }
    const int modes[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const int fd = function == 0x3C ? ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)
                                    : ::open(path.c_str(), modes[al & 7]);
    if (fd < 0) {
        regs_.fail(ACCESS_DENIED);
        return true;
    }
    handles_[slot] = fd;
    regs_.set16(UC_X86_REG_AX, static_cast<uint16_t>(slot));
    regs_.setCarry(false);
    return true;
}

void DosFiles::closeHandle() {
    const int slot = handleSlot(regs_.get16(UC_X86_REG_BX));
    if (slot < 0) {
        regs_.fail(INVALID_HANDLE);
        return;
    }
    ::close(handles_[slot]);
    // Marking the slot free lets openHandle reuse it and keeps the destructor from closing a
    // descriptor number the host may have given out again.
    handles_[slot] = -1;
    regs_.setCarry(false);
}

bool DosFiles::readHandle(std::string& reason) {
    const uint16_t bx = regs_.get16(UC_X86_REG_BX);
    const uint16_t cx = regs_.get16(UC_X86_REG_CX);
    // This has to come before handleSlot, which would report handles 0 to 4 as invalid rather than
    // as not modelled.
    if (bx < FIRST_FILE_HANDLE) {
        reason = "int 21h function 3Fh from the standard device " + std::to_string(bx) +
                 " is not modelled";
        return false;
    }
    const int slot = handleSlot(bx);
    if (slot < 0) {
        regs_.fail(INVALID_HANDLE);
        return true;
    }
    std::vector<uint8_t> bytes(cx);
    const ssize_t got = cx == 0 ? 0 : ::read(handles_[slot], bytes.data(), cx);
    if (got < 0) {
        regs_.fail(ACCESS_DENIED);
        return true;
    }
    // Only the bytes read are copied, so after a short read the rest of the program's buffer is
    // untouched. At the end of the file got is 0, and AX = 0 with carry clear tells the program
    // so.
    uc_mem_write(uc_, regs_.get16(UC_X86_REG_DS) * 16u + regs_.get16(UC_X86_REG_DX), bytes.data(),
                 static_cast<size_t>(got));
    regs_.set16(UC_X86_REG_AX, static_cast<uint16_t>(got));
    regs_.setCarry(false);
    return true;
}

// Handles 1 and 2, the standard output and error, print to the console.
bool DosFiles::writeHandle(std::string& reason) {
    const uint16_t bx = regs_.get16(UC_X86_REG_BX);
    const uint16_t cx = regs_.get16(UC_X86_REG_CX);
    std::vector<uint8_t> bytes(cx);
    if (cx != 0)
        uc_mem_read(uc_, regs_.get16(UC_X86_REG_DS) * 16u + regs_.get16(UC_X86_REG_DX),
                    bytes.data(), cx);
    if (bx == 1 || bx == 2) {
        for (uint8_t byte : bytes) console_.teletype(byte);
        std::fflush(stdout);
        regs_.set16(UC_X86_REG_AX, cx);
        regs_.setCarry(false);
        return true;
    }
    if (bx < FIRST_FILE_HANDLE) {
        reason = "int 21h function 40h to the standard device " + std::to_string(bx) +
                 " is not modelled";
        return false;
    }
    const int slot = handleSlot(bx);
    if (slot < 0) {
        regs_.fail(INVALID_HANDLE);
        return true;
    }
    // This case is taken out before the host's write, which would leave the file's length as it
    // is.
    if (cx == 0) {
        cutAtPosition(slot);
        return true;
    }
    const ssize_t written = ::write(handles_[slot], bytes.data(), cx);
    if (written < 0) {
        regs_.fail(ACCESS_DENIED);
        return true;
    }
    regs_.set16(UC_X86_REG_AX, static_cast<uint16_t>(written));
    regs_.setCarry(false);
    return true;
}

// A write of 0 bytes cuts the file at the current position.
void DosFiles::cutAtPosition(int slot) {
    // Seeking by 0 from the current position only asks where it is. ftruncate sets the length to
    // that, so a position past the end lengthens the file. It fails on a handle opened for reading
    // only, which becomes ACCESS_DENIED.
    const off_t position = ::lseek(handles_[slot], 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(handles_[slot], position) != 0) {
        regs_.fail(ACCESS_DENIED);
        return;
    }
    regs_.set16(UC_X86_REG_AX, 0);
    regs_.setCarry(false);
}

void DosFiles::seekHandle() {
    const uint8_t al = regs_.get16(UC_X86_REG_AX) & 0xFF;
    const int slot = handleSlot(regs_.get16(UC_X86_REG_BX));
    if (slot < 0) {
        regs_.fail(INVALID_HANDLE);
        return;
    }
    if (al > 2) {
        regs_.fail(INVALID_FUNCTION);
        return;
    }
    // CX is the high half: CX = FFFFh with DX = FFF0h gives -16.
    const int32_t distance = static_cast<int32_t>(uint32_t{regs_.get16(UC_X86_REG_CX)} << 16 |
                                                  regs_.get16(UC_X86_REG_DX));
    const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // The distance is unsigned from the start of the file and signed from the current position or
    // the end, so FFFFFFF0h means 4294967280 with AL = 0 but 16 bytes back with AL = 1 or 2.
    const off_t position = ::lseek(
        handles_[slot], al == 0 ? off_t{static_cast<uint32_t>(distance)} : distance, whence[al]);
    // lseek refuses a position before the start of the file and leaves the old one in place.
    if (position < 0) {
        regs_.fail(INVALID_FUNCTION);
        return;
    }
    regs_.set16(UC_X86_REG_AX, static_cast<uint16_t>(position));
    // The new position is split the same way as the distance: 12345h comes back as DX = 1, AX =
    // 2345h.
    regs_.set16(UC_X86_REG_DX, static_cast<uint16_t>(position >> 16));
    regs_.setCarry(false);
}

void DosFiles::deviceInformation() {
    const uint16_t bx = regs_.get16(UC_X86_REG_BX);
    // The standard devices: the console (input, output, special) at 0 to
    // 2, then AUX and PRN; a file is on drive C:.
    if (bx < FIRST_FILE_HANDLE) {
        regs_.set16(UC_X86_REG_DX, bx <= 2 ? 0x80D3 : 0x80C0);
    } else if (handleSlot(bx) < 0) {
        regs_.fail(INVALID_HANDLE);
        return;
    } else {
        regs_.set16(UC_X86_REG_DX, 0x0002);
    }
    regs_.setCarry(false);
}

// The host file of a DOS name at segment:offset.
bool DosFiles::hostPath(uint16_t segment, uint16_t offset, std::string& path, std::string& reason) {
    std::string dosName;
    // The name ends at a zero byte or after 128 characters. The cast makes the offset wrap within
    // the segment, so the byte after offset FFFFh is read from offset 0.
    for (unsigned i = 0; i < 128; ++i) {
        uint8_t byte = 0;
        uc_mem_read(uc_, segment * 16u + static_cast<uint16_t>(offset + i), &byte, 1);
        if (byte == 0) break;
        dosName += static_cast<char>(byte);
    }
    if (dosName.empty() || dosName.find_first_of(":\\/") != std::string::npos) {
        reason = "the file name \"" + dosName + "\" is not modelled (only names in the directory)";
        return false;
    }
    const std::string wanted = upper(dosName);
    // This path stands when no entry matches, so a newly created "notes.txt" becomes NOTES.TXT on
    // the host, while an existing "Notes.txt" is found below and keeps its spelling. If several
    // entries differ only in case, the first one readdir returns is used.
    path = directory_ + "/" + wanted;
    if (DIR* folder = ::opendir(directory_.c_str())) {
        while (dirent* entry = ::readdir(folder)) {
            if (upper(entry->d_name) == wanted) {
                path = directory_ + "/" + entry->d_name;
                break;
            }
        }
        ::closedir(folder);
    }
    return true;
}

// A file handle is its own index into handles_; -1 stands for a standard device, a number out of
// range or a closed handle. The range tests come first so that handles_ is not read outside its
// bounds.
int DosFiles::handleSlot(uint16_t handle) const {
    if (handle < FIRST_FILE_HANDLE || handle >= HANDLE_COUNT || handles_[handle] < 0) return -1;
    return handle;
}
