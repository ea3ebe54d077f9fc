// The DOS of the model: the program segment prefix and the program loaded
// as DOS loads a .COM; int 20h; int 21h with a Ctrl-C where one is asked
// for, its functions served here (printing, the end of the program, the
// time, the Ctrl-C vector) or by the files and the memory arena; int 10h.
// Each function reads its registers as DOS documents them and reports an
// error the DOS way: the carry flag set and the error code in AX.
#include "dos_machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t CONVENTIONAL_TOP = 0xA000;  // the video memory starts here
constexpr uint32_t CTRL_C_VECTOR = 0x23 * 4;
// Where int 23h points until the program sets it: DOS's own handler, which
// ends the program. The model has no code there; it knows the address.
constexpr uint16_t DOS_CTRL_C_SEGMENT = 0x0070;
constexpr uint16_t DOS_CTRL_C_OFFSET = 0x0100;

}  // namespace

DosMachine::DosMachine(uc_engine* uc, const DosOptions& options)
    : uc_(uc),
      regs_(uc),
      options_(options),
      console_(uc),
      files_(uc, options_.directory, console_),
      arena_(uc) {}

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
    arena_.giveAllTo(static_cast<uint16_t>(segment), topSegment_ - segment);
    if (!mapMemory(error) || !writeProgram(program, error)) return false;
    console_.blankScreen();
    setStartRegisters();
    return true;
}

// The memory: the program's arena, from its prefix to the top, the text
// screen and the page of the interrupt vectors, read only; nothing else is
// there.
bool DosMachine::mapMemory(std::string& error) {
    const uint32_t segment = options_.programSegment;
    if ((segment * 16u) % 4096 != 0) {
        error = "the program's segment must start a 4 KiB page (a multiple of 100h)";
        return false;
    }
    if (uc_mem_map(uc_, segment * 16u, (topSegment_ - segment) * 16u, UC_PROT_ALL) != UC_ERR_OK ||
        uc_mem_map(uc_, DosConsole::TEXT_SCREEN, 4096, UC_PROT_READ | UC_PROT_WRITE) != UC_ERR_OK ||
        uc_mem_map(uc_, 0, 4096, UC_PROT_READ) != UC_ERR_OK) {
        error = "cannot map the model's memory";
        return false;
    }
    return true;
}

// The prefix and the program after it, DOS's Ctrl-C vector, and the stack.
bool DosMachine::writeProgram(const std::vector<uint8_t>& program, std::string& error) {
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
    const uint32_t base = options_.programSegment * 16u;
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
    return true;
}

// The registers as DOS leaves them for a .COM: CS = DS = ES = SS on the
// program's segment, SP at FFFEh, the rest 0, interrupts enabled.
void DosMachine::setStartRegisters() {
    const uint16_t segment = options_.programSegment;
    const int general[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                           UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP};
    for (int id : general) {
        const uint32_t value = 0;
        uc_reg_write(uc_, id, &value);
    }
    const int segments[] = {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS};
    for (int id : segments) regs_.set16(id, static_cast<uint16_t>(segment));
    regs_.set16(UC_X86_REG_FS, 0);
    regs_.set16(UC_X86_REG_GS, 0);
    regs_.set16(UC_X86_REG_SP, 0xFFFE);
    const uint32_t flags = 0x0202;  // interrupts enabled
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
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
    for (const char* c = "^C\r\n"; *c; ++c) console_.teletype(static_cast<uint8_t>(*c));
    std::fflush(stdout);
    call("int 23h Ctrl-C");
    uint16_t vector[2] = {};
    uc_mem_read(uc_, CTRL_C_VECTOR, vector, sizeof vector);
    char where[64];
    std::snprintf(where, sizeof where, "at int 21h call %llu (function %02Xh)",
                  static_cast<unsigned long long>(dosCalls_), regs_.get16(UC_X86_REG_AX) >> 8);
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
    enterCtrlCHandler(vector[1], vector[0]);
}

// The program's int 23h handler entered as INT enters one, the return
// address that of the INT 21h itself, so that the call runs again.
void DosMachine::enterCtrlCHandler(uint16_t segment, uint16_t offset) {
    const uint16_t cs = regs_.get16(UC_X86_REG_CS);
    const uint16_t ip = static_cast<uint16_t>(regs_.get16(UC_X86_REG_IP) - 2);
    const uint32_t flags = regs_.get32(UC_X86_REG_EFLAGS);
    const uint16_t frame[3] = {ip, cs, static_cast<uint16_t>(flags)};
    const uint16_t ss = regs_.get16(UC_X86_REG_SS);
    const uint16_t sp = static_cast<uint16_t>(regs_.get16(UC_X86_REG_SP) - 6);
    for (unsigned i = 0; i < 3; ++i)
        uc_mem_write(uc_, ss * 16u + static_cast<uint16_t>(sp + 2 * i), &frame[i], 2);
    regs_.set16(UC_X86_REG_SP, sp);
    const uint32_t entered = flags & ~0x0300u;  // IF and TF clear, as INT leaves them
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &entered);
    regs_.set16(UC_X86_REG_CS, segment);
    const uint32_t eip = offset;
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
    const uint8_t function = regs_.get16(UC_X86_REG_AX) >> 8;
    switch (function) {
    case 0x09: printText(); return true;
    case 0x4C: exitProgram(); return true;
    case 0x2C: tellTime(); return true;
    case 0x3C:
    case 0x3D:
        call(function == 0x3C ? "int 21h/3Ch create" : "int 21h/3Dh open");
        return files_.openHandle(function, reason);
    case 0x3E:
        call("int 21h/3Eh close");
        files_.closeHandle();
        return true;
    case 0x3F: call("int 21h/3Fh read"); return files_.readHandle(reason);
    case 0x40: call("int 21h/40h write"); return files_.writeHandle(reason);
    case 0x42:
        call("int 21h/42h seek");
        files_.seekHandle();
        return true;
    case 0x44:
        if (regs_.al() != 0x00) {
            reason = "int 21h function 44h with AL = " + hexByte(regs_.al()) +
                     " is not modelled (device information only)";
            return false;
        }
        call("int 21h/4400h device information");
        files_.deviceInformation();
        return true;
    case 0x25:
    case 0x35: return ctrlCVector(function, reason);
    case 0x48:
        call("int 21h/48h allocate");
        arena_.allocateBlock();
        return true;
    case 0x49:
        call("int 21h/49h free");
        arena_.freeBlock();
        return true;
    case 0x4A:
        call("int 21h/4Ah resize");
        arena_.resizeBlock();
        return true;
    default: reason = "int 21h function " + hexByte(function) + " is not modelled"; return false;
    }
}

