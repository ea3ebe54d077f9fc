// The real program on a pseudo-terminal, disturbed as a user disturbs it:
// keys typed while it runs, the terminal made shorter, taller and narrower.
// What it sends is played into the test's terminal emulator, resized along
// with the pseudo-terminal; the screen it leaves must be the one a run left
// alone leaves. The program is stopped while the test types and resizes, so
// that nothing is on its way to the terminal then.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/posix/fifo_run.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/program_runs.h"

namespace {

constexpr size_t FRAME_BYTES = 144;

// The emulated terminal's rows, the decoding time's digits masked.
std::vector<std::string> rowsOf(const FakeTerminal& terminal) {
    static const std::regex time(" DECOMP TIME: [0-9]{2}:[0-9]{2}\\.[0-9]{2}");
    std::vector<std::string> rows = terminal.transcript();
    for (std::string& row : rows) row = std::regex_replace(row, time, " DECOMP TIME: ##:##.##");
    return rows;
}

// A run on an emulated terminal of 80 x 25, fed what the program has sent
// so far before each resize.
class WatchedRun {
public:
    WatchedRun(const ScratchDir& dir, const FifoRun::Options& options)
        : run(dir, Screen::Terminal, options), terminal(80, 25, 0, true) {}

    void resize(int columns, int rows) {
        show();
        run.resize(columns, rows);
        terminal.resize(columns, rows);
    }
    int end() {
        const int status = run.finish();
        show();
        return status;
    }

    // Feeds the terminal what the program has sent so far.
    void show() {
        terminal.feed(run.output.substr(shown_));
        shown_ = run.output.size();
    }

