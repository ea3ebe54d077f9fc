// The real program in the background of an interactive shell with job
// control, on a pseudo-terminal: started with &, or stopped by Ctrl-Z and
// continued by bg, and brought back by fg; under dash, whose fg always
// continues the job, and under bash, whose fg does not continue a job that
// runs. Its input is a FIFO, so that the test knows where it stands. While
// it runs in the background, the shell's lines are left as the shell
// printed them; back in the foreground it draws below them; ending in the
// background, it shows what it changed there below them, as lines, erasing
// none. The terminal's settings are the shell's own meanwhile and after.
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/posix/fifo_run.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/program_runs.h"

namespace {

constexpr size_t FRAME_BYTES = 144;

struct Shell {
    const char* name;
    const char* command;
};
const Shell SHELLS[] = {
    {"dash", "export PS1='$ '; exec sh -i"},
    {"bash", "export PS1='$ '; exec bash --norc --noprofile --noediting -i"},
};

// The bundled noise stream over and over: 420 frames, more than a test feeds.
std::vector<uint8_t> stream() {
    const std::vector<uint8_t> once = fixture("noise-32k-32kbps.mp2");
    std::vector<uint8_t> bytes;
    for (int copy = 0; copy < 10; ++copy) bytes.insert(bytes.end(), once.begin(), once.end());
    return bytes;
}

// The bar as it stands all through a run from a FIFO, which has no size to
// estimate the frames from: full, 100% highlighted in its middle.
std::string fullBar() {
    const std::string block = "\xE2\x96\x88";
    std::string bar = " ";
    for (int cell = 0; cell < 9; ++cell) bar += block;
    bar += "100%";
    for (int cell = 0; cell < 7; ++cell) bar += block;
    return bar;
}

// What the program shows on a terminal, and what the shell does there. The
// program is fed frames of the stream through its FIFO.
class Session {
public:
    Session(const ScratchDir& dir, const std::string& shellCommand)
        : run(dir, Screen::Terminal, optionsFor(shellCommand)), terminal(80, 25, 0, true) {}
    explicit Session(const ScratchDir& dir)
        : run(dir, Screen::Terminal), terminal(80, 25, 0, true) {}

    // Types a command line and waits for the shell's prompt after it.
    void enter(const std::string& line) {
        const size_t typedAt = run.output.size();
        run.type(line + "\r");
        ASSERT_TRUE(run.readUntil("\r\n$ ", typedAt)) << run.output.substr(typedAt);
    }
    // The terminal's settings as stty -g shows them to the shell.
    std::string settings() {
        const size_t typedAt = run.output.size();
        enter("stty -g");
        static const std::regex line("stty -g\r\n([0-9a-f:]+)\r\n");
        std::smatch found;
        const std::string since = run.output.substr(typedAt);
        if (!std::regex_search(since, found, line)) ADD_FAILURE() << since;
        return found[1];
    }
    // Feeds the next frames and waits until the program has taken them all
    // and waits for more.
    void feed(size_t frames) {
        for (size_t frame = 0; frame < frames; frame += 20) {
            const size_t begin = fed * FRAME_BYTES;
            const size_t count = std::min<size_t>(20, frames - frame);
            fed += count;
            run.feed({stream_.begin() + static_cast<long>(begin),
                      stream_.begin() + static_cast<long>(fed * FRAME_BYTES)});
        }
        ASSERT_TRUE(run.waitUntilWaitingIn(SYS_read)) << run.output;
    }
    // Ctrl-Z while the program waits for input in the foreground; waits for
    // the shell's prompt after it. The terminal throws away what the program
    // sent and the test has not read yet when the key comes, so the test
    // reads all that first.
    void stop() {
        run.readWhileItComes();
        const size_t stoppedAt = run.output.size();
        run.type("\x1a");
        ASSERT_TRUE(run.waitUntilStopped());
        ASSERT_TRUE(run.readUntil("$ ", stoppedAt)) << run.output.substr(stoppedAt);
    }
    // bg, and the program waiting for input again.
    void continueInTheBackground() {
        enter("bg");
        ASSERT_TRUE(run.waitUntilWaitingIn(SYS_read)) << run.output;
    }

    // The terminal's rows, the decoding time's digits masked.
    std::vector<std::string> rows() {
        terminal.feed(run.output.substr(shown_));
        shown_ = run.output.size();
        static const std::regex time(" DECOMP TIME: [0-9]{2}:[0-9]{2}\\.[0-9]{2}");
        std::vector<std::string> rows = terminal.transcript();
        for (std::string& row : rows) row = std::regex_replace(row, time, " DECOMP TIME: ##:##.##");
        return rows;
    }

    FifoRun run;
    FakeTerminal terminal;
    size_t fed = 0;  // frames

private:
    static FifoRun::Options optionsFor(const std::string& shellCommand) {
        FifoRun::Options options;
        options.shellCommand = shellCommand;
        return options;
    }
    const std::vector<uint8_t> stream_ = stream();
    size_t shown_ = 0;
};

// The rows of a run of that many frames left alone in the foreground: the
// report as it stands before the summary (the bar full), and the summary.
struct AloneRun {
    std::vector<std::string> report, summary;
};

AloneRun aloneRun(size_t frames) {
    ScratchDir dir;
    Session alone(dir);
    alone.run.openInput();
    alone.feed(frames);
    alone.run.closeInput();
    const int status = alone.run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
    const std::vector<std::string> rows = alone.rows();
    const auto summary = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
        return row.starts_with(" ACTUAL SIZE: ");
    });
    AloneRun run{{rows.begin(), summary}, {summary, rows.end()}};
    run.report.push_back(" Decompressing..");
    run.report.push_back(fullBar());
    EXPECT_EQ(run.summary.size(), 5u);
    return run;
}

