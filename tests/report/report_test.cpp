// The information block, the progress bar and the summary, on the test
// host's model of the colour text screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "report/report.h"
#include "tests/support/test_host.h"

namespace {

// Runs the report calls against a recording host and checks three things: the texts printed, the
// bytes written to the screen model and the order of host calls. A run goes in a fixed order:
// showInformation prints the block, fills in the ProgressBar and takes the start time,
// updateProgress redraws the bar from that ProgressBar, and showSummary reads the end time, clears
// the bar and prints over it. The fixture shares one host, one ReportInput and one ProgressBar
// between its helpers. Tests that loop over cases build a fresh host and bar for each, so that
// neither texts nor clock readings carry over.
const std::string TRAILER = std::string(12, ' ') + "\r\n";
// The bar is 20 cells wide: nine shades, the two cells of "0%", nine shades. In BAR_LINE a blank
// on each side puts those cells in columns 1 to 20.
const std::string SHADE9(9, '\xB1');
const std::string BAR_LINE = " " + SHADE9 + "0%" + SHADE9 + " \r\n";

// Keeps each printed text on its own as well.
class RecordingHost : public TestHost {
public:
    // One entry for each printText call, without its '$'. The boundaries matter to the tests that
    // count texts back from the end; host.printed runs them together.
    std::vector<std::string> texts;
    // Stores the text up to its '$' and then passes it on, so that the screen, the printed text
    // and the call list of TestHost stay in step. The text must contain a '$': strchr would
    // otherwise return null and the range would have no valid end.
    void printText(const char* text) override {
        texts.emplace_back(text, std::strchr(text, '$'));
        TestHost::printText(text);
    }
};

// What the report is shown of a stream and its run, in one place for the
// tests, and the three calls made from it.
struct ReportInput {
    // The defaults are the pair shown as 32KBS and 32/16khz. Index 2 of the bit rate is shown as
    // 48KBS, and index 1 of the sampling as 48/24khz.
    uint16_t bitrateIndex = 1;
    uint16_t samplingIndex = 2;
    Estimates estimates{};
    uint32_t inputSize = 0;
    uint32_t framesDecoded = 0;
    uint64_t outputBytes = 0;
};

// Sets what is known before decoding starts. The input size, the frames decoded and the output
// bytes stay 0 until a test fills them in, which it must do before a summary whose ratio it
// checks.
ReportInput streamInfo(uint16_t bitrateIndex, uint16_t samplingIndex, uint32_t estimatedSize,
                       uint32_t estimatedFrames) {
    ReportInput info;
    info.bitrateIndex = bitrateIndex;
    info.samplingIndex = samplingIndex;
    info.estimates = {estimatedSize, estimatedFrames};
    return info;
}

// Overload that unpacks a ReportInput into the separate arguments of the report's own function of
// the same name; the longer argument list selects that one, so the call does not recurse.
void showInformation(ConsoleServices& console, MachineServices& clock, ProgressBar& bar,
                     const ReportInput& info) {
    showInformation(console, clock, bar, info.bitrateIndex, info.samplingIndex, info.estimates);
}

void updateProgress(ConsoleServices& console, const ProgressBar& bar, const ReportInput& info) {
    updateProgress(console, bar, info.framesDecoded, info.estimates.estimatedFrames);
}

void showSummary(ConsoleServices& console, MachineServices& clock, const ProgressBar& bar,
                 const ReportInput& info, uint64_t bytesSkipped) {
    showSummary(console, clock, bar,
                {info.inputSize, info.framesDecoded, info.outputBytes, bytesSkipped});
}

// A report on a fresh screen, or on one whose cursor was put somewhere first.
class Report : public ::testing::Test {
protected:
    RecordingHost host;
    // 100 estimated frames of 2,304 bytes make 230,400, and let a frame number be read almost
    // directly as a percentage.
    ReportInput info = streamInfo(1, 2, 230400, 100);
    ProgressBar bar{};

