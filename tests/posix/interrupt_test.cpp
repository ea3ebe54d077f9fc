// The real program interrupted by SIGINT, SIGTERM or SIGHUP, or ended by
// SIGQUIT, its standard output a pipe or a pseudo-terminal, its input a
// FIFO, so that the test
// knows where the program stands when the signal comes: waiting to open
// DEMO.MP2 (before the decode run), or waiting for more input after the
// frames it was given (in the decode run). On a terminal, the echo is off
// while the program runs and back after it.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/posix/fifo_run.h"
#include "tests/support/program_runs.h"

namespace {

// What a peer tool says about DEMO.WAV in the directory.
std::string ask(const ScratchDir& dir, const std::string& command) {
    const std::string line = "cd '" + dir.path().string() + "' && " + command + " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

constexpr size_t FRAME_BYTES = 144;
constexpr size_t FRAMES = 10;

std::vector<uint8_t> tenFrames() {
    return firstFrames(fixture("noise-32k-32kbps.mp2"), FRAMES, FRAME_BYTES);
}

// Enough for DEMO.WAV to pass two 64 KiB boundaries of the file, where the
// PCM buffer has gone to it twice: 44 + 138,240 bytes.
constexpr size_t MANY_FRAMES = 60;

std::vector<uint8_t> manyFrames() {
    return firstFrames(fixture("long-32k-32kbps.mp2"), MANY_FRAMES, FRAME_BYTES);
}

// Fed to the FIFO in writes of twenty frames, each below the size a pipe
// passes whole.
void feedManyFrames(FifoRun& run) {
    const std::vector<uint8_t> frames = manyFrames();
    constexpr size_t PART = 20 * FRAME_BYTES;
    for (size_t at = 0; at < frames.size(); at += PART)
        run.feed({frames.begin() + static_cast<long>(at),
                  frames.begin() + static_cast<long>(std::min(at + PART, frames.size()))});
}

// DEMO.WAV of a whole run on these frames alone.
std::vector<uint8_t> wavOf(const std::vector<uint8_t>& stream) {
    ScratchDir reference;
    reference.write("DEMO.MP2", stream);
    EXPECT_EQ(reference.run().exitCode, 0);
    return readBinaryFile(reference / "DEMO.WAV");
}

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};
// The signals that end the program at once before the decode run.
const int ENDING_AT_ONCE[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const Screen SCREENS[] = {Screen::Pipe, Screen::Terminal};

// Interrupted while it waits for input after sixty frames: the wave file is
// finished with those frames, as a run on them alone leaves it, and sox
// and ffprobe read their 69,120 samples; there is no summary, and the
// signal ends the program.
TEST(Interrupts, DuringTheDecodeRunTheWaveFileIsFinishedWithWhatWasDecoded) {
    if (std::system("command -v sox >/dev/null && command -v ffprobe >/dev/null") != 0)
        FAIL() << "sox and ffprobe are needed (apt-get install sox ffmpeg)";
    const std::vector<uint8_t> expected = wavOf(manyFrames());
    ASSERT_EQ(expected.size(), 44 + MANY_FRAMES * 2304);
    const std::string samples = std::to_string(MANY_FRAMES * 1152);

    for (const Screen screen : SCREENS) {
        for (const int signal : INTERRUPTS) {
            SCOPED_TRACE(std::string(nameOf(screen)) + ", signal " + std::to_string(signal));
            ScratchDir dir;
            dir.write("DEMO.WAV", {'o', 'l', 'd'});
            FifoRun run(dir, screen);
            run.openInput();
            feedManyFrames(run);
            ASSERT_TRUE(run.waitUntilWaitingIn(SYS_read)) << run.output;
            if (screen == Screen::Terminal) {
                EXPECT_FALSE(run.echoes());
            }
            run.readWhileItComes();
            const std::string before = run.output;
            run.signal(signal);
            const int status = run.finish();
            // Through a pipe nothing more is printed.
            if (screen == Screen::Pipe) {
                EXPECT_EQ(run.output, before);
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << describe(status);
            if (screen == Screen::Terminal) {
                EXPECT_TRUE(run.echoes());
                // Colours back; the cursor already at the start of the line
                // below the bar.
                EXPECT_TRUE(run.output.ends_with("\x1b[1B\x1b[14D\x1b[0m\r"));
            }
            EXPECT_EQ(readBinaryFile(dir / "DEMO.WAV"), expected);
            EXPECT_EQ(ask(dir, "sox --i -s DEMO.WAV"), samples + "\n");
            EXPECT_EQ(ask(dir,
                          "ffprobe -v error -show_entries stream=duration_ts "
                          "-of default=noprint_wrappers=1 DEMO.WAV"),
                      "duration_ts=" + samples + "\n");
            EXPECT_NE(run.output.find("Decompressing.."), std::string::npos);
            EXPECT_EQ(run.output.find("ACTUAL SIZE"), std::string::npos);
        }
    }
}

// Interrupted (or quit) while it waits to open DEMO.MP2: the program ends
// by the signal at once, after the banner, and DEMO.WAV is left as it was.
TEST(Interrupts, BeforeTheDecodeRunTheyEndTheProgramAtOnce) {
    for (const Screen screen : SCREENS) {
        for (const int signal : ENDING_AT_ONCE) {
            SCOPED_TRACE(std::string(nameOf(screen)) + ", signal " + std::to_string(signal));
            ScratchDir dir;
            dir.write("DEMO.WAV", {'o', 'l', 'd'});
            FifoRun run(dir, screen);
            ASSERT_TRUE(run.waitUntilWaitingToOpen()) << run.output;
            if (screen == Screen::Terminal) {
                EXPECT_FALSE(run.echoes());
            }
            run.readWhileItComes();
            const std::string before = run.output;
            run.signal(signal);
            const int status = run.finish();
            if (screen == Screen::Pipe) {
                EXPECT_EQ(run.output, before);
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << describe(status);
            if (screen == Screen::Terminal) {
                EXPECT_TRUE(run.echoes());
            }
            EXPECT_EQ(readBinaryFile(dir / "DEMO.WAV"), (std::vector<uint8_t>{'o', 'l', 'd'}));
            EXPECT_NE(run.output.find("INFORMATION"), std::string::npos);
            EXPECT_EQ(run.output.find("INPUT NAME"), std::string::npos);
        }
    }
}

// SIGQUIT (Ctrl-\\) is not deferred to the frame's end: while the program
// waits for input after sixty frames, it ends at once by the signal, the
// terminal restored as after an interrupt. DEMO.WAV is left as far as the
// PCM buffer had gone to it: the header template and two full buffers,
// the samples after them still buffered.
TEST(Interrupts, QuitEndsTheDecodeRunAtOnceTheTerminalRestored) {
    std::vector<uint8_t> expected = wavOf(manyFrames());
    expected.resize(44 + 2 * 65536);
    std::fill_n(expected.begin() + 4, 4, 0);
    std::fill_n(expected.begin() + 40, 4, 0);
    for (const Screen screen : SCREENS) {
        SCOPED_TRACE(nameOf(screen));
        ScratchDir dir;
        FifoRun run(dir, screen);
        run.openInput();
        feedManyFrames(run);
        ASSERT_TRUE(run.waitUntilWaitingIn(SYS_read)) << run.output;
        run.readWhileItComes();
        const std::string before = run.output;
        run.signal(SIGQUIT);
        const int status = run.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << describe(status);
        if (screen == Screen::Pipe) {
            EXPECT_EQ(run.output, before);
        } else {
            EXPECT_TRUE(run.echoes());
            EXPECT_TRUE(run.output.ends_with("\x1b[1B\x1b[14D\x1b[0m\r")) << run.output;
        }
        EXPECT_EQ(readBinaryFile(dir / "DEMO.WAV"), expected);
        EXPECT_EQ(run.output.find("ACTUAL SIZE"), std::string::npos);
    }
}

// A signal that the program was started with ignored (SIGHUP under nohup)
// stays ignored: the run goes on to its end.
TEST(Interrupts, ASignalIgnoredAtTheStartStaysIgnored) {
    for (const Screen screen : SCREENS) {
        SCOPED_TRACE(nameOf(screen));
        ScratchDir dir;
        FifoRun::Options options;
        options.ignoredSignal = SIGHUP;
        FifoRun run(dir, screen, options);
        run.openInput();
        run.feed(tenFrames());
        ASSERT_TRUE(run.waitUntilWaitingIn(SYS_read)) << run.output;
        run.signal(SIGHUP);
        run.closeInput();
        const int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
        EXPECT_NE(run.output.find("ACTUAL SIZE: 23040"), std::string::npos);
        expectConsistentWav(readBinaryFile(dir / "DEMO.WAV"), FRAMES);
    }
}

}  // namespace
