// The console and the screen of the model: what DOS prints goes to the
// model's standard output and onto the colour text screen at B800h, as the
// BIOS teletype writes it; int 10h tells the video mode and moves the
// cursor.
#include "dos_machine.h"

#include <cstdio>
#include <cstring>

// Function 09h: the text at DS:DX up to the '$', at most a segment of it.
void DosMachine::printText() {
    call("int 21h/09h print");
    const uint16_t ds = reg16(UC_X86_REG_DS);
    const uint16_t dx = reg16(UC_X86_REG_DX);
    for (uint32_t i = 0; i < 0x10000; ++i) {
        uint8_t byte = 0;
        uc_mem_read(uc_, ds * 16u + static_cast<uint16_t>(dx + i), &byte, 1);
        if (byte == '$') break;
        printByte(byte);
    }
    std::fflush(stdout);
    setReg16(UC_X86_REG_AX, static_cast<uint16_t>((reg16(UC_X86_REG_AX) & 0xFF00) | '$'));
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

void DosMachine::blankScreen() {
    std::vector<uint8_t> blank(COLUMNS * ROWS * 2);
    for (size_t i = 0; i < blank.size(); i += 2) {
        blank[i] = ' ';
        blank[i + 1] = BLANK_ATTRIBUTE;
    }
    uc_mem_write(uc_, TEXT_SCREEN, blank.data(), blank.size());
}