    void startAtRow(uint8_t row) { host.screen.setCursor(row, 0); }
    // Thirty lines are more than the screen's rows, so the cursor ends on the bottom row and
    // whatever is printed next scrolls the screen.
    void fillScreenFirst() {
        for (int i = 0; i < 30; ++i) {
            // Appended rather than "text" + std::to_string(i): in a 32-bit
            // build GCC 12 warns of an overlapping copy in that insert.
            std::string line = "earlier line ";
            line += std::to_string(i);
            line += "\r\n$";
            host.printText(line.c_str());
        }
    }

    // Draws the block and then forgets the calls and cell writes it made, so that later counts
    // cover just the progress and the summary. The printed text and the recorded texts are kept,
    // which is why a test notes host.printed.size() before it asks for the summary.
    void showInformationNow() {
        showInformation(host, host, bar, info);
        host.calls.clear();
        host.cellWrites.clear();
    }
    // Besides drawing, leaves the frame number in info, where a later showSummary finds it as the
    // number of frames decoded.
    void frame(uint32_t framesDecoded) {
        info.framesDecoded = framesDecoded;
        updateProgress(host, bar, info);
    }
    void frames(uint32_t first, uint32_t last) {
        for (uint32_t f = first; f <= last; ++f) frame(f);
    }

