// The text screen mirrored on a terminal: the exact bytes sent for each kind
// of change, and a whole report played into a small VT emulator, which must
// end up showing what the model holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "report/report.h"
#include "runtime/posix/cp437.h"
#include "runtime/posix/terminal.h"
#include "tests/support/test_host.h"

namespace {

// Collects the bursts a mirror sends.
struct Sent {
    std::vector<std::string> bursts;
    std::string all() const {
        std::string joined;
        for (const auto& b : bursts) joined += b;
        return joined;
    }
    TerminalMirror::Output output() {
        return [this](const std::string& bytes) { bursts.push_back(bytes); };
    }
};

std::string utf8(const std::string& cp437) {
    std::string out;
    for (char c : cp437) appendCp437AsUtf8(static_cast<uint8_t>(c), out);
    return out;
}

const std::string FULL_BLOCK = "\xE2\x96\x88";  // U+2588, CP437 0xDB

TEST(TerminalKind, FollowsTheTerminalTermAndNoColor) {
    EXPECT_EQ(terminalKindFor(false, "xterm", nullptr), TerminalKind::PlainText);
    EXPECT_EQ(terminalKindFor(false, "xterm", "1"), TerminalKind::PlainText);
    EXPECT_EQ(terminalKindFor(true, "dumb", nullptr), TerminalKind::PlainText);
    EXPECT_EQ(terminalKindFor(true, "dumb", "1"), TerminalKind::PlainText);
    EXPECT_EQ(terminalKindFor(true, "xterm-256color", nullptr), TerminalKind::Colour);
    EXPECT_EQ(terminalKindFor(true, nullptr, nullptr), TerminalKind::Colour);
    EXPECT_EQ(terminalKindFor(true, "screen", ""), TerminalKind::Colour);  // empty: unset
    EXPECT_EQ(terminalKindFor(true, "screen", "1"), TerminalKind::Monochrome);
}

// --- The bytes sent -----------------------------------------------------------

class MirrorBytes : public ::testing::Test {
protected:
    TextScreen screen;
    Sent sent;

    TerminalMirror mirror(TerminalKind kind) { return TerminalMirror(screen, kind, sent.output()); }
};

TEST_F(MirrorBytes, PlainTextIsThePrintedTextAloneOneBurstEach) {
    TerminalMirror m = mirror(TerminalKind::PlainText);
    m.printText("\r\n\xDA\xC4\xBF \xE1\r\n$");
    m.printText("A\x01\x7F$");
    m.setCursor(0, 3);
    m.writeScreenCell(TextScreen::cellOffset(0, 0), 0xDB);
    m.writeScreenCell(TextScreen::cellOffset(0, 0) + 1, 0x70);
    m.finish();
    ASSERT_EQ(sent.bursts.size(), 2u);
    EXPECT_EQ(sent.bursts[0], "\r\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 \xC3\x9F\r\n");
    EXPECT_EQ(sent.bursts[1], "A\x01\x7F");  // byte for byte as printed, controls too
    // The model follows all the same.
    EXPECT_EQ(screen.characterAt(0, 0), 0xDB);
    EXPECT_EQ(screen.attributeAt(0, 0), 0x70);
    EXPECT_EQ(screen.cursor().column, 3);
}

TEST_F(MirrorBytes, PrintedTextInDefaultColoursGoesOutAsItIs) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    m.printText(" Decompressing..\r\n \xB1\xB1\x30%\r\n$");
    ASSERT_EQ(sent.bursts.size(), 1u);
    EXPECT_EQ(sent.bursts[0], " Decompressing..\r\n " + utf8("\xB1\xB1") + "0%\r\n");
}

TEST_F(MirrorBytes, AChangedCellIsDrawnFromTheCursorAndTheCursorComesBack) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    m.printText("line 0\r\nline 1\r\n$");
    m.setCursor(0, 15);
    ASSERT_EQ(sent.bursts.back(), "\x1b[2A\x1b[15C");

    m.writeScreenCell(TextScreen::cellOffset(1, 1), 0xDB);
    EXPECT_EQ(sent.bursts.back(), "\x1b[1B\x1b[14D" + FULL_BLOCK + "\x1b[1A\x1b[13C");

    m.writeScreenCell(TextScreen::cellOffset(1, 9) + 1, 0x70);
    EXPECT_EQ(sent.bursts.back(), "\x1b[1B\x1b[6D\x1b[30;47m \x1b[0m\x1b[1A\x1b[5C");

    m.writeScreenCell(TextScreen::cellOffset(0, 15), '!');  // the cell under the cursor
    EXPECT_EQ(sent.bursts.back(), "!\x1b[1D");
}

