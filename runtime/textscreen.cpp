/*
 * Printing moves a cursor over the cell buffer; line feeds and wrapping both go through lineFeed,
 * which scrolls at the bottom row. The cursor never rests outside the screen, so printByte stores
 * without a bounds check.
 */
#include "runtime/textscreen.h"

TextScreen::TextScreen() : bytes_{}, cursor_{0, 0} {
    for (uint16_t offset = 0; offset < SCREEN_BYTES; offset += 2) {
        bytes_[offset] = ' ';
        bytes_[offset + 1] = DEFAULT_ATTRIBUTE;
    }
}

PrintEffect TextScreen::printByte(uint8_t byte) {
    PrintEffect effect{false, false};
    if (byte == '\r') {
        cursor_.column = 0;
    } else if (byte == '\n') {
        effect.scrolled = lineFeed();
    } else {
        bytes_[cellOffset(cursor_.row, cursor_.column)] = byte;
        // Wraps at once, not before the next character: a byte stored at row 24, column 79 sets
        // both flags and leaves the cursor at row 24, column 0.
        if (++cursor_.column == SCREEN_COLUMNS) {
            cursor_.column = 0;
            effect.wrapped = true;
            effect.scrolled = lineFeed();
        }
    }
    return effect;
}

void TextScreen::printText(const char* text) {
    // Only '$' ends the text; a NUL is printed like any other character.
    for (const char* p = text; *p != '$'; ++p) printByte(static_cast<uint8_t>(*p));
}

void TextScreen::setCursor(uint8_t row, uint8_t column) {
    cursor_.row = row < SCREEN_ROWS ? row : SCREEN_ROWS - 1;
    cursor_.column = column < SCREEN_COLUMNS ? column : SCREEN_COLUMNS - 1;
}

bool TextScreen::lineFeed() {
    if (cursor_.row + 1 < SCREEN_ROWS) {
        ++cursor_.row;
        return false;
    }
    scrollUp();
    return true;
}

void TextScreen::scrollUp() {
    const uint16_t rowBytes = SCREEN_COLUMNS * 2;
    // Ascending order matters: each source byte, 160 further on, is read before it is overwritten.
    for (uint16_t offset = 0; offset + rowBytes < SCREEN_BYTES; ++offset) {
        bytes_[offset] = bytes_[offset + rowBytes];
    }
    for (uint16_t offset = SCREEN_BYTES - rowBytes; offset < SCREEN_BYTES; offset += 2) {
        bytes_[offset] = ' ';
        bytes_[offset + 1] = DEFAULT_ATTRIBUTE;
    }
}