    // The ProgressBar holds the row of the cursor after the block was printed, which is one below
    // the bar.
    uint8_t barRow() const { return static_cast<uint8_t>(bar.cursorRow - 1); }
    // The 20 bar cells as characters, and their attributes as 'h' for the
    // highlight and '.' for light grey.
    std::string barCells() const {
        std::string text;
        // Runs from 1 to BAR_CELLS inclusive because column 0 holds the blank before the bar; cell
        // n is in column n + 1.
        for (unsigned c = 1; c <= BAR_CELLS; ++c)
            text += static_cast<char>(host.screenCharAt(barRow(), c));
        return text;
    }
    std::string barAttributes() const {
        std::string text;
        for (unsigned c = 1; c <= BAR_CELLS; ++c) {
            const uint8_t a = host.screenAttributeAt(barRow(), c);
            // An attribute that is neither of the two expected ones becomes '?', which no expected
            // string contains, so a stray colour fails the comparison.
            text += a == HIGHLIGHT_ATTRIBUTE ? 'h' : a == 0x07 ? '.' : '?';
        }
        return text;
    }
};

TEST_F(Report, InformationBlockByteForByte) {
    const struct {
        uint16_t bitrateIndex, samplingIndex;
        uint32_t estimatedSize, estimatedFrames;
        const char *bitRate, *sampleFreq, *ratio;
    } cases[] = {
        {1, 2, 1422631, 617, "32KBS", "32/16khz", "16:1"},
        {2, 2, 0, 0, "48KBS", "32/16khz", "10:1"},
        {1, 1, 4294967295u, 1864135, "32KBS", "48/24khz", "16:1"},
        {2, 1, 23040, 10, "48KBS", "48/24khz", "10:1"},
    };
    for (const auto& c : cases) {
        RecordingHost fresh;
        ProgressBar b{};
        showInformation(
            fresh, fresh, b,
            streamInfo(c.bitrateIndex, c.samplingIndex, c.estimatedSize, c.estimatedFrames));
        // Nine texts for ten lines: the last one holds both " Decompressing.." and the bar line.
        // Comparing the whole list fixes the division into calls as well as the bytes.
        const std::vector<std::string> expected = {
            "  INPUT NAME: DEMO.MP2\r\n",
            std::string("    BIT RATE: ") + c.bitRate + TRAILER,
            std::string(" SAMPLE FREQ: ") + c.sampleFreq + TRAILER,
            std::string("  ESTM RATIO: ") + c.ratio + TRAILER,
            " OUTPUT NAME: DEMO.WAV\r\n",
            "   ESTM SIZE: " + std::to_string(c.estimatedSize) + TRAILER,
            " ESTM FRAMES: " + std::to_string(c.estimatedFrames) + TRAILER,
            TRAILER,
            " Decompressing..\r\n" + BAR_LINE,  // one text
        };
        EXPECT_EQ(fresh.texts, expected) << c.bitRate << " " << c.sampleFreq;
    }
}

TEST_F(Report, TheBarIsLocatedFromTheCursorAndTheCursorParked) {
    startAtRow(3);
    showInformation(host, host, bar, info);
    // Ten lines from row 3: the bar line is row 12, the cursor below it.
    EXPECT_EQ(bar.cursorRow, 13);
    EXPECT_EQ(bar.cursorColumn, 0);
    EXPECT_EQ(bar.columns, 80);
    EXPECT_EQ(bar.page, 0);
    // Offsets count bytes, two to a cell, the character before its attribute. Row 12 and column 1
    // give (12 * 80 + 1) * 2 = 1,922.
    EXPECT_EQ(bar.firstCellOffset, (12 * 80 + 1) * 2);
    EXPECT_EQ(host.screenRow(11), " Decompressing..");
    // The first 21 characters are the blank and the 20 bar cells; the closing blank and the line
    // break are left off, as screenRow gives a row without its trailing blanks.
    EXPECT_EQ(host.screenRow(12), BAR_LINE.substr(0, 21));
    // Parked on the last '.' of " Decompressing..".
    EXPECT_EQ(host.cursorRow(), 11);
    EXPECT_EQ(host.cursorColumn(), 15);
    EXPECT_EQ(host.screenCharAt(11, 15), '.');
    // The start time is taken last, after the bar is located.
    const std::vector<HostCall> tail(host.calls.end() - 4, host.calls.end());
    EXPECT_EQ(tail, (std::vector<HostCall>{HostCall::GetVideoMode, HostCall::GetCursor,
                                           HostCall::SetCursor, HostCall::TimeOfDay}));
}

TEST_F(Report, OnAFullScreenTheBarIsOnTheRowAboveTheBottom) {
    fillScreenFirst();
    showInformationNow();
    // The block scrolls the full screen, so the position must come from the cursor after printing.
    // Counting ten lines down from where printing began would point below the screen.
    EXPECT_EQ(bar.cursorRow, 24);
    EXPECT_EQ(bar.firstCellOffset, (23 * 80 + 1) * 2);
    EXPECT_EQ(host.screenRow(22), " Decompressing..");
    EXPECT_EQ(host.screenRow(23), BAR_LINE.substr(0, 21));
    EXPECT_EQ(host.cursorRow(), 22);
    EXPECT_EQ(host.cursorColumn(), 15);
    frames(1, 50);
    EXPECT_EQ(host.screenRow(23), " " + std::string(9, '\xDB') + "50%" + std::string(8, '\xB1'));
}

// The expected values fit a share counted in 1,024ths and rounded down at each step. Frame 5 gives
// 5 * 1024 / 100 = 51, then 51 * 100 / 1024 = 4 percent and 51 * 20 / 1024 = 0 full cells; frame 6
// gives 61, so 5 percent and one cell.
TEST_F(Report, ProgressForOneHundredEstimatedFrames) {
    const std::string F(20, '\xDB');
    const struct {
        uint32_t frame;
        std::string cells, attributes;
    } checkpoints[] = {
        {1, SHADE9 + "0%" + SHADE9, "...................."},
        {5, SHADE9 + "4%" + SHADE9, "...................."},
        {6, "\xDB" + std::string(8, '\xB1') + "5%" + SHADE9, "...................."},
        {50, F.substr(0, 9) + "50%" + std::string(8, '\xB1'), ".........h.........."},
        {61, F.substr(0, 9) + "60%" + std::string(8, '\xB1'), ".........hhh........"},
        {100, F.substr(0, 9) + "100%" + F.substr(0, 7), ".........hhhh......."},
        {101, F.substr(0, 9) + "100%" + F.substr(0, 7), ".........hhhh......."},
        {250, F.substr(0, 9) + "100%" + F.substr(0, 7), ".........hhhh......."},
    };
    showInformationNow();
    uint32_t done = 0;
    for (const auto& c : checkpoints) {
        // Draws every frame since the last checkpoint, not just the checkpoint itself, so that
        // anything an earlier frame left behind in the bar would show up.
        frames(done + 1, c.frame);
        done = c.frame;
        EXPECT_EQ(barCells(), c.cells) << "after frame " << c.frame;
        EXPECT_EQ(barAttributes(), c.attributes) << "after frame " << c.frame;
    }
}

TEST_F(Report, ProgressTouchesNothingButTheBarCells) {
    showInformationNow();
    // A copy of the whole screen, characters and attributes, to compare with after the run. The
    // 300 frames go well past the estimate of 100, so the full bar is covered too.
    TextScreen before = host.screen;
    frames(1, 300);
    // Only writes, and only into cells 0 to 19.
    EXPECT_EQ(host.count(HostCall::WriteScreenCell), host.calls.size());
    for (uint16_t offset : host.cellWrites) {
        ASSERT_GE(offset, bar.firstCellOffset);
        ASSERT_LT(offset, bar.firstCellOffset + 2 * BAR_CELLS);
    }
    for (uint16_t offset = 0; offset < SCREEN_BYTES; ++offset) {
        if (offset >= bar.firstCellOffset && offset < bar.firstCellOffset + 2 * BAR_CELLS) continue;
        ASSERT_EQ(host.screen.byteAt(offset), before.byteAt(offset)) << "offset " << offset;
    }
    EXPECT_EQ(host.cursorRow(), bar.cursorRow - 2);
    EXPECT_EQ(host.cursorColumn(), 15);
}

// Each cell is written once per frame, with its final byte, so a frame that
// moves neither the fill nor the percentage changes nothing on the screen
// (and a terminal showing it receives nothing).
TEST_F(Report, EachFrameWritesEachByteOnceAndOnlyItsFinalValue) {
    info.estimates.estimatedFrames = 400;
    showInformationNow();
    unsigned unchangedFrames = 0;
    for (uint32_t f = 1; f <= 500; ++f) {
        const TextScreen before = host.screen;
        host.cellWrites.clear();
        frame(f);
        std::vector<uint16_t> offsets = host.cellWrites;
        // Sorting brings equal offsets together, so adjacent_find finds a byte written twice
        // wherever in the frame the two writes came.
        std::sort(offsets.begin(), offsets.end());
        ASSERT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end())
            << "a byte written twice in frame " << f;
        bool changed = false;
        for (uint16_t o = 0; o < SCREEN_BYTES; ++o)
            changed |= host.screen.byteAt(o) != before.byteAt(o);
        if (!changed) ++unchangedFrames;
    }
    // The percentage moves about every fourth frame up to frame 400.
    EXPECT_GE(unchangedFrames, 500u - 120u);
}

