// What the real program writes to standard output: byte for byte when it is
// a file or a pipe, and the terminal mirror's sequences only on a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/support/program_runs.h"

namespace fs = std::filesystem;

namespace {

std::string withoutTerminator(const char* text) {
    return std::string(text, std::strchr(text, '$'));
}

struct ProgramRun {
    std::string output;
    int exitCode = -1;
};

// The program with its standard output on a pipe.
ProgramRun runThroughAPipe(const ScratchDir& dir, const std::string& environment = "") {
    const std::string command = "cd '" + dir.path().string() + "' && " + environment + " '" +
                                TRILVX_BINARY_DIR "/trilvx' </dev/null";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The program with its standard output on a pseudo-terminal, in the given
// environment.
ProgramRun runOnATerminal(const ScratchDir& dir, std::vector<std::string> environment) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        std::vector<char*> env;
        for (auto& e : environment) env.push_back(e.data());
        env.push_back(nullptr);
        const char* program = TRILVX_BINARY_DIR "/trilvx";
        ::execle(program, program, static_cast<char*>(nullptr), env.data());
        ::_exit(127);
    }
    ProgramRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has closed the terminal
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string TRAILER = std::string(12, ' ') + "\r\n";

// The banner and the information block the program prints for an input.
std::string expectedStart(const std::vector<uint8_t>& input) {
    StreamInfo info{};
    EXPECT_EQ(checkHeader(info, input.data()), HEADER_VALID);
    const Estimates estimates =
        computeEstimates(static_cast<uint32_t>(input.size()), info.bitrateIndex);
    const bool kbps48 = info.bitrateIndex == 2;
    const std::string shade(9, '\xB1');
    return utf8(withoutTerminator(BANNER_TEXT)) + "  INPUT NAME: DEMO.MP2\r\n" +
           "    BIT RATE: " + (kbps48 ? "48KBS" : "32KBS") + TRAILER +
           " SAMPLE FREQ: " + (info.samplingIndex == 1 ? "48/24khz" : "32/16khz") + TRAILER +
           "  ESTM RATIO: " + (kbps48 ? "10:1" : "16:1") + TRAILER + " OUTPUT NAME: DEMO.WAV\r\n" +
           "   ESTM SIZE: " + std::to_string(estimates.estimatedSize) + TRAILER +
           " ESTM FRAMES: " + std::to_string(estimates.estimatedFrames) + TRAILER + TRAILER +
           " Decompressing..\r\n" + utf8(" " + shade + "0%" + shade + " \r\n");
}

std::string expectedSummary(uint32_t frames, uint32_t inputSize) {
    const uint64_t bytes = uint64_t{frames} * 2304;
    const uint64_t ratio = (2 * bytes + inputSize) / (2 * uint64_t{inputSize});
    return " ACTUAL SIZE: " + std::to_string(bytes) + TRAILER +
           "      FRAMES: " + std::to_string(frames) + TRAILER +
           "       RATIO: " + std::to_string(ratio) + ":1" + std::string(12, ' ') +
           "\r\n\r\n DECOMP TIME: ##:##.##" + std::string(12, ' ') + "\r\n\r\n";
}

// The decoding time depends on the machine: its digits become '#'.
std::string withTimeMasked(std::string output) {
    static const std::regex time(" DECOMP TIME: [0-9]{2}:[0-9]{2}\\.[0-9]{2} ");
    return std::regex_replace(output, time, " DECOMP TIME: ##:##.## ");
}

std::vector<uint8_t> fixture(const std::string& name) {
    return readBinaryFile(TRILVX_SOURCE_DIR "/tests/fixtures/" + name);
}

TEST(ProgramOutput, ToAPipeIsTheBannerTheInformationAndTheSummaryByteForByte) {
    struct Case {
        std::string what;
        std::vector<uint8_t> input;
        uint32_t frames;
    };
    std::vector<uint8_t> cutShort = fixture("noise-32k-32kbps.mp2");
    cutShort.resize(6000);  // the 42nd frame begins at 5,904
    const std::vector<Case> cases = {
        {"32 kHz, 32 kbit/s", fixture("tones-32k-32kbps.mp2"), 49},
        {"32 kHz, 48 kbit/s", fixture("tones-32k-48kbps.mp2"), 49},
        {"48 kHz, 32 kbit/s", fixture("speech-48k-32kbps.mp2"), 63},
        {"48 kHz, 48 kbit/s", fixture("speech-48k-48kbps.mp2"), 63},
        {"one frame estimated as none", fixture("one-frame-32k-48kbps.mp2"), 1},
        {"a header alone", {0xFF, 0xFD, 0x18, 0xC0}, 1},
        {"a stream cut short", cutShort, 42},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.write("DEMO.MP2", c.input);
        const ProgramRun run = runThroughAPipe(dir);
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_EQ(withTimeMasked(run.output),
                  expectedStart(c.input) +
                      expectedSummary(c.frames, static_cast<uint32_t>(c.input.size())))
            << c.what;
        EXPECT_EQ(fs::file_size(dir.path() / "DEMO.WAV"), 44 + uint64_t{c.frames} * 2304) << c.what;
    }
}

TEST(ProgramOutput, ToAPipeHasNoEscapeWhateverTheTerminalType) {
    ScratchDir dir;
    dir.write("DEMO.MP2", fixture("long-32k-32kbps.mp2"));
    for (const char* environment :
         {"", "TERM=xterm-256color", "TERM=xterm NO_COLOR=", "TERM=dumb"}) {
        const ProgramRun run = runThroughAPipe(dir, environment);
        EXPECT_EQ(run.exitCode, 0) << environment;
        EXPECT_NE(run.output.find("DECOMP TIME"), std::string::npos) << environment;
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << environment;
    }
}

// On a terminal the bar is drawn with cursor moves and the highlight in
// colour; NO_COLOR leaves the colour out and TERM=dumb every sequence.
TEST(ProgramOutput, OnATerminalTheMirrorFollowsTermAndNoColor) {
    ScratchDir dir;
    dir.write("DEMO.MP2", fixture("long-32k-32kbps.mp2"));
    const std::string highlight = "\x1b[30;47m";
    // The percentage drawn from the line below the bar, where the cursor waits.
    const std::string moveUp = "\x1b[1A\x1b[10C";

    const ProgramRun colour = runOnATerminal(dir, {"TERM=xterm"});
    EXPECT_EQ(colour.exitCode, 0);
    EXPECT_NE(colour.output.find(moveUp), std::string::npos);
    EXPECT_NE(colour.output.find(highlight), std::string::npos);
    EXPECT_NE(colour.output.find(" DECOMP TIME: "), std::string::npos);

    const ProgramRun monochrome = runOnATerminal(dir, {"TERM=xterm", "NO_COLOR=1"});
    EXPECT_EQ(monochrome.exitCode, 0);
    EXPECT_NE(monochrome.output.find(moveUp), std::string::npos);
    EXPECT_EQ(std::regex_search(monochrome.output, std::regex("\x1b\\[[0-9;]*m")), false);

    const ProgramRun dumb = runOnATerminal(dir, {"TERM=dumb"});
    EXPECT_EQ(dumb.exitCode, 0);
    EXPECT_EQ(dumb.output.find('\x1b'), std::string::npos);
    EXPECT_NE(dumb.output.find(" DECOMP TIME: "), std::string::npos);
}

// The program on a pseudo-terminal reading its input from a FIFO, so the
// test decides when the input runs dry and the program waits mid-stream.
class InterruptedRun {
public:
    explicit InterruptedRun(const ScratchDir& dir) {
        const fs::path fifo = dir.path() / "DEMO.MP2";
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            char term[] = "TERM=xterm";
            char* env[] = {term, nullptr};
            const char* program = TRILVX_BINARY_DIR "/trilvx";
            ::execle(program, program, static_cast<char*>(nullptr), env);
            ::_exit(127);
        }
        input_ = ::open(fifo.c_str(), O_WRONLY);  // waits for the program to open it
    }
    ~InterruptedRun() {
        if (input_ >= 0) ::close(input_);
        if (master_ >= 0) ::close(master_);
    }

