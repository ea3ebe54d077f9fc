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
#include "tests/support/fake_terminal.h"
#include "tests/support/test_host.h"

namespace {

// Collects the bursts a mirror sends, those the terminal gets: none while
// it is refused, as in the background.
struct Sent {
    std::vector<std::string> bursts;
    bool refused = false;
    std::string all() const {
        std::string joined;
        for (const auto& b : bursts) joined += b;
        return joined;
    }
    TerminalMirror::Output output() {
        return [this](const std::string& bytes) {
            if (!refused) bursts.push_back(bytes);
            return !refused;
        };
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

// The terminal's cursor waits on the lowest row shown: a move of the model's
// cursor above it sends nothing, a changed cell is drawn from there and the
// cursor goes back there, and text is printed from the model's cursor.
TEST_F(MirrorBytes, AChangedCellIsDrawnFromTheLowestRowAndTheCursorWaitsThere) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    m.printText("line 0\r\nline 1\r\n$");
    m.setCursor(0, 15);
    ASSERT_EQ(sent.bursts.size(), 1u) << "a move above the lowest row sends nothing";
    EXPECT_EQ(m.terminalCursor().row, 2);
    EXPECT_EQ(m.terminalCursor().column, 0);

    m.writeScreenCell(TextScreen::cellOffset(1, 1), 0xDB);
    EXPECT_EQ(sent.bursts.back(), "\x1b[1A\x1b[1C" + FULL_BLOCK + "\x1b[1B\x1b[2D");

    m.writeScreenCell(TextScreen::cellOffset(1, 9) + 1, 0x70);
    EXPECT_EQ(sent.bursts.back(), "\x1b[1A\x1b[9C\x1b[30;47m \x1b[0m\x1b[1B\x1b[10D");

    m.writeScreenCell(TextScreen::cellOffset(0, 15), '!');  // the cell under the model's cursor
    EXPECT_EQ(sent.bursts.back(), "\x1b[2A\x1b[15C!\x1b[2B\x1b[16D");

    m.printText("ab$");  // at the model's cursor, and back down
    EXPECT_EQ(sent.bursts.back(), "\x1b[2A\x1b[15Cab\x1b[2B\x1b[17D");
    EXPECT_EQ(screen.characterAt(0, 16), 'b');

    // Text that reaches the lowest row leaves the cursor where it ends.
    m.printText("\r\n\r\nend$");
    EXPECT_EQ(sent.bursts.back(), "\x1b[2A\x1b[17C\r\n\r\nend");
    EXPECT_EQ(m.terminalCursor().row, 2);
    EXPECT_EQ(m.terminalCursor().column, 3);
}

// Rows below the lowest shown are reached by LF, which scrolls a terminal
// at its bottom, where a move down would stop.
TEST_F(MirrorBytes, RowsBelowTheLowestShownAreReachedByLineFeeds) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    m.printText("ab$");
    m.setCursor(3, 4);
    EXPECT_EQ(sent.bursts.back(), "\r\n\n\n\x1b[4C");
    // Drawn on row 5, which becomes the lowest shown: the cursor waits there.
    m.writeScreenCell(TextScreen::cellOffset(5, 2), 'x');
    EXPECT_EQ(sent.bursts.back(), "\r\n\n\x1b[2Cx\x1b[3D");
    const size_t bursts = sent.bursts.size();
    m.setCursor(5, 0);  // where the terminal's cursor already is
    EXPECT_EQ(sent.bursts.size(), bursts);
    m.setCursor(5, 6);
    EXPECT_EQ(sent.bursts.back(), "\x1b[6C");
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
    colour.setCursor(1, 15);  // parked two rows above; the terminal's cursor stays below
    EXPECT_EQ(colour.interruptSequence(), "\x1b[0m\r");
    colour.writeScreenCell(TextScreen::cellOffset(5, 0), '#');  // drawn lower down
    EXPECT_EQ(colour.terminalCursor().row, 5);
    EXPECT_EQ(colour.interruptSequence(), "\x1b[0m\r\n");

