// The console's bytes on the text screen, as the BIOS teletype writes them.
#include "dos_console.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t BLANK_ATTRIBUTE = 0x07;

}  // namespace

void DosConsole::blankScreen() {
    std::vector<uint8_t> cells(COLUMNS * ROWS * 2);
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = BLANK_ATTRIBUTE;
    }
    uc_mem_write(uc_, TEXT_SCREEN, cells.data(), cells.size());
}

void DosConsole::teletype(uint8_t byte) {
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
    // The check keeps a cursor set outside the screen from writing past the text memory. Only the
    // character byte is written, so the cell keeps its colour: row 2, column 10 goes to offset (2
    // * 80 + 10) * 2 = 340.
    if (cursorRow_ < ROWS && cursorColumn_ < COLUMNS)
        uc_mem_write(uc_, TEXT_SCREEN + (cursorRow_ * COLUMNS + cursorColumn_) * 2, &byte, 1);
    if (++cursorColumn_ >= COLUMNS) {
        cursorColumn_ = 0;
        lineFeed();
    }
}

// Moves the cursor down and leaves its column alone. On the last row the cursor stays put and the
// screen scrolls instead, losing its top row.
void DosConsole::lineFeed() {
    if (cursorRow_ + 1 < static_cast<int>(ROWS)) {
        ++cursorRow_;
        return;
    }
    std::vector<uint8_t> cells(COLUMNS * ROWS * 2);
    uc_mem_read(uc_, TEXT_SCREEN, cells.data(), cells.size());
    // Rows 1 to 24 move up by 160 bytes. Source and destination overlap, hence memmove, and the
    // loop then blanks the row left over at the bottom.
    std::memmove(cells.data(), cells.data() + COLUMNS * 2, COLUMNS * (ROWS - 1) * 2);
    for (unsigned i = COLUMNS * (ROWS - 1) * 2; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = BLANK_ATTRIBUTE;
    }
    uc_mem_write(uc_, TEXT_SCREEN, cells.data(), cells.size());
}

std::vector<uint8_t> DosConsole::screen() const {
    std::vector<uint8_t> cells(COLUMNS * ROWS * 2);
    uc_mem_read(uc_, TEXT_SCREEN, cells.data(), cells.size());
    return cells;
}