// Function 09h: the text at DS:DX up to the '$', at most a segment of it.
void DosMachine::printText() {
    call("int 21h/09h print");
    const uint16_t ds = regs_.get16(UC_X86_REG_DS);
    const uint16_t dx = regs_.get16(UC_X86_REG_DX);
    for (uint32_t i = 0; i < 0x10000; ++i) {
        uint8_t byte = 0;
        uc_mem_read(uc_, ds * 16u + static_cast<uint16_t>(dx + i), &byte, 1);
        if (byte == '$') break;
        console_.teletype(byte);
    }
    std::fflush(stdout);
    regs_.set16(UC_X86_REG_AX, static_cast<uint16_t>((regs_.get16(UC_X86_REG_AX) & 0xFF00) | '$'));
}

void DosMachine::exitProgram() {
    call("int 21h/4Ch exit");
    exited_ = true;
    exitCode_ = regs_.get16(UC_X86_REG_AX) & 0xFF;
    uc_emu_stop(uc_);
}

// Function 2Ch: the clock's seconds since midnight as hours and minutes in
// CX, seconds and hundredths in DX.
void DosMachine::tellTime() {
    call("int 21h/2Ch time");
    double seconds = clock_ ? clock_() : 0.0;
    const uint64_t hundredths = static_cast<uint64_t>(seconds * 100.0) % (24 * 3600 * 100);
    const unsigned hour = static_cast<unsigned>(hundredths / 360000);
    const unsigned minute = static_cast<unsigned>(hundredths / 6000 % 60);
    const unsigned second = static_cast<unsigned>(hundredths / 100 % 60);
    const unsigned hundredth = static_cast<unsigned>(hundredths % 100);
    regs_.set16(UC_X86_REG_CX, static_cast<uint16_t>(hour << 8 | minute));
    regs_.set16(UC_X86_REG_DX, static_cast<uint16_t>(second << 8 | hundredth));
}

// Functions 25h and 35h, for the Ctrl-C vector alone.
bool DosMachine::ctrlCVector(uint8_t function, std::string& reason) {
    const uint8_t al = regs_.get16(UC_X86_REG_AX) & 0xFF;
    if (al != 0x23) {
        reason = "int 21h function " + hexByte(function) + " for int " + hexByte(al) +
                 " is not modelled (int 23h only)";
        return false;
    }
    uint16_t vector[2] = {};
    if (function == 0x25) {
        call("int 21h/25h set vector");
        vector[0] = regs_.get16(UC_X86_REG_DX);
        vector[1] = regs_.get16(UC_X86_REG_DS);
        uc_mem_write(uc_, CTRL_C_VECTOR, vector, sizeof vector);
    } else {
        call("int 21h/35h get vector");
        uc_mem_read(uc_, CTRL_C_VECTOR, vector, sizeof vector);
        regs_.set16(UC_X86_REG_BX, vector[0]);
        regs_.set16(UC_X86_REG_ES, vector[1]);
    }
    return true;
}

bool DosMachine::serveVideo(std::string& reason) {
    const uint16_t ax = regs_.get16(UC_X86_REG_AX);
    const uint8_t function = ax >> 8;
    const uint8_t page = regs_.get16(UC_X86_REG_BX) >> 8;
    switch (function) {
    case 0x0F:
        call("int 10h/0Fh video mode");
        // 80 x 25 colour text (mode 3), page 0.
        regs_.set16(UC_X86_REG_AX, static_cast<uint16_t>(DosConsole::COLUMNS << 8 | 0x03));
        regs_.set16(UC_X86_REG_BX, static_cast<uint16_t>(regs_.get16(UC_X86_REG_BX) & 0x00FF));
        return true;
    case 0x02: {
        call("int 10h/02h set cursor");
        if (page != 0) break;
        const uint16_t dx = regs_.get16(UC_X86_REG_DX);
        console_.setCursor(static_cast<uint8_t>(dx >> 8), static_cast<uint8_t>(dx));
        return true;
    }
    case 0x03:
        call("int 10h/03h get cursor");
        if (page != 0) break;
        regs_.set16(UC_X86_REG_DX,
                    static_cast<uint16_t>(console_.cursorRow() << 8 | console_.cursorColumn()));
        regs_.set16(UC_X86_REG_CX, 0x0607);  // the colour text cursor's scan lines
        return true;
    default: reason = "int 10h function " + hexByte(function) + " is not modelled"; return false;
    }
    reason = "int 10h function " + hexByte(function) + " on page " + std::to_string(page) +
             " is not modelled (the screen has page 0 only)";
    return false;
}