    TextScreen other;
    TerminalMirror monochrome(other, TerminalKind::Monochrome, sent.output());
    monochrome.printText("abc$");
    EXPECT_EQ(monochrome.interruptSequence(), "\r\n");
}

// After a stop the shell has printed below the bar, and the terminal's
// cursor stands at the start of a line under its text: the rows from the
// parked cursor down are drawn there again, and later changes are drawn
// relative to them. A change above them (none that the report makes) draws
// them again from there on a new line, rather than over the shell's.
TEST_F(MirrorBytes, AfterAStopTheRowsFromTheCursorDownAreDrawnAgainBelow) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    m.printText("line 0\r\n Decompressing..\r\n \xB1\xB1\x30%\r\n$");
    m.setCursor(1, 15);
    m.writeScreenCell(TextScreen::cellOffset(2, 1) + 1, 0x70);
    m.resume();
    EXPECT_EQ(sent.bursts.back(), "\r Decompressing..\r\n \x1b[30;47m" + utf8("\xB1") + "\x1b[0m" +
                                      utf8("\xB1") + "0%\r\n");
    EXPECT_EQ(m.terminalCursor().row, 3);
    EXPECT_EQ(m.terminalCursor().column, 0);
    EXPECT_EQ(m.interruptSequence(), "\x1b[0m\r");

    m.writeScreenCell(TextScreen::cellOffset(2, 2), 0xDB);
    EXPECT_EQ(sent.bursts.back(), "\x1b[1A\x1b[2C" + FULL_BLOCK + "\x1b[1B\x1b[3D");

    m.writeScreenCell(TextScreen::cellOffset(0, 0), 'L');
    EXPECT_EQ(sent.bursts.back(), "\x1b[0m\rLine 0\r\n Decompressing..\r\n \x1b[30;47m" +
                                      utf8("\xB1") + "\x1b[0m" + FULL_BLOCK + "0%\r\n" +
                                      "\x1b[3AL\x1b[3B\x1b[1D");
    // Nothing of the model is drawn above the rows drawn last.
    m.writeScreenCell(TextScreen::cellOffset(2, 3), 0xDB);
    EXPECT_EQ(sent.bursts.back(), "\x1b[1A\x1b[3C" + FULL_BLOCK + "\x1b[1B\x1b[4D");
}

// Started in the background, the terminal gets no burst. Brought to the
// foreground, it gets the rows those drew or printed on, from the topmost
// down, below the shell's lines, and later changes are drawn relative to
// them. In the background again, the rows drawn on since come at the end
// as closing lines: from a new line, with no move up into the shell's.
TEST_F(MirrorBytes, RowsOfBurstsTheTerminalDidNotGetAreDrawnAgainFromTheTopmost) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    sent.refused = true;
    m.printText("\r\nline 1\r\n Decompressing..\r\n \xB1\xB1\x30%\r\n$");
    m.setCursor(2, 15);
    m.writeScreenCell(TextScreen::cellOffset(3, 1), 0xDB);
    sent.refused = false;
    m.resume();
    ASSERT_EQ(sent.bursts.size(), 1u);
    EXPECT_EQ(sent.bursts[0],
              "\r\r\nline 1\r\n Decompressing..\r\n " + FULL_BLOCK + utf8("\xB1") + "0%\r\n");
    m.writeScreenCell(TextScreen::cellOffset(3, 2), 0xDB);
    EXPECT_EQ(sent.bursts.back(), "\x1b[1A\x1b[2C" + FULL_BLOCK + "\x1b[1B\x1b[3D");
    std::vector<std::string> closing;
    const TerminalMirror::Output anywhere = [&closing](const std::string& lines) {
        closing.push_back(lines);
        return true;
    };
    m.sendClosingLines(anywhere);
    EXPECT_TRUE(closing.empty()) << "the terminal got every burst";

    sent.refused = true;
    m.writeScreenCell(TextScreen::cellOffset(3, 1), ' ');
    m.setCursor(2, 0);
    m.printText(" ACTUAL SIZE: 100\r\n FRAMES: 2\r\n\r\n$");
    m.sendClosingLines(anywhere);
    EXPECT_EQ(closing,
              std::vector<std::string>{"\r\n ACTUAL SIZE: 100\r\n FRAMES: 2\r\n\r\n\x1b[0m\r"});
    EXPECT_EQ(sent.bursts.size(), 2u);
}

