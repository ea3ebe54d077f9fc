// A PC colour text screen in memory: 80 x 25 cells of a character byte and an
// attribute byte, laid out as in the colour text buffer (row-major, two bytes
// per cell), and a cursor. Text is printed at the cursor the way DOS prints
// it, and single bytes are stored the way a direct write into the text
// buffer stores them.
// The hosts that have no real text buffer keep their screen here, so the
// report finds its cells at the offsets it would use on a PC.
//
// Portable: no heap, no library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/host.h"

constexpr uint8_t SCREEN_COLUMNS = 80;
constexpr uint8_t SCREEN_ROWS = 25;
constexpr uint16_t SCREEN_BYTES = SCREEN_COLUMNS * SCREEN_ROWS * 2;
// Light grey on black: the attribute of a cleared cell.
constexpr uint8_t DEFAULT_ATTRIBUTE = 0x07;

// What printing one byte did besides storing it.
struct PrintEffect {
    bool wrapped;   // the character filled the last column: the cursor went to the next row
    bool scrolled;  // the screen moved up one row and a blank row came in at the bottom
};

class TextScreen {
public:
    // Every cell a blank of DEFAULT_ATTRIBUTE, the cursor at row 0, column 0.
    TextScreen();

    // Prints one byte at the cursor: CR goes to column 0, LF one row down,
    // any other byte is stored as the character of the cell and the cursor
    // moves right, to the next row after the last column. The cell keeps its
    // attribute. Moving down from the bottom row scrolls the screen up.
    PrintEffect printByte(uint8_t byte);
    // Prints every byte before the '$'.
    void printText(const char* text);

    // Stores one byte of the buffer (even offset: character, odd: attribute).
    // False when the byte already held that value or the offset lies beyond
    // the screen; nothing changes then.
    bool storeByte(uint16_t offset, uint8_t value) {
        if (offset >= SCREEN_BYTES || bytes_[offset] == value) return false;
        bytes_[offset] = value;
        return true;
    }
    uint8_t byteAt(uint16_t offset) const { return bytes_[offset]; }
    uint8_t characterAt(uint8_t row, uint8_t column) const {
        return bytes_[cellOffset(row, column)];
    }
    uint8_t attributeAt(uint8_t row, uint8_t column) const {
        return bytes_[cellOffset(row, column) + 1];
    }

    // 80 columns, page 0.
    VideoMode videoMode() const { return VideoMode{SCREEN_COLUMNS, 0}; }
    CursorPosition cursor() const { return cursor_; }
    // Positions beyond the screen are clamped to its last row and column.
    void setCursor(uint8_t row, uint8_t column);

    static uint16_t cellOffset(uint8_t row, uint8_t column) {
        return static_cast<uint16_t>((row * SCREEN_COLUMNS + column) * 2);
    }

private:
    bool lineFeed();  // true when it scrolled
    void scrollUp();

    uint8_t bytes_[SCREEN_BYTES];
    CursorPosition cursor_;
};