// The index of the row, which must be there once.
size_t rowIndex(const std::vector<std::string>& rows, const std::string& row) {
    const auto found = std::find(rows.begin(), rows.end(), row);
    EXPECT_NE(found, rows.end()) << "no row \"" << row << "\"";
    EXPECT_EQ(std::count(rows.begin(), rows.end(), row), 1) << row;
    return static_cast<size_t>(found - rows.begin());
}

std::vector<std::string> slice(const std::vector<std::string>& rows, size_t from, size_t count) {
    from = std::min(from, rows.size());
    return {rows.begin() + static_cast<long>(from),
            rows.begin() + static_cast<long>(std::min(from + count, rows.size()))};
}

// Started with &, the program sends nothing while the shell runs a command
// and it decodes; fg draws its screen below the shell's lines, the echo off;
// stopped again, continued by bg, and ending in the background, it shows
// its summary below the shell's lines that came since, the prompt among
// them kept.
TEST(BackgroundRun, StartedWithAnAmpersandItDrawsOnlyInTheForegroundAndEndsBelowTheShell) {
    for (const Shell& shell : SHELLS) {
        SCOPED_TRACE(shell.name);
        ScratchDir dir;
        Session session(dir, shell.command);
        FifoRun& run = session.run;
        ASSERT_TRUE(run.readUntil("$ "));
        const std::string shellSettings = session.settings();

        const size_t startedAt = run.output.size();
        session.enter("\"$TRILVX\" &");
        ASSERT_TRUE(run.waitUntilWaitingToOpen()) << run.output;
        run.openInput();
        session.feed(10);
        EXPECT_EQ(session.settings(), shellSettings);
        session.enter("echo one two three four five");
        session.feed(10);
        const std::string inTheBackground = run.output.substr(startedAt);
        EXPECT_EQ(inTheBackground.find('\x1b'), std::string::npos) << inTheBackground;
        EXPECT_EQ(inTheBackground.find("TRILVAX"), std::string::npos) << inTheBackground;

        // fg: bash's does not continue a job that runs, so the program finds
        // the terminal is its own by looking, which it does now and then as
        // it decodes; frames come until it has.
        const size_t fgAt = run.output.size();
        run.type("fg\r");
        while (run.output.find(" Decompressing..", fgAt) == std::string::npos && session.fed < 300)
            session.feed(1);
        run.readWhileItComes();
        EXPECT_FALSE(run.echoes());
        session.stop();
        session.continueInTheBackground();
        session.enter("echo six seven");
        session.feed(5);
        run.closeInput();
        ASSERT_TRUE(run.waitUntilEnded()) << run.output;

        const AloneRun alone = aloneRun(session.fed);
        const std::vector<std::string> rows = session.rows();
        const size_t first = rowIndex(rows, "one two three four five");
        EXPECT_EQ(slice(rows, first - 1, 3),
                  (std::vector<std::string>{"$ echo one two three four five",
                                            "one two three four five", "$ fg"}));
        EXPECT_NE(rows.at(first + 2).find("TRILVX"), std::string::npos) << rows.at(first + 2);
        EXPECT_EQ(slice(rows, first + 3, alone.report.size()), alone.report);
        const size_t second = rowIndex(rows, "six seven");
        EXPECT_GT(second, first + 3 + alone.report.size());
        EXPECT_EQ(rows.at(second - 1), "$ echo six seven");
        EXPECT_EQ(rows.at(second + 1), "$");
        EXPECT_EQ(slice(rows, second + 2, rows.size()), alone.summary);

        EXPECT_EQ(session.settings(), shellSettings);
        run.type("exit\r");
        run.finish();
    }
}

// Stopped by Ctrl-Z and continued by bg, the program leaves the shell's
// lines alone and its settings of the terminal as they are; its summary
// comes below them whole.
TEST(BackgroundRun, ContinuedByBgItEndsWithItsSummaryBelowTheShellsLines) {
    for (const Shell& shell : SHELLS) {
        SCOPED_TRACE(shell.name);
        ScratchDir dir;
        Session session(dir, shell.command);
        FifoRun& run = session.run;
        ASSERT_TRUE(run.readUntil("$ "));
        const std::string shellSettings = session.settings();

        run.type("\"$TRILVX\"\r");
        ASSERT_TRUE(run.waitUntilWaitingToOpen()) << run.output;
        run.openInput();
        session.feed(10);
        EXPECT_FALSE(run.echoes());
        session.stop();
        session.continueInTheBackground();
        const size_t continuedAt = run.output.size();
        EXPECT_EQ(session.settings(), shellSettings);
        session.enter("echo one two three four five");
        session.feed(10);
        run.closeInput();
        ASSERT_TRUE(run.waitUntilEnded()) << run.output;
        const size_t endedAt = run.output.find(" ACTUAL SIZE: ", continuedAt);
        EXPECT_EQ(run.output.substr(continuedAt, endedAt - continuedAt).find('\x1b'),
                  std::string::npos)
            << run.output.substr(continuedAt);

        const AloneRun alone = aloneRun(session.fed);
        const std::vector<std::string> rows = session.rows();
        const size_t started = rowIndex(rows, "$ \"$TRILVX\"");
        EXPECT_EQ(slice(rows, started + 1, alone.report.size()), alone.report);
        const size_t line = rowIndex(rows, "one two three four five");
        EXPECT_GT(line, started + alone.report.size());
        EXPECT_EQ(rows.at(line - 1), "$ echo one two three four five");
        EXPECT_EQ(rows.at(line + 1), "$");
        EXPECT_EQ(slice(rows, line + 2, rows.size()), alone.summary);

        EXPECT_EQ(session.settings(), shellSettings);
        run.type("exit\r");
        run.finish();
    }
}

}  // namespace
