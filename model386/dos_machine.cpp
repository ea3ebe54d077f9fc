// The DOS and BIOS functions of the model. Each one reads its registers as
// DOS documents them and reports an error the DOS way: the carry flag set
// and the error code in AX.
#include "dos_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t TEXT_SCREEN = 0xB8000;
constexpr unsigned COLUMNS = 80;
constexpr unsigned ROWS = 25;
constexpr uint8_t BLANK_ATTRIBUTE = 0x07;
constexpr unsigned FIRST_FILE_HANDLE = 5;  // 0 to 4: the standard devices
constexpr unsigned HANDLE_COUNT = 20;
constexpr uint32_t CONVENTIONAL_TOP = 0xA000;  // the video memory starts here
constexpr uint32_t CTRL_C_VECTOR = 0x23 * 4;
// Where int 23h points until the program sets it: DOS's own handler, which
// ends the program. The model has no code there; it knows the address.
constexpr uint16_t DOS_CTRL_C_SEGMENT = 0x0070;
constexpr uint16_t DOS_CTRL_C_OFFSET = 0x0100;

// DOS error codes.
constexpr uint16_t INVALID_FUNCTION = 1;
constexpr uint16_t FILE_NOT_FOUND = 2;
constexpr uint16_t TOO_MANY_OPEN_FILES = 4;
constexpr uint16_t ACCESS_DENIED = 5;
constexpr uint16_t INVALID_HANDLE = 6;
constexpr uint16_t INSUFFICIENT_MEMORY = 8;
constexpr uint16_t INVALID_BLOCK = 9;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
    return text;
}

}  // namespace

DosMachine::DosMachine(uc_engine* uc, const DosOptions& options)
    : uc_(uc), options_(options), handles_(HANDLE_COUNT, -1) {}

DosMachine::~DosMachine() {
    for (int fd : handles_)
        if (fd >= 0) ::close(fd);
}