TEST_F(MirrorBytes, ACellWriteThatChangesNothingSendsNothing) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    m.printText("ab$");
    m.writeScreenCell(TextScreen::cellOffset(0, 5), 0xDB);
    const size_t before = sent.bursts.size();
    m.writeScreenCell(TextScreen::cellOffset(0, 5), 0xDB);
    m.writeScreenCell(TextScreen::cellOffset(0, 5) + 1, 0x07);
    m.writeScreenCell(TextScreen::cellOffset(0, 0), 'a');
    m.setCursor(0, 2);  // where it already is
    m.finish();
    EXPECT_EQ(sent.bursts.size(), before);
}

TEST_F(MirrorBytes, WithoutColourTheCharactersAndMovesStillGoOut) {
    TerminalMirror m = mirror(TerminalKind::Monochrome);
    m.printText("x\r\n$");
    m.writeScreenCell(TextScreen::cellOffset(0, 1) + 1, 0x70);
    m.writeScreenCell(TextScreen::cellOffset(0, 1), 0xDB);
    ASSERT_EQ(sent.bursts.size(), 3u);
    EXPECT_EQ(sent.bursts[1], "\x1b[1A\x1b[1C \x1b[1B\x1b[2D");
    EXPECT_EQ(sent.bursts[2], "\x1b[1A\x1b[1C" + FULL_BLOCK + "\x1b[1B\x1b[2D");
    EXPECT_EQ(sent.all().find("m"), std::string::npos) << "no SGR at all";
}

TEST_F(MirrorBytes, TextPrintedOverColouredCellsTakesTheirColours) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    screen.storeByte(TextScreen::cellOffset(0, 1) + 1, 0x70);
    screen.storeByte(TextScreen::cellOffset(0, 2) + 1, 0x1E);  // yellow on blue
    m.printText("abcd$");
    EXPECT_EQ(sent.bursts.back(), "a\x1b[30;47mb\x1b[93;44mc\x1b[0md");
}

TEST_F(MirrorBytes, OtherAttributesMapToTheirCgaColours) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    const struct {
        uint8_t attribute;
        const char* sgr;
    } cases[] = {{0x70, "30;47"}, {0x0F, "97;40"}, {0x1F, "97;44"}, {0x4E, "93;41"},
                 {0x02, "32;40"}, {0x60, "30;43"}, {0xF0, "30;47"}};
    for (const auto& c : cases) {
        screen.setCursor(0, 0);
        m.writeScreenCell(1, c.attribute);
        EXPECT_EQ(sent.bursts.back(), std::string("\x1b[") + c.sgr + "m \x1b[0m\x1b[1D")
            << int{c.attribute};
        m.writeScreenCell(1, 0x07);
    }
}

TEST_F(MirrorBytes, ALineFeedAwayFromColumnZeroKeepsTheColumn) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    m.printText("abc\nd$");
    // The terminal may add a CR to LF itself; the column is set again.
    EXPECT_EQ(sent.bursts.back(), "abc\n\r\x1b[3Cd");
    EXPECT_EQ(screen.characterAt(1, 3), 'd');
}

TEST_F(MirrorBytes, TheLastColumnWrapsExplicitly) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    m.printText((std::string(80, 'x') + "y$").c_str());
    EXPECT_EQ(sent.bursts.back(), std::string(80, 'x') + "\r\ny");
    m.writeScreenCell(TextScreen::cellOffset(0, 79), 'z');
    EXPECT_EQ(sent.bursts.back(), "\x1b[1A\x1b[78Cz\r\x1b[1B\x1b[1C");
}

TEST_F(MirrorBytes, ControlBytesInCellsShowAsBlanks) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    m.writeScreenCell(0, 0x07);
    EXPECT_EQ(sent.bursts.back(), " \x1b[1D");
}

