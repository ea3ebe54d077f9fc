// The real program interrupted by SIGINT, SIGTERM or SIGHUP, its standard
// output a pipe or a pseudo-terminal, its input a FIFO, so that the test
// knows where the program stands when the signal comes: waiting to open
// DEMO.MP2 (before the decode run), or waiting for more input after the
// frames it was given (in the decode run).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_runs.h"

namespace {

namespace fs = std::filesystem;

enum class Screen { Pipe, Terminal };

const char* nameOf(Screen screen) { return screen == Screen::Pipe ? "a pipe" : "a terminal"; }

// The program started in the directory, DEMO.MP2 a FIFO there.
class FifoRun {
public:
    FifoRun(const ScratchDir& dir, Screen screen, int ignoredSignal = 0) {
        const fs::path fifo = dir / "DEMO.MP2";
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int output[2] = {-1, -1};
        if (screen == Screen::Terminal) {
            pid_ = ::forkpty(&output_, nullptr, nullptr, nullptr);
        } else {
            if (::pipe(output) != 0) throw std::runtime_error("pipe failed");
            pid_ = ::fork();
        }
        if (pid_ == 0) {
            if (screen == Screen::Pipe) {
                ::dup2(output[1], STDOUT_FILENO);
                ::close(output[0]);
                ::close(output[1]);
            }
            if (ignoredSignal != 0) ::signal(ignoredSignal, SIG_IGN);
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            char term[] = "TERM=xterm";
            char* env[] = {term, nullptr};
            const char* program = TRILVX_BINARY_DIR "/trilvx";
            ::execle(program, program, static_cast<char*>(nullptr), env);
            ::_exit(127);
        }
        if (screen == Screen::Pipe) {
            ::close(output[1]);
            output_ = output[0];
        }
        fifo_ = fifo;
    }
    ~FifoRun() {
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Opens the FIFO for writing, which lets the program's open go on.
    void openInput() { input_ = ::open(fifo_.c_str(), O_WRONLY); }
    // One write, below the size a pipe passes whole.
    void feed(const std::vector<uint8_t>& bytes) {
        ASSERT_LT(bytes.size(), 4096u);
        ASSERT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeInput() {
        ::close(input_);
        input_ = -1;
    }

    // Waits, reading the program's output meanwhile, until the program waits
    // in the given system call and (for a read) has taken every byte fed.
    // False after 30 seconds.
    bool waitUntilWaitingIn(long call) {
        for (int tries = 0; tries < 3000; ++tries) {
            readSome(10);
            int unread = 0;
            if (input_ >= 0 && ::ioctl(input_, FIONREAD, &unread) != 0) return false;
            if (unread == 0 && systemCall() == call) return true;
        }
        return false;
    }
    bool waitUntilWaitingToOpen() {
#ifdef SYS_open
        for (int tries = 0; tries < 3000; ++tries) {
            readSome(10);
            if (systemCall() == SYS_openat || systemCall() == SYS_open) return true;
        }
        return false;
#else
        return waitUntilWaitingIn(SYS_openat);
#endif
    }

    void signal(int number) { ::kill(pid_, number); }

    // Reads until the program has closed its output; its wait status.
    int finish() {
        while (readSome(30000)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        finished_ = true;
        return status;
    }

    std::string output;

private:
    // The number of the system call the program waits in, -1 if it runs.
    long systemCall() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
        std::string first;
        in >> first;
        if (first.empty() || first == "running") return -1;
        return std::stol(first);
    }

    bool readSome(int milliseconds) {
        pollfd p{output_, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO from a terminal once the program has closed it
        output.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
    fs::path fifo_;
    bool finished_ = false;
};

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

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

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};
const Screen SCREENS[] = {Screen::Pipe, Screen::Terminal};

// Interrupted while it waits for input after ten frames: the wave file is
// finished with those ten frames, as a run on them alone leaves it, and
// sox and ffprobe read their 11,520 samples; there is no summary, and the
// signal ends the program.
TEST(Interrupts, DuringTheDecodeRunTheWaveFileIsFinishedWithWhatWasDecoded) {
    if (std::system("command -v sox >/dev/null && command -v ffprobe >/dev/null") != 0)
        FAIL() << "sox and ffprobe are needed (apt-get install sox ffmpeg)";
    ScratchDir reference;
    reference.write("DEMO.MP2", tenFrames());
    ASSERT_EQ(reference.run().exitCode, 0);
    const std::vector<uint8_t> expected = readBinaryFile(reference / "DEMO.WAV");
    ASSERT_EQ(expected.size(), 44 + FRAMES * 2304);

    for (const Screen screen : SCREENS) {
        for (const int signal : INTERRUPTS) {
            SCOPED_TRACE(std::string(nameOf(screen)) + ", signal " + std::to_string(signal));
            ScratchDir dir;
            dir.write("DEMO.WAV", {'o', 'l', 'd'});
            FifoRun run(dir, screen);
            run.openInput();
            run.feed(tenFrames());
            ASSERT_TRUE(run.waitUntilWaitingIn(SYS_read)) << run.output;
            run.signal(signal);
            const int status = run.finish();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << describe(status);
            EXPECT_EQ(readBinaryFile(dir / "DEMO.WAV"), expected);
            EXPECT_EQ(ask(dir, "sox --i -s DEMO.WAV"), "11520\n");
            EXPECT_EQ(ask(dir,
                          "ffprobe -v error -show_entries stream=duration_ts "
                          "-of default=noprint_wrappers=1 DEMO.WAV"),
                      "duration_ts=11520\n");
            EXPECT_NE(run.output.find("Decompressing.."), std::string::npos);
            EXPECT_EQ(run.output.find("ACTUAL SIZE"), std::string::npos);
        }
    }
}

// Interrupted while it waits to open DEMO.MP2: the program ends by the
// signal at once, after the banner, and DEMO.WAV is left as it was.
TEST(Interrupts, BeforeTheDecodeRunTheyEndTheProgramAtOnce) {
    for (const Screen screen : SCREENS) {
        for (const int signal : INTERRUPTS) {
            SCOPED_TRACE(std::string(nameOf(screen)) + ", signal " + std::to_string(signal));
            ScratchDir dir;
            dir.write("DEMO.WAV", {'o', 'l', 'd'});
            FifoRun run(dir, screen);
            ASSERT_TRUE(run.waitUntilWaitingToOpen()) << run.output;
            run.signal(signal);
            const int status = run.finish();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << describe(status);
            EXPECT_EQ(readBinaryFile(dir / "DEMO.WAV"), (std::vector<uint8_t>{'o', 'l', 'd'}));
            EXPECT_NE(run.output.find("INFORMATION"), std::string::npos);
            EXPECT_EQ(run.output.find("INPUT NAME"), std::string::npos);
        }
    }
}

// A signal that the program was started with ignored (SIGHUP under nohup)
// stays ignored: the run goes on to its end.
TEST(Interrupts, ASignalIgnoredAtTheStartStaysIgnored) {
    for (const Screen screen : SCREENS) {
        SCOPED_TRACE(nameOf(screen));
        ScratchDir dir;
        FifoRun run(dir, screen, SIGHUP);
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