// "0%" to "9%" take cells 9 and 10 only. Cell 11 becomes part of the number at "10%", which with
// 100 estimated frames comes at frame 11: 11 * 1024 / 100 = 112, and 112 * 100 / 1024 = 10.
TEST_F(Report, BelowTenPercentCellElevenKeepsItsShade) {
    showInformationNow();
    for (uint32_t f = 1; f <= 10; ++f) {
        frame(f);
        ASSERT_EQ(host.screenCharAt(barRow(), 12), 0xB1) << "after frame " << f;  // cell 11
    }
    EXPECT_EQ(barCells().substr(9, 2), "9%");
    frame(11);
    EXPECT_EQ(barCells().substr(9, 3), "10%");
}

// An estimate of 0 cannot be divided by, so it is treated as a finished run: every cell full and
// "100%" highlighted.
TEST_F(Report, NoEstimatedFramesShowsTheRunCompleteFromTheFirstFrame) {
    info.estimates.estimatedFrames = 0;
    showInformationNow();
    frame(1);
    EXPECT_EQ(barCells(), std::string(9, '\xDB') + "100%" + std::string(7, '\xDB'));
    EXPECT_EQ(barAttributes(), ".........hhhh.......");
    frame(2);
    EXPECT_EQ(barCells(), std::string(9, '\xDB') + "100%" + std::string(7, '\xDB'));
}