TEST_F(MirrorBytes, AfterAStopPlainTextSendsNothingMore) {
    TerminalMirror m = mirror(TerminalKind::PlainText);
    m.printText(" Decompressing..\r\n$");
    m.setCursor(0, 15);
    m.resume();
    EXPECT_EQ(sent.bursts.size(), 1u);
}

TEST_F(MirrorBytes, AfterAScrollTheRowsBelowAreCountedAnew) {
    TerminalMirror m = mirror(TerminalKind::Colour);
    for (int i = 0; i < 30; ++i) m.printText("line\r\n$");
    m.setCursor(22, 4);
    // The last line is on row 23, the cursor waits on row 24 below it.
    EXPECT_EQ(m.interruptSequence(), "\x1b[0m\r");
    m.writeScreenCell(TextScreen::cellOffset(23, 0), 'L');
    EXPECT_EQ(sent.bursts.back(), "\x1b[1AL\x1b[1B\x1b[1D");
    m.printText("x$");  // at the parked cursor, two rows up
    EXPECT_EQ(sent.bursts.back(), "\x1b[2A\x1b[4Cx\x1b[2B\x1b[5D");
}

// --- A whole report on an emulated terminal -----------------------------------

// A test host whose screen is shown on a FakeTerminal through a mirror.
class MirroredHost : public TestHost {
public:
    MirroredHost(TerminalKind kind, FakeTerminal& terminal)
        : mirror_(screen, kind, [&terminal, this](const std::string& bytes) {
              ++bursts;
              terminal.feed(bytes);
              return true;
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
    CursorPosition terminalCursor() const { return mirror_.terminalCursor(); }
    std::string interruptSequence() const { return mirror_.interruptSequence(); }
    void resume() { mirror_.resume(); }

    unsigned bursts = 0;

private:
    TerminalMirror mirror_;
};

// The terminal resized before the given frame is shown (frame 481: before
// the summary).
struct Resize {
    uint32_t frame;
    int width, height;
};

struct TerminalSetup {
    const char* name;
    TerminalKind kind;
    int width, height, startRow;
    bool lfAddsCr;
    int linesBefore;  // printed before the report, to make the model scroll
    std::vector<Resize> resizes;
};

void PrintTo(const TerminalSetup& setup, std::ostream* out) { *out << setup.name; }

// The whole report of a run of 480 frames against an estimate of 400.
class ReportRun {
public:
    explicit ReportRun(const TerminalSetup& setup)
        : setup_(setup),
          terminal(setup.width, setup.height, setup.startRow, setup.lfAddsCr),
          host(setup.kind, terminal) {}

    // check(when) is called at the points where the terminal must show the
    // model: after the information block, every 40 frames and at the bar's
    // milestones, and after the summary.
    template <class Check>
    void go(Check check) {
        for (int i = 0; i < setup_.linesBefore; ++i) {
            host.printText(("before " + std::to_string(i) + "\r\n$").c_str());
        }
        const Estimates estimates{921600, 400};
        ProgressBar bar{};
        showInformation(host, host, bar, 1, 2, estimates);
        check("after the information block");

        for (uint32_t frame = 1; frame <= 480; ++frame) {
            resizeBefore(frame);
            const unsigned before = host.bursts;
            updateProgress(host, bar, frame, estimates.estimatedFrames);
            if (host.bursts == before) ++quietFrames;
            if (frame % 40 == 1 || frame == 200 || frame == 244 || frame == 400) {
                check("after frame " + std::to_string(frame));
            }
        }
        resizeBefore(481);
        showSummary(host, host, bar,
                    {.inputSize = 57600, .framesDecoded = 480, .outputBytes = 480 * 2304});
        host.finish();
        check("after the summary");
    }

    const TerminalSetup& setup_;
    FakeTerminal terminal;
    MirroredHost host;
    unsigned quietFrames = 0;

private:
    void resizeBefore(uint32_t frame) {
        for (const Resize& r : setup_.resizes)
            if (r.frame == frame) terminal.resize(r.width, r.height);
    }
};

class MirroredReport : public ::testing::TestWithParam<TerminalSetup> {
protected:
    MirroredReport() : run(GetParam()) {}

    // Every row the program has shown must look on the terminal as in the
    // model: the same glyph in the same colours. The terminal's row for a
    // model row follows from where both stand the terminal's cursor. Only
    // the terminal's lines from firstLine on are the program's.
    void expectTerminalShowsTheModel(const std::string& when, int firstLine = 0) {
        const FakeTerminal& terminal = run.terminal;
        const TextScreen& screen = run.host.screen;
        const CursorPosition cursor = run.host.terminalCursor();
        ASSERT_EQ(terminal.column(), cursor.column) << when;
        const int offset = terminal.cursorLine() - cursor.row;
        for (int r = 0; r < SCREEN_ROWS; ++r) {
            const int t = r + offset;
            if (t < std::max(GetParam().startRow, firstLine) || t >= terminal.lines()) continue;
            for (int c = 0; c < SCREEN_COLUMNS; ++c) {
                const uint8_t character = screen.characterAt(r, c);
                const uint8_t attribute = screen.attributeAt(r, c);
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

    ReportRun run;
};

TEST_P(MirroredReport, TheTerminalShowsWhatTheModelHolds) {
    run.go([this](const std::string& when) { expectTerminalShowsTheModel(when); });
    // A frame that changes no cell sends nothing: the percentage moves every
    // fourth frame here, the fill every twentieth, nothing after frame 400.
    EXPECT_GE(run.quietFrames, 480u - 120u);
}

// Resized during the run and back to its first size before it ends, the
// terminal shows every row, the history's included, as a terminal left
// alone does: the banner, the information block and the summary where they
// were.
class ResizedReport : public MirroredReport {};

TEST_P(ResizedReport, EndsAsOneLeftAlone) {
    run.go([](const std::string&) {});
    TerminalSetup alone = GetParam();
    alone.resizes.clear();
    ReportRun undisturbed(alone);
    undisturbed.go([](const std::string&) {});
    EXPECT_EQ(run.terminal.transcript(), undisturbed.terminal.transcript());
    EXPECT_EQ(run.terminal.cursorLine(), undisturbed.terminal.cursorLine());
}

// Stopped by Ctrl-Z at points of the run and continued by the shell's fg:
// each time the interrupt sequence goes out, the shell prints its lines
// below it, and the mirror resumes. The shell's lines and everything above
// them stay as they were; below them the terminal shows the model, and the
// run ends there as a run left alone ends.
class StoppedReport : public MirroredReport {};

TEST_P(StoppedReport, TheShellsLinesStayAndTheRunGoesOnBelowThem) {
    const std::vector<std::string> stops = {"after the information block", "after frame 1",
                                            "after frame 200", "after frame 441"};
    std::vector<std::string> shellView;
    int shellEnd = 0;
    run.go([&](const std::string& when) {
        if (shellEnd > 0) expectTerminalShowsTheModel(when, shellEnd);
        if (std::find(stops.begin(), stops.end(), when) == stops.end()) return;
        run.terminal.feed(run.host.interruptSequence());
        EXPECT_EQ(run.terminal.foreground(), 0) << when;
        EXPECT_EQ(run.terminal.background(), 0) << when;
        EXPECT_EQ(run.terminal.column(), 0) << when;
        run.terminal.feed("^Z\r\n[1]+  Stopped  trilvx\r\n$ fg\r\ntrilvx\r\n");
        shellView = run.terminal.transcript();
        shellEnd = run.terminal.cursorLine();
        run.host.resume();
        expectTerminalShowsTheModel(when + ", resumed", shellEnd);
    });

    TerminalSetup alone = GetParam();
    ReportRun undisturbed(alone);
    undisturbed.go([](const std::string&) {});
    const std::vector<std::string> aloneRows = undisturbed.terminal.transcript();
    const auto summary = std::find(aloneRows.begin(), aloneRows.end(), " ACTUAL SIZE: 1105920");
    ASSERT_NE(summary, aloneRows.end());
    std::vector<std::string> expected = shellView;
    expected.insert(expected.end(), summary, aloneRows.end());
    EXPECT_EQ(run.terminal.transcript(), expected);
}

const TerminalSetup SETUPS[] = {
    {"Colour", TerminalKind::Colour, 80, 25, 0, true, 0, {}},
    {"ColourWithoutCrOnLf", TerminalKind::Colour, 80, 25, 0, false, 0, {}},
    {"Monochrome", TerminalKind::Monochrome, 80, 25, 0, true, 0, {}},
    {"StartingLowerOnATallTerminal", TerminalKind::Colour, 80, 50, 20, true, 0, {}},
    {"StartingAtTheBottom", TerminalKind::Colour, 80, 30, 29, true, 0, {}},
    {"WiderThanEighty", TerminalKind::Colour, 132, 40, 5, true, 0, {}},
    {"ModelScrolledBeforeTheReport", TerminalKind::Colour, 80, 25, 0, true, 40, {}},
    {"ModelScrolledOnATallTerminal", TerminalKind::Colour, 100, 60, 3, false, 30, {}},
};

const TerminalSetup RESIZED_SETUPS[] = {
    {"ShorterAndBack", TerminalKind::Colour, 80, 25, 0, true, 0, {{100, 80, 10}, {300, 80, 25}}},
    {"ShorterSeveralTimes",
     TerminalKind::Colour,
     80,
     25,
     0,
     true,
     0,
     {{30, 80, 10}, {90, 80, 25}, {150, 80, 4}, {210, 80, 40}, {330, 80, 3}, {481, 80, 25}}},
    {"ShortDuringTheSummary", TerminalKind::Colour, 80, 25, 0, false, 0, {{481, 80, 3}}},
    {"TallerAndBack", TerminalKind::Colour, 80, 25, 10, true, 0, {{50, 80, 60}, {250, 80, 25}}},
    {"NarrowerDownToForty",
     TerminalKind::Colour,
     80,
     25,
     0,
     true,
     0,
     {{60, 40, 25}, {200, 40, 8}, {300, 60, 30}, {481, 80, 25}}},
    {"NarrowerWithoutColour",
     TerminalKind::Monochrome,
     80,
     25,
     0,
     true,
     0,
     {{20, 40, 12}, {481, 80, 25}}},
};

const auto NAME_OF_SETUP = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Terminals, MirroredReport, ::testing::ValuesIn(SETUPS), NAME_OF_SETUP);
INSTANTIATE_TEST_SUITE_P(ResizedTerminals, MirroredReport, ::testing::ValuesIn(RESIZED_SETUPS),
                         NAME_OF_SETUP);
INSTANTIATE_TEST_SUITE_P(ResizedTerminals, ResizedReport, ::testing::ValuesIn(RESIZED_SETUPS),
                         NAME_OF_SETUP);
INSTANTIATE_TEST_SUITE_P(Terminals, StoppedReport, ::testing::ValuesIn(SETUPS), NAME_OF_SETUP);

}  // namespace