    FifoRun run;
    FakeTerminal terminal;

private:
    size_t shown_ = 0;
};

// A long stream, long enough for the test to stop the program several
// times while it decodes, however busy the machine: the bundled noise
// stream over and over, 100,000 frames. Its 230 MB of output go to
// /dev/null.
std::vector<uint8_t> longStream() {
    const std::vector<uint8_t> stream = fixture("noise-32k-32kbps.mp2");
    std::vector<uint8_t> bytes;
    while (bytes.size() < 100000 * FRAME_BYTES)
        bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

// The program is stopped (SIGSTOP) while the bar moves; keys are typed and
// the terminal is resized meanwhile, and the bar goes on after each: the
// terminal ends as one left alone, and the line typed is there for the shell
// to read after the program. The terminal echoes nothing while the program
// runs and echoes again after it.
TEST(TerminalSession, TypingAndResizingDuringARunChangeNothingItShows) {
    FifoRun::Options aloneOptions;
    aloneOptions.fileInput = longStream();
    ScratchDir aloneDir;
    std::filesystem::create_symlink("/dev/null", aloneDir / "DEMO.WAV");
    WatchedRun alone(aloneDir, aloneOptions);
    const int aloneStatus = alone.end();
    ASSERT_TRUE(WIFEXITED(aloneStatus) && WEXITSTATUS(aloneStatus) == 0) << describe(aloneStatus);

    ScratchDir dir;
    std::filesystem::create_symlink("/dev/null", dir / "DEMO.WAV");
    FifoRun::Options options = aloneOptions;
    options.shellCommand = "\"$TRILVX\"; IFS= read -r line; printf 'typed:%s\\n' \"$line\"";
    WatchedRun disturbed(dir, options);
    FifoRun& run = disturbed.run;
    // Stopped once the bar has begun to move, and each time again as soon as
    // it has moved on: the stream lasts for a hundred moves.
    ASSERT_TRUE(run.readUntil(" Decompressing..")) << run.output;
    ASSERT_TRUE(run.readUntil("\x1b[1A")) << run.output;
    ASSERT_TRUE(run.stop()) << "the run was over before it could be stopped";
    EXPECT_FALSE(run.echoes());
    run.type("xyz");
    disturbed.resize(80, 10);
    run.resume();
    const struct {
        const char* keys;
        int columns, rows;
    } steps[] = {{"", 40, 25}, {"\r", 80, 6}, {"", 80, 40}, {"", 80, 3}, {"", 60, 25}};
    for (const auto& step : steps) {
        ASSERT_TRUE(run.readUntilSize(run.output.size() + 1)) << "the bar no longer moves";
        ASSERT_TRUE(run.stop()) << "the run was over before it could be stopped: "
                                << run.output.substr(run.output.size() - 300);
        run.type(step.keys);
        disturbed.resize(step.columns, step.rows);
        run.resume();
    }
    disturbed.resize(80, 25);
    const int status = disturbed.end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
    EXPECT_TRUE(run.echoes());

    std::vector<std::string> expected = rowsOf(alone.terminal);
    ASSERT_GE(expected.size(), 25u);
    EXPECT_EQ(
        expected[expected.size() - 5],
        " ACTUAL SIZE: " + std::to_string(aloneOptions.fileInput.size() / FRAME_BYTES * 2304));
    expected.push_back("");
    expected.push_back("typed:xyz");
    EXPECT_EQ(rowsOf(disturbed.terminal), expected);
}

// A bar line as it may stand when the program stops: 20 cells of full
// blocks, shades and the percentage between the blanks of columns 0 and 21.
bool isBar(const std::string& row) {
    static const std::regex bar("^ (?:\xE2\x96\x88|\xE2\x96\x92|[0-9%]){20}$");
    return std::regex_match(row, bar);
}

// Ctrl-Z and the shell's fg, twice, under a shell with job control. While
// stopped, the terminal echoes again, in its own colours, and the shell's
// line comes right below the bar. Continued, the echo is off again, the
// run's last two lines are drawn again below the shell's, and the run goes
// on there: the summary lands below the shell's lines, and nothing they
// hold is drawn over.
TEST(TerminalSession, CtrlZGivesTheTerminalBackAndFgGoesOnBelowTheShell) {
    FifoRun::Options aloneOptions;
    aloneOptions.fileInput = longStream();
    ScratchDir aloneDir;
    std::filesystem::create_symlink("/dev/null", aloneDir / "DEMO.WAV");
    WatchedRun alone(aloneDir, aloneOptions);
    const int aloneStatus = alone.end();
    ASSERT_TRUE(WIFEXITED(aloneStatus) && WEXITSTATUS(aloneStatus) == 0) << describe(aloneStatus);
    const std::vector<std::string> aloneRows = rowsOf(alone.terminal);

    ScratchDir dir;
    std::filesystem::create_symlink("/dev/null", dir / "DEMO.WAV");
    FifoRun::Options options = aloneOptions;
    options.shellCommand =
        "set -m; \"$TRILVX\"; "
        "for round in 1 2; do printf 'shell: stopped\\n'; IFS= read -r command; fg; done";
    WatchedRun stopped(dir, options);
    FifoRun& run = stopped.run;
    ASSERT_TRUE(run.readUntil(" Decompressing..")) << run.output;
    size_t drawnAgain = 0;  // where the output of the run going on begins
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        ASSERT_TRUE(run.readUntil("\x1b[1A", drawnAgain)) << "the bar does not move";
        EXPECT_FALSE(run.echoes());
        const size_t stoppedAt = run.output.size();
        run.type("\x1a");
        ASSERT_TRUE(run.waitUntilStopped()) << "the run was over before it could be stopped";
        ASSERT_TRUE(run.readUntil("shell: stopped\r\n", stoppedAt)) << run.output.substr(stoppedAt);
        EXPECT_TRUE(run.echoes());
        stopped.show();
        const std::vector<std::string> rows = rowsOf(stopped.terminal);
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(rows[rows.size() - 3], " Decompressing..");
        EXPECT_TRUE(isBar(rows[rows.size() - 2])) << rows[rows.size() - 2];
        EXPECT_EQ(rows.back(), "shell: stopped");
        EXPECT_EQ(stopped.terminal.cursorLine(), static_cast<int>(rows.size()));
        EXPECT_EQ(stopped.terminal.column(), 0);
        EXPECT_EQ(stopped.terminal.foreground(), 0);
        EXPECT_EQ(stopped.terminal.background(), 0);

        const size_t typedAt = run.output.size();
        run.type("fg\r");
        ASSERT_TRUE(run.readUntil("\r Decompressing..", typedAt)) << run.output.substr(typedAt);
        drawnAgain = run.output.find("\r Decompressing..", typedAt);
        EXPECT_FALSE(run.echoes());
    }
    const int status = stopped.end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
    EXPECT_TRUE(run.echoes());

    // The banner and the information block, then each round's last view of
    // the run, the shell's line, the echoed fg and the shell's line for it,
    // then the summary as a run left alone ends.
    const auto summary = std::find_if(aloneRows.begin(), aloneRows.end(), [](const auto& row) {
        return row.starts_with(" ACTUAL SIZE: ");
    });
    ASSERT_NE(summary, aloneRows.end());
    const std::vector<std::string> rows = rowsOf(stopped.terminal);
    const size_t start = static_cast<size_t>(summary - aloneRows.begin());
    ASSERT_GE(rows.size(), start + 10);
    std::vector<std::string> expected(aloneRows.begin(), summary);
    for (size_t round = 0; round < 2; ++round) {
        const std::string& bar = rows[start + 5 * round + 1];
        const std::string& shellFg = rows[start + 5 * round + 4];
        EXPECT_TRUE(isBar(bar)) << bar;
        EXPECT_NE(shellFg.find("TRILVX"), std::string::npos) << shellFg;
        for (const std::string& row : {std::string(" Decompressing.."), bar,
                                       std::string("shell: stopped"), std::string("fg"), shellFg})
            expected.push_back(row);
    }
    expected.insert(expected.end(), summary, aloneRows.end());
    EXPECT_EQ(rows, expected);
}

// However a run on a terminal ends, at its end or with a message, the
// terminal echoes again after it, having echoed nothing while the program
// waited for its input. (The interrupts are in interrupt_test.cpp.)
TEST(TerminalSession, TheEchoComesBackAtTheEndAndAfterEachMessage) {
    const std::vector<uint8_t> stream = fixture("noise-32k-32kbps.mp2");
    const std::vector<uint8_t> tenFrames(stream.begin(), stream.begin() + 10 * FRAME_BYTES);
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        bool outputIsADirectory;
        int exitCode;
        const char* lastText;
    };
    const Case cases[] = {
        {"the end", tenFrames, false, 0, " DECOMP TIME: "},
        {"a stereo header", {0xFF, 0xFD, 0x18, 0x00}, false, 1, "Invalid data error!"},
        {"DEMO.WAV a directory", tenFrames, true, 1, "DATA ERROR!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.outputIsADirectory) std::filesystem::create_directory(dir / "DEMO.WAV");
        FifoRun run(dir, Screen::Terminal);
        ASSERT_TRUE(run.waitUntilWaitingToOpen()) << run.output;
        EXPECT_FALSE(run.echoes());
        run.openInput();
        run.feed(c.input);
        run.closeInput();
        const int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << describe(status);
        EXPECT_NE(run.output.find(c.lastText), std::string::npos) << run.output;
        EXPECT_TRUE(run.echoes());
    }
}

}  // namespace