TEST_F(Report, HugeCountsNeverWrapTheProgress) {
    info.estimates.estimatedFrames = 4000000000u;
    showInformationNow();
    frame(2000000000u);  // F x 1024 is far beyond 32 bits
    EXPECT_EQ(barCells(), std::string(9, '\xDB') + "50%" + std::string(8, '\xB1'));

    // Where F x 1024 first needs a 33rd bit, the bar goes on growing.
    info.estimates.estimatedFrames = 8388608;
    RecordingHost other;
    ProgressBar b{};
    showInformation(other, other, b, info);
    info.framesDecoded = 4194303;
    updateProgress(other, b, info);
    info.framesDecoded = 4194304;
    updateProgress(other, b, info);
    std::string cells;
    for (unsigned c = 1; c <= BAR_CELLS; ++c)
        cells += static_cast<char>(other.screenCharAt(b.cursorRow - 1, c));
    EXPECT_EQ(cells, std::string(9, '\xDB') + "50%" + std::string(8, '\xB1'));
}

// The four texts of a summary joined together. The ratio and the time each bring an empty line
// after them, so the summary takes six rows on the screen.
std::string summaryText(const std::string& size, const std::string& frames,
                        const std::string& ratio, const std::string& time) {
    return " ACTUAL SIZE: " + size + TRAILER + "      FRAMES: " + frames + TRAILER +
           "       RATIO: " + ratio + ":1" + std::string(12, ' ') + "\r\n\r\n" +
           " DECOMP TIME: " + time + std::string(12, ' ') + "\r\n\r\n";
}

TEST_F(Report, SummaryByteForByte) {
    // The clock hands out these readings in turn: the first is the start time taken by
    // showInformation, the second the end time taken by showSummary.
    host.clock = {{10, 0, 0, 0}, {10, 2, 5, 30}};
    info.inputSize = 85392;
    showInformationNow();
    // Leaves 617 in info.framesDecoded for the summary. 617 * 2304 = 1,421,568 bytes from 85,392
    // make 16.65, shown as 17.
    frames(1, 617);
    info.outputBytes = 617 * 2304;
    const size_t before = host.printed.size();
    showSummary(host, host, bar, info, 0);
    EXPECT_EQ(host.printed.substr(before), summaryText("1421568", "617", "17", "02:05.30"));
    // The time is read before anything is drawn; four lines, one text each.
    ASSERT_FALSE(host.calls.empty());
    // Counts back from the end: four texts, two further calls, 40 byte writes that clear the 20
    // cells, and before them the reading of the clock. Any call added to showSummary shifts this
    // index.
    const size_t firstSummaryCall = host.calls.size() - 40 - 2 - 4 - 1;
    EXPECT_EQ(host.calls[firstSummaryCall], HostCall::TimeOfDay);
    EXPECT_EQ(host.count(HostCall::PrintText), 4u);
}

// Bytes passed over after damage get a line of their own after FRAMES; a
// run that skipped nothing shows the four lines above.
TEST_F(Report, SkippedBytesFollowTheFrames) {
    // The last value, 2^33, does not fit in 32 bits and would be shown as 0 if it were cut to
    // them.
    for (const uint64_t skipped : {uint64_t{1}, uint64_t{37}, uint64_t{1} << 33}) {
        RecordingHost fresh;
        ProgressBar b{};
        ReportInput i = streamInfo(1, 2, 2304, 1);
        i.inputSize = 144;
        i.framesDecoded = 2;
        i.outputBytes = 4608;
        showInformation(fresh, fresh, b, i);
        const size_t before = fresh.printed.size();
        showSummary(fresh, fresh, b, i, skipped);
        const std::string plain = summaryText("4608", "2", "32", "00:00.00");
        // The match begins at the last of the seven blanks before RATIO, six characters into its
        // line. Taking 6 away gives the start of that line, where the SKIPPED line is put in.
        const size_t afterFrames = plain.find(" RATIO");
        EXPECT_EQ(fresh.printed.substr(before), plain.substr(0, afterFrames - 6) +
                                                    "     SKIPPED: " + std::to_string(skipped) +
                                                    TRAILER + plain.substr(afterFrames - 6));
    }
}