TEST_F(MirrorBytes, AnInterruptLeavesDefaultColoursAndALineBelowEverything) {
    TerminalMirror colour = mirror(TerminalKind::Colour);
    EXPECT_EQ(colour.interruptSequence(), "\x1b[0m\r");  // nothing shown yet
    colour.printText("abc$");
    EXPECT_EQ(colour.interruptSequence(), "\x1b[0m\r\n");
    colour.printText("\r\n Decompressing..\r\n bar\r\n$");
    EXPECT_EQ(colour.interruptSequence(), "\x1b[0m\r");
    colour.setCursor(1, 15);  // parked two rows above the cursor's row
    EXPECT_EQ(colour.interruptSequence(), "\x1b[0m\r\n\n");
    colour.writeScreenCell(TextScreen::cellOffset(5, 0), '#');  // drawn lower down
    EXPECT_EQ(colour.interruptSequence(), "\x1b[0m\r\n\n\n\n\n");

    TextScreen other;
    TerminalMirror monochrome(other, TerminalKind::Monochrome, sent.output());
    monochrome.printText("abc$");
    EXPECT_EQ(monochrome.interruptSequence(), "\r\n");
}

TEST_F(MirrorBytes, AfterAScrollTheRowsBelowAreCountedAnew) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    for (int i = 0; i < 30; ++i) m.printText("line\r\n$");
    m.setCursor(22, 4);
    EXPECT_EQ(m.interruptSequence(), "\x1b[0m\r\n\n");  // the last line is on row 23
    m.writeScreenCell(TextScreen::cellOffset(23, 0), 'L');
    EXPECT_EQ(sent.bursts.back(), "\x1b[1B\x1b[4DL\x1b[1A\x1b[3C");
}

// --- A whole report on an emulated terminal -----------------------------------

// Enough of a VT100 for what the mirror sends: printable UTF-8, CR, LF,
// CUU/CUD/CUF/CUB, SGR colours, a pending wrap at the last column, and
// scrolling at the bottom. Anything else fails the test.
class FakeTerminal {
public:
    struct Cell {
        std::string glyph = " ";
        int foreground = 0;  // 0: the terminal's own
        int background = 0;
    };

    FakeTerminal(int width, int height, int startRow, bool lfAddsCr)
        : width_(width),
          height_(height),
          lfAddsCr_(lfAddsCr),
          row_(startRow),
          grid_(height, std::vector<Cell>(width)) {
        // Whatever the shell left above the program.
        for (int r = 0; r < startRow; ++r) grid_[r][0].glyph = "$";
    }

    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) i = step(bytes, i);
    }

    const Cell& at(int r, int c) const { return grid_[r][c]; }
    int row() const { return row_; }
    int column() const { return column_; }
    int scrolls() const { return scrolls_; }
    int foreground() const { return foreground_; }
    int background() const { return background_; }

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
        grid_[row_][column_] = Cell{glyph, foreground_, background_};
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
        grid_.erase(grid_.begin());
        grid_.push_back(std::vector<Cell>(width_));
        ++scrolls_;
    }

    int width_, height_;
    bool lfAddsCr_;
    int row_;
    int column_ = 0;
    bool pendingWrap_ = false;
    int foreground_ = 0, background_ = 0;
    int scrolls_ = 0;
    std::vector<std::vector<Cell>> grid_;
};

// A test host whose screen is shown on a FakeTerminal through a mirror.
class MirroredHost : public TestHost {
public:
    MirroredHost(TerminalKind kind, FakeTerminal& terminal)
        : mirror_(screen, kind, [&terminal, this](const std::string& bytes) {
              ++bursts;
              terminal.feed(bytes);
          }) {}

    void printText(const char* text) override {
        printed += std::string(text, std::strchr(text, '$'));
        mirror_.printText(text);
    }
    void setCursor(uint8_t, uint8_t row, uint8_t column) override {
        mirror_.setCursor(row, column);
    }
    void writeScreenCell(uint16_t offset, uint8_t value) override {
        mirror_.writeScreenCell(offset, value);
    }
    void finish() { mirror_.finish(); }

    unsigned bursts = 0;

private:
    TerminalMirror mirror_;
};

struct Setup {
    const char* name;
    TerminalKind kind;
    int width, height, startRow;
    bool lfAddsCr;
    int linesBefore;  // printed before the report, to make the model scroll
};

