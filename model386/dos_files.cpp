// The files of the model's DOS: DOS's handles on files in one host
// directory, names looked up without regard to case, and the device
// information of a handle.
#include "dos_machine.h"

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

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Functions 3Ch (create, or cut to nothing) and 3Dh (open, with the access
// mode in AL), the name at DS:DX; the handle in AX.
bool DosMachine::openFile(uint8_t function, std::string& reason) {
    const uint8_t al = reg16(UC_X86_REG_AX) & 0xFF;
    call(function == 0x3C ? "int 21h/3Ch create" : "int 21h/3Dh open");
    if (function == 0x3D && (al & 7) > 2) {
        reason =
            "int 21h function 3Dh with access mode " + std::to_string(al & 7) + " is not modelled";
        return false;
    }
    std::string path, dosName;
    if (!hostPath(reg16(UC_X86_REG_DS), reg16(UC_X86_REG_DX), path, dosName, reason)) return false;
    unsigned slot = FIRST_FILE_HANDLE;
    while (slot < HANDLE_COUNT && handles_[slot] >= 0) ++slot;
    if (slot == HANDLE_COUNT) {
        fail(TOO_MANY_OPEN_FILES);
        return true;
    }
    struct stat status;
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        fail(ACCESS_DENIED);
        return true;
    }
    if (function == 0x3D && !exists) {
        fail(FILE_NOT_FOUND);
        return true;
    }
    const int modes[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const int fd = function == 0x3C ? ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)
                                    : ::open(path.c_str(), modes[al & 7]);
    if (fd < 0) {
        fail(ACCESS_DENIED);
        return true;
    }
    handles_[slot] = fd;
    setReg16(UC_X86_REG_AX, static_cast<uint16_t>(slot));
    setCarry(false);
    return true;
}

// Function 3Eh: the handle in BX closed.
void DosMachine::closeFile() {
    call("int 21h/3Eh close");
    const int slot = handleSlot(reg16(UC_X86_REG_BX));
    if (slot < 0) {
        fail(INVALID_HANDLE);
        return;
    }
    ::close(handles_[slot]);
    handles_[slot] = -1;
    setCarry(false);
}

// Function 3Fh: CX bytes from the file of handle BX to DS:DX; the count
// read in AX.
bool DosMachine::readFile(std::string& reason) {
    call("int 21h/3Fh read");
    const uint16_t bx = reg16(UC_X86_REG_BX);
    const uint16_t cx = reg16(UC_X86_REG_CX);
    if (bx < FIRST_FILE_HANDLE) {
        reason = "int 21h function 3Fh from the standard device " + std::to_string(bx) +
                 " is not modelled";
        return false;
    }
    const int slot = handleSlot(bx);
    if (slot < 0) {
        fail(INVALID_HANDLE);
        return true;
    }
    std::vector<uint8_t> bytes(cx);
    const ssize_t got = cx == 0 ? 0 : ::read(handles_[slot], bytes.data(), cx);
    if (got < 0) {
        fail(ACCESS_DENIED);
        return true;
    }
    uc_mem_write(uc_, reg16(UC_X86_REG_DS) * 16u + reg16(UC_X86_REG_DX), bytes.data(),
                 static_cast<size_t>(got));
    setReg16(UC_X86_REG_AX, static_cast<uint16_t>(got));
    setCarry(false);
    return true;
}