TEST_F(Report, FramesShowsTheFramesDecoded) {
    for (uint32_t frames : {1u, 2u, 617u, 4294967295u}) {
        RecordingHost fresh;
        ProgressBar b{};
        ReportInput i = streamInfo(1, 2, 2304, 1);
        i.inputSize = 144;
        i.framesDecoded = frames;
        i.outputBytes = 2304;
        showInformation(fresh, fresh, b, i);
        showSummary(fresh, fresh, b, i, 0);
        // With nothing skipped the summary is the last four texts: size, frames, ratio, time. The
        // frames are therefore third from the end.
        EXPECT_EQ(fresh.texts[fresh.texts.size() - 3],
                  "      FRAMES: " + std::to_string(frames) + TRAILER);
    }
}

// A ratio is rounded to the nearest whole number, with an exact half going up: 16,500 / 1,000 =
// 16.5 gives 17, and 72 / 144 = 0.5 gives 1, while 71 / 144 gives 0.
TEST_F(Report, RatioRoundsHalvesUpWithoutOverflow) {
    const struct {
        uint64_t outputBytes;
        uint32_t inputSize;
        const char* ratio;
    } cases[] = {
        {16000, 1000, "16"},
        {16500, 1000, "17"},
        {16490, 1000, "16"},
        {16499, 1000, "16"},
        {2304, 4, "576"},  // a header-only input
        {0, 144, "0"},
        {71, 144, "0"},
        {72, 144, "1"},
        // Twice W plus I overflows 32 bits.
        {uint64_t{0xFFFFFFFFu} * 16 + 0x7FFFFFFF, 0xFFFFFFFFu, "16"},
        {uint64_t{0xFFFFFFFFu} * 16 + 0x80000000u, 0xFFFFFFFFu, "17"},
        {0xFFFFFFFFu, 1, "4294967295"},
        // W beyond 32 bits.
        {uint64_t{1} << 40, 3, "366503875925"},
        {5000000000u, 300000000u, "17"},
        {18446744073709551615u, 1, "18446744073709551615"},
        {18446744073709551615u, 0xFFFFFFFFu, "4294967297"},
        {18446744073709551615u, 2, "9223372036854775808"},
    };
    for (const auto& c : cases) {
        RecordingHost fresh;
        ProgressBar b{};
        ReportInput i = streamInfo(1, 2, 0, 0);
        i.inputSize = c.inputSize;
        i.framesDecoded = 1;
        i.outputBytes = c.outputBytes;
        showInformation(fresh, fresh, b, i);
        showSummary(fresh, fresh, b, i, 0);
        const size_t n = fresh.texts.size();
        EXPECT_EQ(fresh.texts[n - 2], "       RATIO: " + std::string(c.ratio) + ":1" +
                                          std::string(12, ' ') + "\r\n\r\n")
            << c.outputBytes << " / " << c.inputSize;
        EXPECT_EQ(fresh.texts[n - 4], " ACTUAL SIZE: " + std::to_string(c.outputBytes) + TRAILER);
    }
}

TEST_F(Report, DecompTimeShowsMinutesSecondsAndHundredths) {
    const struct {
        TimeOfDay start, end;
        const char* text;
    } cases[] = {
        {{10, 0, 0, 0}, {10, 2, 5, 30}, "02:05.30"},
        {{10, 0, 0, 0}, {11, 2, 5, 30}, "02:05.30"},    // the hours are left out
        {{23, 59, 30, 0}, {0, 1, 35, 30}, "02:05.30"},  // across midnight
        {{8, 30, 0, 0}, {8, 30, 0, 0}, "00:00.00"},
        {{8, 30, 0, 0}, {8, 33, 7, 42}, "03:07.42"},
    };
    for (const auto& c : cases) {
        RecordingHost fresh;
        fresh.clock = {c.start, c.end};
        ProgressBar b{};
        ReportInput i = streamInfo(1, 2, 2304, 1);
        i.inputSize = 144;
        i.framesDecoded = 1;
        i.outputBytes = 2304;
        showInformation(fresh, fresh, b, i);
        showSummary(fresh, fresh, b, i, 0);
        EXPECT_EQ(fresh.texts.back(),
                  " DECOMP TIME: " + std::string(c.text) + std::string(12, ' ') + "\r\n\r\n");
    }
}