class MirroredReport : public ::testing::TestWithParam<Setup> {
protected:
    MirroredReport()
        : terminal(GetParam().width, GetParam().height, GetParam().startRow, GetParam().lfAddsCr),
          host(GetParam().kind, terminal) {}

    // Every row the program has shown must look on the terminal as in the
    // model: the same glyph in the same colours. The terminal's row for a
    // model row follows from where both cursors stand.
    void expectTerminalShowsTheModel(const std::string& when) {
        const CursorPosition cursor = host.screen.cursor();
        ASSERT_EQ(terminal.column(), cursor.column) << when;
        const int offset = terminal.row() - cursor.row;
        const int firstProgramRow = GetParam().startRow - terminal.scrolls();
        for (int r = 0; r < SCREEN_ROWS; ++r) {
            const int t = r + offset;
            if (t < std::max(0, firstProgramRow) || t >= GetParam().height) continue;
            for (int c = 0; c < SCREEN_COLUMNS; ++c) {
                const uint8_t character = host.screen.characterAt(r, c);
                const uint8_t attribute = host.screen.attributeAt(r, c);
                std::string glyph;
                appendCp437AsUtf8(character < 0x20 ? ' ' : character, glyph);
                const FakeTerminal::Cell& cell = terminal.at(t, c);
                ASSERT_EQ(cell.glyph, glyph) << when << ": row " << r << ", column " << c;
                const bool highlighted =
                    GetParam().kind == TerminalKind::Colour && attribute == HIGHLIGHT_ATTRIBUTE;
                ASSERT_EQ(cell.foreground, highlighted ? 30 : 0)
                    << when << ": row " << r << ", column " << c;
                ASSERT_EQ(cell.background, highlighted ? 47 : 0)
                    << when << ": row " << r << ", column " << c;
            }
        }
        EXPECT_EQ(terminal.foreground(), 0) << when << ": colours left set";
        EXPECT_EQ(terminal.background(), 0) << when << ": colours left set";
    }

    FakeTerminal terminal;
    MirroredHost host;
};

TEST_P(MirroredReport, TheTerminalShowsWhatTheModelHolds) {
    for (int i = 0; i < GetParam().linesBefore; ++i) {
        host.printText(("before " + std::to_string(i) + "\r\n$").c_str());
    }
    StreamInfo info{};
    info.bitrateIndex = 1;
    info.samplingIndex = 2;
    info.inputSize = 57600;
    info.estimatedSize = 921600;
    info.estimatedFrames = 400;
    ProgressBar bar{};
    showInformation(host, host, bar, info);
    expectTerminalShowsTheModel("after the information block");

    unsigned quietFrames = 0;
    for (uint32_t frame = 1; frame <= 480; ++frame) {
        const unsigned before = host.bursts;
        info.framesDecoded = frame;
        updateProgress(host, bar, info);
        if (host.bursts == before) ++quietFrames;
        if (frame % 40 == 1 || frame == 200 || frame == 244 || frame == 400) {
            expectTerminalShowsTheModel("after frame " + std::to_string(frame));
        }
    }
    // A frame that changes no cell sends nothing: the percentage moves every
    // fourth frame here, the fill every twentieth, nothing after frame 400.
    EXPECT_GE(quietFrames, 480u - 120u);

    info.outputBytes = 480 * 2304;
    showSummary(host, host, bar, info);
    host.finish();
    expectTerminalShowsTheModel("after the summary");
}

const Setup SETUPS[] = {
    {"Colour", TerminalKind::Colour, 80, 25, 0, true, 0},
    {"ColourWithoutCrOnLf", TerminalKind::Colour, 80, 25, 0, false, 0},
    {"Monochrome", TerminalKind::Monochrome, 80, 25, 0, true, 0},
    {"StartingLowerOnATallTerminal", TerminalKind::Colour, 80, 50, 20, true, 0},
    {"StartingAtTheBottom", TerminalKind::Colour, 80, 30, 29, true, 0},
    {"WiderThanEighty", TerminalKind::Colour, 132, 40, 5, true, 0},
    {"ModelScrolledBeforeTheReport", TerminalKind::Colour, 80, 25, 0, true, 40},
    {"ModelScrolledOnATallTerminal", TerminalKind::Colour, 100, 60, 3, false, 30},
};

INSTANTIATE_TEST_SUITE_P(Terminals, MirroredReport, ::testing::ValuesIn(SETUPS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
