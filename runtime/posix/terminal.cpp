#include "runtime/posix/terminal.h"

#include <cstring>

#include "runtime/posix/cp437.h"

namespace {

const char SGR_DEFAULT[] = "\x1b[0m";

// ANSI colour numbers of the eight CGA colours: black, blue, green, cyan,
// red, magenta, brown, light grey.
const uint8_t ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SGR that draws an attribute: the terminal's own colours for light grey
// on black, else the foreground (bright when bit 3 is set) and background.
// Black on light grey comes out as 30;47. Blinking is not shown.
std::string sgrFor(uint8_t attribute) {
    if (attribute == DEFAULT_ATTRIBUTE) return SGR_DEFAULT;
    const unsigned foreground = ((attribute & 0x08) != 0 ? 90 : 30) + ANSI_COLOUR[attribute & 0x07];
    const unsigned background = 40 + ANSI_COLOUR[attribute >> 4 & 0x07];
    return "\x1b[" + std::to_string(foreground) + ";" + std::to_string(background) + "m";
}

bool isControl(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

TerminalKind terminalKindFor(bool isTerminal, const char* term, const char* noColor) {
    if (!isTerminal) return TerminalKind::PlainText;
    if (term != nullptr && std::strcmp(term, "dumb") == 0) return TerminalKind::PlainText;
    if (noColor != nullptr && noColor[0] != 0) return TerminalKind::Monochrome;
    return TerminalKind::Colour;
}

TerminalMirror::TerminalMirror(TextScreen& screen, TerminalKind kind, Output output)
    : screen_(screen), kind_(kind), output_(std::move(output)) {}

void TerminalMirror::printText(const char* text) {
    if (kind_ != TerminalKind::PlainText) moveTerminalTo(screen_.cursor());
    for (const char* p = text; *p != '$'; ++p) {
        const uint8_t byte = static_cast<uint8_t>(*p);
        if (kind_ == TerminalKind::PlainText) {
            appendCp437AsUtf8(byte, pending_);
            screen_.printByte(byte);
        } else {
            printOnTerminal(byte);
        }
    }
    if (kind_ != TerminalKind::PlainText) rest();
    useDefaultAttribute();
    send();
}

// The terminal moves along with the model: CR and LF as they are, any other
// byte drawn in the attribute its cell keeps. Where the terminal's own
// behaviour differs (the column after LF, the wrap at the last column), the
// position is set explicitly.
void TerminalMirror::printOnTerminal(uint8_t byte) {
    const CursorPosition at = screen_.cursor();
    noteBurstRow(at.row);
    if (byte == '\r') {
        pending_ += '\r';
        screen_.printByte(byte);
        terminalCursor_ = screen_.cursor();
        return;
    }
    if (byte == '\n') {
        useDefaultAttribute();  // a row scrolled in is blank in the default colours
        pending_ += '\n';
        if (screen_.printByte(byte).scrolled) noteScroll();
        if (at.column != 0) {
            pending_ += '\r';
            moveBy(at.column, 'D', 'C');
        }
        terminalCursor_ = screen_.cursor();
        noteFloor(terminalCursor_.row);
        return;
    }
    useAttribute(screen_.attributeAt(at.row, at.column));
    appendGlyph(byte);
    noteContent(at.row);
    const PrintEffect effect = screen_.printByte(byte);
    if (effect.wrapped) {
        useDefaultAttribute();
        pending_ += "\r\n";
    }
    if (effect.scrolled) noteScroll();
    terminalCursor_ = screen_.cursor();
    noteFloor(terminalCursor_.row);
}

void TerminalMirror::setCursor(uint8_t row, uint8_t column) {
    screen_.setCursor(row, column);
    if (kind_ == TerminalKind::PlainText) return;
    rest();
    send();
}

// The cell of a byte that changed.
void TerminalMirror::drawChangedCell(uint16_t offset) {
    const unsigned cell = offset / 2u;
    drawCell(static_cast<uint8_t>(cell / SCREEN_COLUMNS),
             static_cast<uint8_t>(cell % SCREEN_COLUMNS));
    rest();
    send();
}

// Draws one cell from where the terminal's cursor stands.
void TerminalMirror::drawCell(uint8_t row, uint8_t column) {
    moveTerminalTo(CursorPosition{row, column});
    useAttribute(screen_.attributeAt(row, column));
    appendGlyph(screen_.characterAt(row, column));
    useDefaultAttribute();
    noteContent(row);
    // After the last column the terminal's column is its own affair (a
    // pending wrap, or a wider terminal): CR makes it known again.
    terminalCursor_ = CursorPosition{row, static_cast<uint8_t>(column + 1)};
    if (terminalCursor_.column == SCREEN_COLUMNS) {
        pending_ += '\r';
        terminalCursor_.column = 0;
    }
}

// Where the terminal's cursor waits between operations: at the model's
// cursor when that stands on the lowest row the terminal has been on, else
// at the start of that row. So no row the program has shown lies below it:
// a terminal made shorter drops rows below its cursor, and one made
// narrower reflows the cursor's line, and neither then moves anything the
// program has shown away from where its relative moves expect it.
void TerminalMirror::rest() {
    const CursorPosition cursor = screen_.cursor();
    if (cursor.row >= floor_) {
        moveTerminalTo(cursor);
    } else {
        moveTerminalTo(CursorPosition{static_cast<uint8_t>(floor_), 0});
    }
}

// Rows down to the lowest the terminal has been on are there to move to;
// below it, LF brings new rows in, scrolling the terminal at its bottom,
// where a move down would stop. A row above the first one shown is shown
// again, with those below it, on a new line below everything.
void TerminalMirror::moveTerminalTo(CursorPosition to) {
    if (to.row < topRow_) {
        pending_ += interruptSequence();
        terminalAttribute_ = DEFAULT_ATTRIBUTE;
        drawRowsFrom(to.row);
    }
    if (to.row > floor_) {
        moveBy(floor_ - int{terminalCursor_.row}, 'A', 'B');
        useDefaultAttribute();
        pending_ += '\r';
        pending_.append(static_cast<size_t>(to.row - floor_), '\n');
        terminalCursor_ = CursorPosition{to.row, 0};
        noteFloor(to.row);
    }
    moveBy(int{to.row} - int{terminalCursor_.row}, 'A', 'B');
    moveBy(int{to.column} - int{terminalCursor_.column}, 'D', 'C');
    terminalCursor_ = to;
}

// CUU/CUD or CUB/CUF by |count|: the first final for a negative count.
void TerminalMirror::moveBy(int count, char back, char forward) {
    if (count == 0) return;
    const char final = count < 0 ? back : forward;
    pending_ += "\x1b[" + std::to_string(count < 0 ? -count : count) + final;
}

void TerminalMirror::useAttribute(uint8_t attribute) {
    if (kind_ != TerminalKind::Colour || attribute == terminalAttribute_) return;
    pending_ += sgrFor(attribute);
    terminalAttribute_ = attribute;
}

// A character byte drawn as its code page 437 glyph; control bytes, which a
// terminal would act on instead of showing, as blanks.
void TerminalMirror::appendGlyph(uint8_t character) {
    appendCp437AsUtf8(isControl(character) ? ' ' : character, pending_);
}

void TerminalMirror::noteContent(uint8_t row) {
    if (int{row} > lowestContentRow_) lowestContentRow_ = row;
    noteBurstRow(row);
    noteFloor(row);
}

void TerminalMirror::noteBurstRow(uint8_t row) {
    if (int{row} < burstTop_) burstTop_ = row;
}

void TerminalMirror::noteFloor(uint8_t row) {
    if (int{row} > floor_) floor_ = row;
}

// The model moved up a row: so did every row the terminal shows of it.
void TerminalMirror::noteScroll() {
    if (lowestContentRow_ >= 0) --lowestContentRow_;
    if (floor_ > 0) --floor_;
    if (topRow_ > 0) --topRow_;
    // A row scrolled away leaves the model's first row the topmost drawn on.
    if (burstTop_ != NO_ROW && burstTop_ > 0) --burstTop_;
    if (notShownTop_ != NO_ROW && notShownTop_ > 0) --notShownTop_;
}

// The interrupt sequence has set the terminal's own colours. The CR makes
// the column known, whatever the shell did with it.
void TerminalMirror::resume() {
    if (kind_ == TerminalKind::PlainText) return;
    terminalAttribute_ = DEFAULT_ATTRIBUTE;
    pending_ += '\r';
    int top = screen_.cursor().row;
    if (floor_ < top) top = floor_;
    if (notShownTop_ < top) top = notShownTop_;
    notShownTop_ = NO_ROW;
    drawRowsFrom(static_cast<uint8_t>(top));
    rest();
    send();
}

// Every operation leaves the terminal in its own colours, so the lines need
// none at their start. This is the run's last output: the mirror's notion
// of the terminal's cursor is left as it is.
void TerminalMirror::sendClosingLines(const Output& anywhere) {
    if (kind_ == TerminalKind::PlainText || notShownTop_ == NO_ROW) return;
    const int top = notShownTop_ < floor_ ? notShownTop_ : floor_;
    notShownTop_ = NO_ROW;
    pending_ += "\r\n";
    drawRowsFrom(static_cast<uint8_t>(top));
    pending_ += interruptSequence();
    anywhere(pending_);
    burstTop_ = NO_ROW;
    pending_.clear();
}

// From the start of a line with nothing shown on it or below it: the rows
// from top down to the lowest the terminal has been on, each as far as it
// holds anything but default blanks. The terminal shows the model from top
// on now.
void TerminalMirror::drawRowsFrom(uint8_t top) {
    topRow_ = top;
    terminalCursor_ = CursorPosition{top, 0};
    for (int row = top;; ++row) {
        drawRow(static_cast<uint8_t>(row));
        if (row >= floor_) break;
        pending_ += "\r\n";
        terminalCursor_ = CursorPosition{static_cast<uint8_t>(row + 1), 0};
    }
}

// A row from its start, where the terminal's cursor stands.
void TerminalMirror::drawRow(uint8_t row) {
    int last = SCREEN_COLUMNS - 1;
    while (last >= 0 && screen_.characterAt(row, static_cast<uint8_t>(last)) == ' ' &&
           screen_.attributeAt(row, static_cast<uint8_t>(last)) == DEFAULT_ATTRIBUTE)
        --last;
    for (int column = 0; column <= last; ++column) {
        useAttribute(screen_.attributeAt(row, static_cast<uint8_t>(column)));
        appendGlyph(screen_.characterAt(row, static_cast<uint8_t>(column)));
    }
    useDefaultAttribute();
    if (last < 0) return;
    noteContent(row);
    terminalCursor_.column = static_cast<uint8_t>(last + 1);
    if (terminalCursor_.column == SCREEN_COLUMNS) {
        pending_ += '\r';  // as in drawCell
        terminalCursor_.column = 0;
    }
}

void TerminalMirror::finish() {
    useDefaultAttribute();
    send();
}

std::string TerminalMirror::interruptSequence() const {
    const CursorPosition cursor = terminalCursor_;
    int target = lowestContentRow_ + 1;
    if (cursor.column != 0 && target < cursor.row + 1) target = cursor.row + 1;
    std::string sequence = kind_ == TerminalKind::Colour ? SGR_DEFAULT : "";
    sequence += '\r';
    // LF rather than a cursor move, so the terminal scrolls at its bottom.
    for (int row = cursor.row; row < target; ++row) sequence += '\n';
    return sequence;
}

void TerminalMirror::send() {
    if (pending_.empty()) return;
    if (!output_(pending_) && burstTop_ < notShownTop_) notShownTop_ = burstTop_;
    burstTop_ = NO_ROW;
    pending_.clear();
}