// The summary covers " Decompressing.." and the bar line, and no bar cell is
// left, wherever the report stood on the screen.
class SummaryOnTheScreen : public Report, public ::testing::WithParamInterface<bool> {};

TEST_P(SummaryOnTheScreen, ReplacesTheDecompressingLineAndTheBar) {
    const bool fullScreen = GetParam();
    if (fullScreen) fillScreenFirst();
    host.clock = {{10, 0, 0, 0}, {10, 2, 5, 30}};
    info.inputSize = 14400;
    showInformationNow();
    const uint8_t decompressingRow = static_cast<uint8_t>(bar.cursorRow - 2);
    frames(1, 100);
    info.outputBytes = 100 * 2304;
    showSummary(host, host, bar, info, 0);

    // On a full screen the summary's last lines scroll it up by four rows.
    const int top = fullScreen ? decompressingRow - 4 : decompressingRow;
    EXPECT_EQ(host.screenRow(top - 2), " ESTM FRAMES: 100");
    EXPECT_EQ(host.screenRow(top - 1), "");
    EXPECT_EQ(host.screenRow(top), " ACTUAL SIZE: 230400");
    EXPECT_EQ(host.screenRow(top + 1), "      FRAMES: 100");
    EXPECT_EQ(host.screenRow(top + 2), "       RATIO: 16:1");
    EXPECT_EQ(host.screenRow(top + 3), "");
    EXPECT_EQ(host.screenRow(top + 4), " DECOMP TIME: 02:05.30");
    EXPECT_EQ(host.screenRow(top + 5), "");
    EXPECT_EQ(host.cursorRow(), top + 6);
    EXPECT_EQ(host.cursorColumn(), 0);
    // Looks at the whole screen, since scrolling may have moved a leftover cell away from the
    // bar's old row. The attribute check catches a highlight left under a blank.
    for (uint8_t r = 0; r < SCREEN_ROWS; ++r) {
        for (uint8_t c = 0; c < SCREEN_COLUMNS; ++c) {
            ASSERT_NE(host.screenCharAt(r, c), 0xDB) << r << "," << int{c};
            ASSERT_NE(host.screenCharAt(r, c), 0xB1) << r << "," << int{c};
            ASSERT_EQ(host.screenAttributeAt(r, c), 0x07) << r << "," << int{c};
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FreshOrFull, SummaryOnTheScreen, ::testing::Bool(), [](const auto& info) {
    return info.param ? "FullScreen" : "FreshScreen";
});

TEST_F(Report, ClearingTheBarWritesBothBytesOfEveryCell) {
    showInformationNow();
    frames(1, 100);
    host.cellWrites.clear();
    showSummary(host, host, bar, info, 0);
    std::vector<uint16_t> expected;
    for (unsigned cell = 0; cell < BAR_CELLS; ++cell) {
        expected.push_back(static_cast<uint16_t>(bar.firstCellOffset + 2 * cell));
        expected.push_back(static_cast<uint16_t>(bar.firstCellOffset + 2 * cell + 1));
    }
    // Compared unsorted, so the order counts as well: left to right, each character followed by
    // its attribute. Clearing the attribute too is what removes the highlight of the percentage.
    EXPECT_EQ(host.cellWrites, expected);
}

TEST_F(Report, AFailedRunLeavesTheBarAndPrintsTheMessageBelowIt) {
    showInformationNow();
    frames(1, 50);
    const std::string barBefore = host.screenRow(barRow());
    // Stands for the end of a failed run: the message is printed without showSummary, so nothing
    // clears the bar or moves the cursor from where it was parked.
    host.printText(DATA_MESSAGE);
    EXPECT_EQ(host.screenRow(barRow()), barBefore);
    EXPECT_EQ(host.screenRow(barRow() - 1), " Decompressing..");
    // From the parked cursor its two line breaks lead just below the bar.
    EXPECT_EQ(host.screenRow(barRow() + 1), "*** DATA ERROR!  Program aborted ***");
}

}  // namespace
