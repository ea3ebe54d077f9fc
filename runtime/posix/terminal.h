// The text screen shown on a real terminal. The screen itself lives in a
// TextScreen; the mirror makes every change of it and sends what the
// terminal needs to show the same: printed text as ordinary output (code
// page 437 as UTF-8), and for a cell byte that changes or a cursor move,
// VT/ANSI cursor moves relative to the cursor (where the terminal shows row
// 0 of the model is unknown) and the cell's colours as SGR. After every
// operation the terminal's cursor waits on the lowest row shown, at the
// model's cursor when that is there, else at the row's start: a move of the
// model's cursor above it (the report parks it on " Decompressing..") is
// only noted, and text is printed from the model's cursor. So nothing shown
// lies below the terminal's cursor, where a terminal made shorter cuts rows
// away and a move down stops at its bottom.
// When the program has handed the terminal to others for a while (stopped
// by Ctrl-Z, after the interrupt sequence, or run in the background, where
// the terminal gets none of its bytes), the rows it can still change, and
// those it changed meanwhile, are drawn again below what they printed, and
// the terminal shows the model from the first of those rows on; the rows
// above are theirs now.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/textscreen.h"

enum class TerminalKind {
    PlainText,   // not a terminal, or TERM=dumb: the printed texts alone
    Monochrome,  // a terminal under NO_COLOR: characters and cursor moves, no colour
    Colour,      // characters, cursor moves and colours
};

// From whether standard output is a terminal and the TERM and NO_COLOR
// variables (null when unset; an empty NO_COLOR counts as unset).
TerminalKind terminalKindFor(bool isTerminal, const char* term, const char* noColor);

class TerminalMirror {
public:
    // Takes each burst of bytes for the terminal: one per operation that
    // has anything to show. False when the terminal did not get it, being
    // others' at the time (the program stopped or in the background): the
    // rows it drew on are drawn again at the next resume.
    using Output = std::function<bool(const std::string& bytes)>;

    TerminalMirror(TextScreen& screen, TerminalKind kind, Output output);

    // The bytes before the '$', printed at the cursor.
    void printText(const char* text);
    void setCursor(uint8_t row, uint8_t column);
    // A cell byte that does not change draws nothing.
    void writeScreenCell(uint16_t offset, uint8_t value) {
        if (screen_.storeByte(offset, value) && kind_ != TerminalKind::PlainText)
            drawChangedCell(offset);
    }
    // At the end of the run: the terminal's own colours back.
    void finish();
    // Room for the bytes of the largest operation, taken once, so that
    // showing the screen allocates no more memory as the run goes on.
    void reserve(size_t bytes) { pending_.reserve(bytes); }

    // What leaves the terminal usable if the run ends now: its own colours,
    // and the cursor at the start of a line below everything shown.
    std::string interruptSequence() const;
    // The terminal is the program's again after others had it (the shell
    // of a stopped program, after the interrupt sequence, or of one in the
    // background), and its cursor stands at the start of a line below what
    // they printed, as a shell's fg leaves it. The rows from the model's
    // cursor down to the lowest one shown are drawn there again, all that
    // the program goes on to change (a report parks the cursor on the line
    // above its bar, and prints its summary from there), and from higher up
    // where a burst the terminal did not get drew there.
    void resume();
    // The run ends while the terminal is others' (in the background): the
    // rows drawn on in the bursts the terminal did not get, down to the
    // lowest one shown, as plain lines for wherever the terminal's cursor
    // stands among their lines: a new line first, no move into the lines
    // above, and the cursor left at the start of a line below them. They go
    // to `anywhere`, which sends them whoever has the terminal; nothing
    // does when the terminal got every burst.
    void sendClosingLines(const Output& anywhere);

    TerminalKind kind() const { return kind_; }
    // Where the terminal's cursor stands, in the model's rows and columns:
    // the model's cursor, or below it while the model's cursor is parked
    // above the lowest row shown.
    CursorPosition terminalCursor() const { return terminalCursor_; }

private:
    void printOnTerminal(uint8_t byte);
    void drawChangedCell(uint16_t offset);  // draws and sends it
    void drawCell(uint8_t row, uint8_t column);
    void drawRowsFrom(uint8_t top);
    void drawRow(uint8_t row);
    void rest();
    void moveTerminalTo(CursorPosition to);
    void moveBy(int count, char back, char forward);
    void useAttribute(uint8_t attribute);
    void useDefaultAttribute() { useAttribute(DEFAULT_ATTRIBUTE); }
    void appendGlyph(uint8_t character);
    void noteContent(uint8_t row);
    void noteBurstRow(uint8_t row);
    void noteFloor(uint8_t row);
    void noteScroll();
    void send();

    TextScreen& screen_;
    const TerminalKind kind_;
    const Output output_;
    std::string pending_;
    uint8_t terminalAttribute_ = DEFAULT_ATTRIBUTE;  // colours the terminal draws in now
    CursorPosition terminalCursor_{0, 0};            // where the terminal's cursor stands
    int floor_ = 0;              // lowest row the terminal's cursor or a glyph has been on
    int lowestContentRow_ = -1;  // lowest row shown on, -1 for none
    int topRow_ = 0;             // the model's first row the terminal shows
    // The topmost row drawn or printed on in the burst being composed, and
    // in the bursts the terminal did not get since it last drew them again;
    // NO_ROW for none.
    static constexpr int NO_ROW = SCREEN_ROWS;
    int burstTop_ = NO_ROW;
    int notShownTop_ = NO_ROW;
};