uint16_t DosMachine::reg16(int id) {
    uint16_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

uint32_t DosMachine::reg32(int id) {
    uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

void DosMachine::setReg16(int id, uint16_t value) { uc_reg_write(uc_, id, &value); }

void DosMachine::setCarry(bool carry) {
    uint32_t flags = reg32(UC_X86_REG_EFLAGS);
    flags = carry ? flags | 1u : flags & ~1u;
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
}

void DosMachine::call(const char* name) { ++calls_[name]; }

bool DosMachine::load(const std::vector<uint8_t>& program, std::string& error) {
    const uint32_t segment = options_.programSegment;
    if (program.empty() || program.size() > 0xFF00 - 0x100) {
        error = "a .COM file holds 1 to 65,024 bytes";
        return false;
    }
    topSegment_ = segment + 0x1000 + options_.freeKib * 64;
    if (segment < 0x0060 || topSegment_ > CONVENTIONAL_TOP) {
        error = "the program's segment and the free memory must lie between 0600h and A0000h";
        return false;
    }
    blocks_ = {{static_cast<uint16_t>(segment), topSegment_ - segment, false}};
    // The memory: the program's arena, from its prefix to the top, and the
    // text screen; nothing else is there.
    if ((segment * 16u) % 4096 != 0) {
        error = "the program's segment must start a 4 KiB page (a multiple of 100h)";
        return false;
    }
    if (uc_mem_map(uc_, segment * 16u, (topSegment_ - segment) * 16u, UC_PROT_ALL) != UC_ERR_OK ||
        uc_mem_map(uc_, TEXT_SCREEN, 4096, UC_PROT_READ | UC_PROT_WRITE) != UC_ERR_OK ||
        uc_mem_map(uc_, 0, 4096, UC_PROT_READ) != UC_ERR_OK) {
        error = "cannot map the model's memory";
        return false;
    }

    // The prefix: INT 20h at 0, the segment past the block at 2, the DOS
    // call at 50h, two blank file control blocks and an empty command tail.
    uint8_t prefix[256] = {};
    prefix[0] = 0xCD;
    prefix[1] = 0x20;
    prefix[2] = static_cast<uint8_t>(topSegment_);
    prefix[3] = static_cast<uint8_t>(topSegment_ >> 8);
    // The Ctrl-C vector the program was started with, which DOS puts back
    // when it ends.
    prefix[0x0E] = static_cast<uint8_t>(DOS_CTRL_C_OFFSET);
    prefix[0x0F] = static_cast<uint8_t>(DOS_CTRL_C_OFFSET >> 8);
    prefix[0x10] = static_cast<uint8_t>(DOS_CTRL_C_SEGMENT);
    prefix[0x11] = static_cast<uint8_t>(DOS_CTRL_C_SEGMENT >> 8);
    prefix[0x50] = 0xCD;
    prefix[0x51] = 0x21;
    prefix[0x52] = 0xCB;
    std::memset(prefix + 0x5D, ' ', 11);
    std::memset(prefix + 0x6D, ' ', 11);
    prefix[0x80] = 0;
    prefix[0x81] = 0x0D;
    const uint32_t base = segment * 16;
    if (uc_mem_write(uc_, base, prefix, sizeof prefix) != UC_ERR_OK ||
        uc_mem_write(uc_, base + 0x100, program.data(), program.size()) != UC_ERR_OK) {
        error = "cannot write the program into the model's memory";
        return false;
    }
    // The interrupt vectors: only int 23h's is served, DOS's own handler.
    const uint16_t ctrlC[2] = {DOS_CTRL_C_OFFSET, DOS_CTRL_C_SEGMENT};
    uc_mem_write(uc_, CTRL_C_VECTOR, ctrlC, sizeof ctrlC);
    // The stack: SP at FFFEh with a word of 0 on it, so that a near return
    // reaches the INT 20h at offset 0.
    const uint16_t zero = 0;
    uc_mem_write(uc_, base + 0xFFFE, &zero, 2);

    std::vector<uint8_t> blank(COLUMNS * ROWS * 2);
    for (size_t i = 0; i < blank.size(); i += 2) {
        blank[i] = ' ';
        blank[i + 1] = BLANK_ATTRIBUTE;
    }
    uc_mem_write(uc_, TEXT_SCREEN, blank.data(), blank.size());

    const int general[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                           UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP};
    for (int id : general) {
        const uint32_t value = 0;
        uc_reg_write(uc_, id, &value);
    }
    const int segments[] = {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS};
    for (int id : segments) setReg16(id, static_cast<uint16_t>(segment));
    setReg16(UC_X86_REG_FS, 0);
    setReg16(UC_X86_REG_GS, 0);
    setReg16(UC_X86_REG_SP, 0xFFFE);
    const uint32_t flags = 0x0202;  // interrupts enabled
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
    return true;
}

bool DosMachine::serve(uint8_t number, std::string& reason) {
    switch (number) {
    case 0x20:
        call("int 20h end");
        exited_ = true;
        exitCode_ = 0;
        uc_emu_stop(uc_);
        return true;
    case 0x21: return serveDos(reason);
    case 0x10: return serveVideo(reason);
    default: reason = "int " + hexByte(number) + " is not modelled"; return false;
    }
}

// DOS has seen a Ctrl-C in a call of the program's, before doing anything
// of the call: it prints ^C and calls int 23h. DOS's own handler ends the
// program (exit code 0, as most DOS versions give). The program's is entered
// as INT enters it, flags, CS and IP pushed, the IP that of the INT 21h
// itself: the handler's IRET returns to it, and it runs again, as DOS
// starts the call over with the same registers. (The model counts that INT
// once more.)
void DosMachine::deliverCtrlC() {
    for (const char* c = "^C\r\n"; *c; ++c) printByte(static_cast<uint8_t>(*c));
    std::fflush(stdout);
    call("int 23h Ctrl-C");
    uint16_t vector[2] = {};
    uc_mem_read(uc_, CTRL_C_VECTOR, vector, sizeof vector);
    char where[64];
    std::snprintf(where, sizeof where, "at int 21h call %llu (function %02Xh)",
                  static_cast<unsigned long long>(dosCalls_), reg16(UC_X86_REG_AX) >> 8);
    if (vector[0] == DOS_CTRL_C_OFFSET && vector[1] == DOS_CTRL_C_SEGMENT) {
        ctrlCDelivered_ = std::string(where) + ", to DOS's own handler: ended by Ctrl-C";
        endedByCtrlC_ = true;
        exited_ = true;
        exitCode_ = 0;
        uc_emu_stop(uc_);
        return;
    }
    char handler[64];
    std::snprintf(handler, sizeof handler, ", to the program's handler at %04X:%04X", vector[1],
                  vector[0]);
    ctrlCDelivered_ = std::string(where) + handler;
    const uint16_t cs = reg16(UC_X86_REG_CS);
    const uint16_t ip = static_cast<uint16_t>(reg16(UC_X86_REG_IP) - 2);
    const uint32_t flags = reg32(UC_X86_REG_EFLAGS);
    const uint16_t frame[3] = {ip, cs, static_cast<uint16_t>(flags)};
    const uint16_t ss = reg16(UC_X86_REG_SS);
    const uint16_t sp = static_cast<uint16_t>(reg16(UC_X86_REG_SP) - 6);
    for (unsigned i = 0; i < 3; ++i)
        uc_mem_write(uc_, ss * 16u + static_cast<uint16_t>(sp + 2 * i), &frame[i], 2);
    setReg16(UC_X86_REG_SP, sp);
    const uint32_t entered = flags & ~0x0300u;  // IF and TF clear, as INT leaves them
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &entered);
    setReg16(UC_X86_REG_CS, vector[1]);
    const uint32_t eip = vector[0];
    uc_reg_write(uc_, UC_X86_REG_EIP, &eip);
    retrying_ = true;
}

std::string DosMachine::ctrlCOutcome() const {
    if (options_.ctrlCAtCall == 0) return "";
    if (!ctrlCDelivered_.empty()) return ctrlCDelivered_;
    return "asked for at int 21h call " + std::to_string(options_.ctrlCAtCall) +
           ", but the program made only " + std::to_string(dosCalls_);
}

bool DosMachine::serveDos(std::string& reason) {
    if (retrying_) {
        retrying_ = false;
    } else if (++dosCalls_ == options_.ctrlCAtCall) {
        deliverCtrlC();
        return true;
    }
    const uint16_t ax = reg16(UC_X86_REG_AX);
    const uint8_t function = ax >> 8;
    const uint8_t al = ax & 0xFF;
    const uint16_t bx = reg16(UC_X86_REG_BX);
    const uint16_t cx = reg16(UC_X86_REG_CX);
    const uint16_t dx = reg16(UC_X86_REG_DX);
    const uint16_t ds = reg16(UC_X86_REG_DS);
    switch (function) {
    case 0x09: {
        call("int 21h/09h print");
        // The text at DS:DX up to the '$', at most a segment of it.
        for (uint32_t i = 0; i < 0x10000; ++i) {
            uint8_t byte = 0;
            uc_mem_read(uc_, ds * 16u + static_cast<uint16_t>(dx + i), &byte, 1);
            if (byte == '$') break;
            printByte(byte);
        }
        std::fflush(stdout);
        setReg16(UC_X86_REG_AX, static_cast<uint16_t>((ax & 0xFF00) | '$'));
        return true;
    }
    case 0x4C:
        call("int 21h/4Ch exit");
        exited_ = true;
        exitCode_ = al;
        uc_emu_stop(uc_);
        return true;
    case 0x2C: {
        call("int 21h/2Ch time");
        double seconds = clock_ ? clock_() : 0.0;
        const uint64_t hundredths = static_cast<uint64_t>(seconds * 100.0) % (24 * 3600 * 100);
        const unsigned hour = static_cast<unsigned>(hundredths / 360000);
        const unsigned minute = static_cast<unsigned>(hundredths / 6000 % 60);
        const unsigned second = static_cast<unsigned>(hundredths / 100 % 60);
        const unsigned hundredth = static_cast<unsigned>(hundredths % 100);
        setReg16(UC_X86_REG_CX, static_cast<uint16_t>(hour << 8 | minute));
        setReg16(UC_X86_REG_DX, static_cast<uint16_t>(second << 8 | hundredth));
        return true;
    }
    case 0x3C:
    case 0x3D: {
        call(function == 0x3C ? "int 21h/3Ch create" : "int 21h/3Dh open");
        if (function == 0x3D && (al & 7) > 2) {
            reason = "int 21h function 3Dh with access mode " + std::to_string(al & 7) +
                     " is not modelled";
            return false;
        }
        std::string path, dosName;
        if (!hostPath(ds, dx, path, dosName, reason)) return false;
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
    case 0x3E: {
        call("int 21h/3Eh close");
        const int slot = handleSlot(bx);
        if (slot < 0) {
            fail(INVALID_HANDLE);
            return true;
        }
        ::close(handles_[slot]);
        handles_[slot] = -1;
        setCarry(false);
        return true;
    }
    case 0x3F: {
        call("int 21h/3Fh read");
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
        uc_mem_write(uc_, ds * 16u + dx, bytes.data(), static_cast<size_t>(got));
        setReg16(UC_X86_REG_AX, static_cast<uint16_t>(got));
        setCarry(false);
        return true;
    }
    case 0x40: {
        call("int 21h/40h write");
        std::vector<uint8_t> bytes(cx);
        if (cx != 0) uc_mem_read(uc_, ds * 16u + dx, bytes.data(), cx);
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
            // A count of 0 cuts the file at the current position.
            const off_t position = ::lseek(handles_[slot], 0, SEEK_CUR);
            if (position < 0 || ::ftruncate(handles_[slot], position) != 0) {
                fail(ACCESS_DENIED);
                return true;
            }
            setReg16(UC_X86_REG_AX, 0);
            setCarry(false);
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
    case 0x44: {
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
    case 0x42: {
        call("int 21h/42h seek");
        const int slot = handleSlot(bx);
        if (slot < 0) {
            fail(INVALID_HANDLE);
            return true;
        }
        if (al > 2) {
            fail(INVALID_FUNCTION);
            return true;
        }
        const int32_t distance = static_cast<int32_t>(uint32_t{cx} << 16 | dx);
        const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        const off_t position =
            ::lseek(handles_[slot], al == 0 ? off_t{static_cast<uint32_t>(distance)} : distance,
                    whence[al]);
        if (position < 0) {
            fail(INVALID_FUNCTION);
            return true;
        }
        setReg16(UC_X86_REG_AX, static_cast<uint16_t>(position));
        setReg16(UC_X86_REG_DX, static_cast<uint16_t>(position >> 16));
        setCarry(false);
        return true;
    }
    case 0x25:
    case 0x35: {
        if (al != 0x23) {
            reason = "int 21h function " + hexByte(function) + " for int " + hexByte(al) +
                     " is not modelled (int 23h only)";
            return false;
        }
        uint16_t vector[2] = {};
        if (function == 0x25) {
            call("int 21h/25h set vector");
            vector[0] = dx;
            vector[1] = ds;
            uc_mem_write(uc_, CTRL_C_VECTOR, vector, sizeof vector);
        } else {
            call("int 21h/35h get vector");
            uc_mem_read(uc_, CTRL_C_VECTOR, vector, sizeof vector);
            setReg16(UC_X86_REG_BX, vector[0]);
            setReg16(UC_X86_REG_ES, vector[1]);
        }
        return true;
    }
    case 0x48:
        call("int 21h/48h allocate");
        allocate();
        return true;
    case 0x49:
        call("int 21h/49h free");
        release();
        return true;
    case 0x4A:
        call("int 21h/4Ah resize");
        resize();
        return true;
    default: reason = "int 21h function " + hexByte(function) + " is not modelled"; return false;
    }
}

bool DosMachine::serveVideo(std::string& reason) {
    const uint16_t ax = reg16(UC_X86_REG_AX);
    const uint8_t function = ax >> 8;
    const uint8_t page = reg16(UC_X86_REG_BX) >> 8;
    switch (function) {
    case 0x0F:
        call("int 10h/0Fh video mode");
        // 80 x 25 colour text (mode 3), page 0.
        setReg16(UC_X86_REG_AX, static_cast<uint16_t>(COLUMNS << 8 | 0x03));
        setReg16(UC_X86_REG_BX, static_cast<uint16_t>(reg16(UC_X86_REG_BX) & 0x00FF));
        return true;
    case 0x02: {
        call("int 10h/02h set cursor");
        if (page != 0) break;
        const uint16_t dx = reg16(UC_X86_REG_DX);
        cursorRow_ = static_cast<uint8_t>(dx >> 8);
        cursorColumn_ = static_cast<uint8_t>(dx);
        return true;
    }
    case 0x03:
        call("int 10h/03h get cursor");
        if (page != 0) break;
        setReg16(UC_X86_REG_DX, static_cast<uint16_t>(cursorRow_ << 8 | cursorColumn_));
        setReg16(UC_X86_REG_CX, 0x0607);  // the colour text cursor's scan lines
        return true;
    default: reason = "int 10h function " + hexByte(function) + " is not modelled"; return false;
    }
    reason = "int 10h function " + hexByte(function) + " on page " + std::to_string(page) +
             " is not modelled (the screen has page 0 only)";
    return false;
}

// As DOS prints to the console: the model's standard output gets the byte,
// and the screen shows it at the cursor the way the BIOS teletype does.
void DosMachine::printByte(uint8_t byte) {
    std::fputc(byte, stdout);
    switch (byte) {
    case '\r': cursorColumn_ = 0; return;
    case '\n': lineFeed(); return;
    case 0x07: return;  // the bell
    case 0x08:
        if (cursorColumn_ > 0) --cursorColumn_;
        return;
    default: break;
    }
    if (cursorRow_ < ROWS && cursorColumn_ < COLUMNS)
        uc_mem_write(uc_, TEXT_SCREEN + (cursorRow_ * COLUMNS + cursorColumn_) * 2, &byte, 1);
    if (++cursorColumn_ >= COLUMNS) {
        cursorColumn_ = 0;
        lineFeed();
    }
}

void DosMachine::lineFeed() {
    if (cursorRow_ + 1 < static_cast<int>(ROWS)) {
        ++cursorRow_;
        return;
    }
    std::vector<uint8_t> cells(COLUMNS * ROWS * 2);
    uc_mem_read(uc_, TEXT_SCREEN, cells.data(), cells.size());
    std::memmove(cells.data(), cells.data() + COLUMNS * 2, COLUMNS * (ROWS - 1) * 2);
    for (unsigned i = COLUMNS * (ROWS - 1) * 2; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = BLANK_ATTRIBUTE;
    }
    uc_mem_write(uc_, TEXT_SCREEN, cells.data(), cells.size());
}

std::vector<uint8_t> DosMachine::screen() const {
    std::vector<uint8_t> cells(COLUMNS * ROWS * 2);
    uc_mem_read(uc_, TEXT_SCREEN, cells.data(), cells.size());
    return cells;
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

// The arena: blocks in address order, each after a header paragraph of its
// own, first fit as DOS allocates by default.
void DosMachine::allocate() {
    const uint16_t wanted = reg16(UC_X86_REG_BX);
    uint32_t largest = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Block& block = blocks_[i];
        if (!block.free) continue;
        if (block.paragraphs >= wanted) {
            const uint16_t segment = block.segment;
            if (block.paragraphs > wanted) {
                const Block rest{static_cast<uint16_t>(segment + wanted + 1),
                                 block.paragraphs - wanted - 1, true};
                block.paragraphs = wanted;
                blocks_.insert(blocks_.begin() + static_cast<long>(i) + 1, rest);
            }
            blocks_[i].free = false;
            setReg16(UC_X86_REG_AX, segment);
            setCarry(false);
            return;
        }
        if (block.paragraphs > largest) largest = block.paragraphs;
    }
    largestFreeReported_ = largest;
    setReg16(UC_X86_REG_BX, static_cast<uint16_t>(largest));
    fail(INSUFFICIENT_MEMORY);
}

void DosMachine::release() {
    const uint16_t segment = reg16(UC_X86_REG_ES);
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].segment != segment || blocks_[i].free) continue;
        blocks_[i].free = true;
        // Joined with a free block after it, whose header then goes too.
        if (i + 1 < blocks_.size() && blocks_[i + 1].free) {
            blocks_[i].paragraphs += blocks_[i + 1].paragraphs + 1;
            blocks_.erase(blocks_.begin() + static_cast<long>(i) + 1);
        }
        if (i > 0 && blocks_[i - 1].free) {
            blocks_[i - 1].paragraphs += blocks_[i].paragraphs + 1;
            blocks_.erase(blocks_.begin() + static_cast<long>(i));
        }
        setCarry(false);
        return;
    }
    fail(INVALID_BLOCK);
}

void DosMachine::resize() {
    const uint16_t segment = reg16(UC_X86_REG_ES);
    const uint16_t wanted = reg16(UC_X86_REG_BX);
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Block& block = blocks_[i];
        if (block.segment != segment || block.free) continue;
        // What the block could grow to: itself, and a free block after it
        // with that block's header.
        uint32_t room = block.paragraphs;
        const bool freeAfter = i + 1 < blocks_.size() && blocks_[i + 1].free;
        if (freeAfter) room += blocks_[i + 1].paragraphs + 1;
        if (wanted > room) {
            setReg16(UC_X86_REG_BX, static_cast<uint16_t>(room > 0xFFFF ? 0xFFFF : room));
            fail(INSUFFICIENT_MEMORY);
            return;
        }
        if (freeAfter) blocks_.erase(blocks_.begin() + static_cast<long>(i) + 1);
        blocks_[i].paragraphs = wanted;
        if (room > wanted) {
            const Block rest{static_cast<uint16_t>(segment + wanted + 1), room - wanted - 1, true};
            blocks_.insert(blocks_.begin() + static_cast<long>(i) + 1, rest);
        }
        setCarry(false);
        return;
    }
    fail(INVALID_BLOCK);
}
