// A terminal emulator for the tests: what a terminal shows of the bytes the
// program sends it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

// Enough of a VT100 for what the mirror sends: printable UTF-8, CR, LF,
// CUU/CUD/CUF/CUB, SGR colours, a pending wrap at the last column, and
// scrolling at the bottom into a history above the screen. Anything else
// fails the test. It is resized as tmux resizes a pane: made shorter, it
// drops the rows below the cursor first, whatever they hold, then pushes
// rows from the top into the history; made taller, it takes rows back from
// the history first, then adds blank rows at the bottom. Made narrower, it
// keeps every row (tmux reflows a row only when it holds more than fits,
// which the test does not allow).
class FakeTerminal {
public:
    struct Cell {
        std::string glyph = " ";
        int foreground = 0;  // 0: the terminal's own
        int background = 0;
        bool operator==(const Cell&) const = default;
    };
    static constexpr int STORED_COLUMNS = 200;
    using Row = std::vector<Cell>;

    FakeTerminal(int width, int height, int startRow, bool lfAddsCr)
        : width_(width),
          height_(height),
          lfAddsCr_(lfAddsCr),
          row_(startRow),
          lines_(height, Row(STORED_COLUMNS)) {
        // Whatever the shell left above the program.
        for (int r = 0; r < startRow; ++r) lines_[r][0].glyph = "$";
    }

    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) i = step(bytes, i);
    }

    void resize(int width, int height) {
        pendingWrap_ = false;
        for (const Row& line : lines_)
            for (int c = width; c < width_; ++c)
                if (line[c].glyph != " ") ADD_FAILURE() << "a row holds more than " << width;
        width_ = width;
        column_ = std::min(column_, width_ - 1);
        if (height < height_) {
            const int dropped = std::min(height_ - height, height_ - 1 - row_);
            lines_.resize(lines_.size() - dropped);
            height_ -= dropped;
            const int pushed = height_ - height;
            top_ += pushed;
            row_ -= pushed;
            height_ = height;
        } else {
            const int pulled = std::min(height - height_, top_);
            top_ -= pulled;
            row_ += pulled;
            lines_.resize(lines_.size() + (height - height_ - pulled), Row(STORED_COLUMNS));
            height_ = height;
        }
    }

    // Rows counted from the first the terminal ever showed, the history's
    // included.
    const Cell& at(int line, int c) const { return lines_[line][c]; }
    int lines() const { return static_cast<int>(lines_.size()); }
    int cursorLine() const { return top_ + row_; }
    int column() const { return column_; }
    int foreground() const { return foreground_; }
    int background() const { return background_; }
    // Every row's text, trailing blanks dropped, for comparing two terminals.
    std::vector<std::string> transcript() const {
        std::vector<std::string> rows;
        for (const Row& line : lines_) {
            std::string text;
            for (const Cell& cell : line) text += cell.glyph;
            rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
        }
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        return rows;
    }

private:
    size_t step(const std::string& s, size_t i) {
        const auto byte = static_cast<uint8_t>(s[i]);
        if (byte == 0x1B) return escape(s, i);
        if (byte == '\r') {
            column_ = 0;
            pendingWrap_ = false;
            return i + 1;
        }
        if (byte == '\n') {
            lineFeed();
            if (lfAddsCr_) column_ = 0;
            return i + 1;
        }
        if (byte < 0x20 || byte == 0x7F) {
            ADD_FAILURE() << "control byte " << int{byte} << " sent to the terminal";
            return i + 1;
        }
        size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        put(s.substr(i, length));
        return i + length;
    }

    size_t escape(const std::string& s, size_t i) {
        if (i + 1 >= s.size() || s[i + 1] != '[') {
            ADD_FAILURE() << "ESC not followed by [";
            return i + 1;
        }
        size_t j = i + 2;
        std::vector<int> params{0};
        for (; j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';');
             ++j) {
            if (s[j] == ';')
                params.push_back(0);
            else
                params.back() = params.back() * 10 + (s[j] - '0');
        }
        if (j >= s.size()) {
            ADD_FAILURE() << "unfinished escape sequence";
            return j;
        }
        const int n = params[0] == 0 ? 1 : params[0];
        pendingWrap_ = false;
        switch (s[j]) {
        case 'A': row_ = std::max(0, row_ - n); break;
        case 'B': row_ = std::min(height_ - 1, row_ + n); break;
        case 'C': column_ = std::min(width_ - 1, column_ + n); break;
        case 'D': column_ = std::max(0, column_ - n); break;
        case 'm': sgr(params); break;
        default: ADD_FAILURE() << "unexpected final byte " << s[j];
        }
        return j + 1;
    }

    void sgr(const std::vector<int>& params) {
        for (int p : params) {
            if (p == 0)
                foreground_ = background_ = 0;
            else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97))
                foreground_ = p;
            else if (p >= 40 && p <= 47)
                background_ = p;
            else
                ADD_FAILURE() << "unexpected SGR " << p;
        }
    }

    void put(const std::string& glyph) {
        if (pendingWrap_) {
            column_ = 0;
            lineFeed();
        }
        lines_[top_ + row_][column_] = Cell{glyph, foreground_, background_};
        if (column_ + 1 == width_)
            pendingWrap_ = true;
        else
            ++column_;
    }

    void lineFeed() {
        pendingWrap_ = false;
        if (row_ + 1 < height_) {
            ++row_;
            return;
        }
        lines_.push_back(Row(STORED_COLUMNS));
        ++top_;
    }

    int width_, height_;
    bool lfAddsCr_;
    int row_;  // on the screen
    int column_ = 0;
    bool pendingWrap_ = false;
    int foreground_ = 0, background_ = 0;
    int top_ = 0;             // lines_ index of the screen's first row
    std::vector<Row> lines_;  // the history, then the screen's rows
};