// Function 40h: CX bytes from DS:DX to handle BX, the standard output and
// error printed to the console; the count written in AX.
bool DosMachine::writeFile(std::string& reason) {
    call("int 21h/40h write");
    const uint16_t bx = reg16(UC_X86_REG_BX);
    const uint16_t cx = reg16(UC_X86_REG_CX);
    std::vector<uint8_t> bytes(cx);
    if (cx != 0)
        uc_mem_read(uc_, reg16(UC_X86_REG_DS) * 16u + reg16(UC_X86_REG_DX), bytes.data(), cx);
    if (bx == 1 || bx == 2) {
        for (uint8_t byte : bytes) printByte(byte);
        std::fflush(stdout);
        setReg16(UC_X86_REG_AX, cx);
        setCarry(false);
        return true;
    }
    if (bx < FIRST_FILE_HANDLE) {
        reason = "int 21h function 40h to the standard device " + std::to_string(bx) +
                 " is not modelled";
        return false;
    }
    const int slot = handleSlot(bx);
    if (slot < 0) {
        fail(INVALID_HANDLE);
        return true;
    }
    if (cx == 0) {
        cutFile(slot);
        return true;
    }
    const ssize_t written = ::write(handles_[slot], bytes.data(), cx);
    if (written < 0) {
        fail(ACCESS_DENIED);
        return true;
    }
    setReg16(UC_X86_REG_AX, static_cast<uint16_t>(written));
    setCarry(false);
    return true;
}

// A write of 0 bytes cuts the file at the current position.
void DosMachine::cutFile(int slot) {
    const off_t position = ::lseek(handles_[slot], 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(handles_[slot], position) != 0) {
        fail(ACCESS_DENIED);
        return;
    }
    setReg16(UC_X86_REG_AX, 0);
    setCarry(false);
}

// Function 42h: handle BX moved by CX:DX from the start, the current
// position or the end (AL 0, 1, 2); the new position in DX:AX.
void DosMachine::seek() {
    call("int 21h/42h seek");
    const uint8_t al = reg16(UC_X86_REG_AX) & 0xFF;
    const int slot = handleSlot(reg16(UC_X86_REG_BX));
    if (slot < 0) {
        fail(INVALID_HANDLE);
        return;
    }
    if (al > 2) {
        fail(INVALID_FUNCTION);
        return;
    }
    const int32_t distance =
        static_cast<int32_t>(uint32_t{reg16(UC_X86_REG_CX)} << 16 | reg16(UC_X86_REG_DX));
    const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t position = ::lseek(
        handles_[slot], al == 0 ? off_t{static_cast<uint32_t>(distance)} : distance, whence[al]);
    if (position < 0) {
        fail(INVALID_FUNCTION);
        return;
    }
    setReg16(UC_X86_REG_AX, static_cast<uint16_t>(position));
    setReg16(UC_X86_REG_DX, static_cast<uint16_t>(position >> 16));
    setCarry(false);
}

// Function 4400h: what handle BX is, in DX.
bool DosMachine::deviceInformation(std::string& reason) {
    const uint8_t al = reg16(UC_X86_REG_AX) & 0xFF;
    const uint16_t bx = reg16(UC_X86_REG_BX);
    if (al != 0x00) {
        reason = "int 21h function 44h with AL = " + hexByte(al) +
                 " is not modelled (device information only)";
        return false;
    }
    call("int 21h/4400h device information");
    // The standard devices: the console (input, output, special) at 0 to
    // 2, then AUX and PRN; a file is on drive C:.
    if (bx < FIRST_FILE_HANDLE) {
        setReg16(UC_X86_REG_DX, bx <= 2 ? 0x80D3 : 0x80C0);
    } else if (handleSlot(bx) < 0) {
        fail(INVALID_HANDLE);
        return true;
    } else {
        setReg16(UC_X86_REG_DX, 0x0002);
    }
    setCarry(false);
    return true;
}

// A file name in the host directory, looked up without regard to case as
// DOS does. Drives and paths are not modelled.
bool DosMachine::hostPath(uint16_t segment, uint16_t offset, std::string& path,
                          std::string& dosName, std::string& reason) {
    dosName.clear();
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
    path = options_.directory + "/" + wanted;
    if (DIR* folder = ::opendir(options_.directory.c_str())) {
        while (dirent* entry = ::readdir(folder)) {
            if (upper(entry->d_name) == wanted) {
                path = options_.directory + "/" + entry->d_name;
                break;
            }
        }
        ::closedir(folder);
    }
    return true;
}

int DosMachine::handleSlot(uint16_t handle) const {
    if (handle < FIRST_FILE_HANDLE || handle >= HANDLE_COUNT || handles_[handle] < 0) return -1;
    return handle;
}
