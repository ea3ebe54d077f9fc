// The console and the colour text screen of the model's PC: what DOS prints
// to the console goes to the model's standard output and onto the 80 x 25
// text screen at B800h, at the cursor, as the BIOS teletype writes it.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <vector>

class DosConsole {
public:
    static constexpr uint32_t TEXT_SCREEN = 0xB8000;
    static constexpr unsigned COLUMNS = 80;
    static constexpr unsigned ROWS = 25;

    explicit DosConsole(uc_engine* uc) : uc_(uc) {}

    // Every cell a space in grey on black.
    void blankScreen();
    // One byte to standard output (not flushed) and to the screen: CR, LF,
    // the bell and backspace as the teletype takes them, the rest shown at
    // the cursor, which moves on and scrolls the screen past the last row.
    void teletype(uint8_t byte);

    // The screen, two bytes a cell.
    std::vector<uint8_t> screen() const;
    uint8_t cursorRow() const { return cursorRow_; }
    uint8_t cursorColumn() const { return cursorColumn_; }
    void setCursor(uint8_t row, uint8_t column) {
        cursorRow_ = row;
        cursorColumn_ = column;
    }

private:
    void lineFeed();

    uc_engine* uc_;
    uint8_t cursorRow_ = 0;
    uint8_t cursorColumn_ = 0;
};