    // One write, below the size a pipe passes whole.
    void feed(const std::vector<uint8_t>& bytes) {
        ASSERT_LT(bytes.size(), 4096u);
        ASSERT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads the terminal until the text has appeared; false if the program
    // went quiet for 30 seconds first.
    bool readUntil(const std::string& text) {
        while (output.find(text) == std::string::npos) {
            if (!readSome(30000)) return false;
        }
        return true;
    }
    // Reads until the program has closed the terminal; its wait status.
    int finish() {
        while (readSome(30000)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return status;
    }
    void signal(int number) { ::kill(pid_, number); }

    std::string output;

private:
    bool readSome(int milliseconds) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int input_ = -1;
};

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// Interrupted while it waits for input, with the bar drawn (full from the
// first frame, since an input of unknown size has an estimate of 0 frames):
// the terminal gets its own colours back, the cursor stays at the start of
// the line below the bar, where it waits during the run, and the signal
// still ends the program.
TEST(ProgramOutput, AnInterruptedRunLeavesTheTerminalUsable) {
    std::vector<uint8_t> stream = fixture("noise-32k-32kbps.mp2");
    stream.resize(10 * 144);
    for (int signal : {SIGINT, SIGTERM}) {
        ScratchDir dir;
        InterruptedRun run(dir);
        run.feed(stream);
        // The last cell drawn: the "%" of 100% highlighted, then back to the
        // line below the bar.
        ASSERT_TRUE(run.readUntil("\x1b[30;47m%\x1b[0m\x1b[1B\x1b[14D")) << run.output;
        const size_t drawn = run.output.size();
        run.signal(signal);
        const int status = run.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(withoutCarriageReturns(run.output.substr(drawn)), "\x1b[0m") << signal;
    }
}

}  // namespace
