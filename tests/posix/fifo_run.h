// The real program started with DEMO.MP2 a FIFO, so that a test decides
// when its input comes and knows where it stands: waiting to open DEMO.MP2,
// or waiting for more input after the bytes it was given. Its standard
// output is a pipe or a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_runs.h"

enum class Screen { Pipe, Terminal };

inline const char* nameOf(Screen screen) {
    return screen == Screen::Pipe ? "a pipe" : "a terminal";
}

// The program started in the directory, DEMO.MP2 a FIFO there; on a
// terminal of 80 x 25 unless said. With a shell command, that command runs
// instead, in sh, with the program's path in $TRILVX.
class FifoRun {
public:
    struct Options {
        int ignoredSignal = 0;  // started with this signal ignored
        std::string shellCommand;
        // DEMO.MP2 a file of these bytes instead of a FIFO, when not empty.
        std::vector<uint8_t> fileInput;
    };
    FifoRun(const ScratchDir& dir, Screen screen) : FifoRun(dir, screen, Options{}) {}
    FifoRun(const ScratchDir& dir, Screen screen, const Options& options) {
        const int ignoredSignal = options.ignoredSignal;
        const std::filesystem::path fifo = dir / "DEMO.MP2";
        if (options.fileInput.empty()) {
            EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        } else {
            dir.write("DEMO.MP2", options.fileInput);
        }
        int output[2] = {-1, -1};
        if (screen == Screen::Terminal) {
            winsize size{};
            size.ws_col = 80;
            size.ws_row = 25;
            pid_ = ::forkpty(&output_, nullptr, nullptr, &size);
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
            // No core file from SIGQUIT in the directory.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            char term[] = "TERM=xterm";
            char path[] = "PATH=/usr/bin:/bin";
            char trilvx[] = "TRILVX=" TRILVX_BINARY_DIR "/trilvx";
            char* env[] = {term, path, trilvx, nullptr};
            const char* program = TRILVX_BINARY_DIR "/trilvx";
            if (!options.shellCommand.empty()) {
                ::execle("/bin/sh", "sh", "-c", options.shellCommand.c_str(),
                         static_cast<char*>(nullptr), env);
            } else {
                ::execle(program, program, static_cast<char*>(nullptr), env);
            }
            ::_exit(127);
        }
        if (screen == Screen::Pipe) {
            ::close(output[1]);
            output_ = output[0];
        }
        fifo_ = fifo;
        shell_ = !options.shellCommand.empty();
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
    // in the given system call, not stopped, and (for a read) has taken
    // every byte fed. False after 30 seconds.
    bool waitUntilWaitingIn(long call) {
        if (call == SYS_read && input_ < 0) return false;
        for (int tries = 0; tries < 3000; ++tries) {
            readSome(10);
            int unread = 0;
            if (input_ >= 0 && ::ioctl(input_, FIONREAD, &unread) != 0) return false;
            if (unread == 0 && systemCall() == call && !isStopped(state())) return true;
        }
        return false;
    }
    // Waits, reading the program's output meanwhile, until the program has
    // taken every byte fed: the read that took the last of them has taken
    // nothing fed after. Unlike waitUntilWaitingIn, it holds under an
    // emulator, whose system calls /proc shows by the host's numbers. False
    // after 30 seconds.
    bool waitUntilTaken() {
        for (int tries = 0; tries < 3000; ++tries) {
            int unread = 0;
            if (input_ < 0 || ::ioctl(input_, FIONREAD, &unread) != 0) return false;
            if (unread == 0) return true;
            readSome(10);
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

    // Stops the program (SIGSTOP) and waits until it has stopped and all it
    // sent before has been read; resume lets it go on.
    bool stop() {
        const pid_t program = programPid();
        if (program <= 0 || ::kill(program, SIGSTOP) != 0) return false;
        return waitUntilStopped();
    }
    // Waits until the program has stopped, however it was stopped, and all
    // it sent before has been read; false after 30 seconds.
    bool waitUntilStopped() {
        const pid_t program = programPid();
        if (program <= 0) return false;
        for (int tries = 0; tries < 3000; ++tries) {
            if (isStopped(state())) {
                readWhileItComes();
                return true;
            }
            readSome(10);
        }
        return false;
    }
    // Under a shell, which may or may not have taken note of its end yet:
    // waits until the program has ended, reading its output meanwhile; false
    // after 30 seconds.
    bool waitUntilEnded() {
        for (int tries = 0; tries < 3000; ++tries) {
            const std::string now = state();
            if (now == "Z" || now.empty()) {
                readWhileItComes();
                return true;
            }
            readSome(10);
        }
        return false;
    }
    void resume() { ::kill(programPid(), SIGCONT); }
    // Reads until the program has sent at least this many bytes in all, or
    // the text (from the given place of the output on); false if it went
    // quiet for 30 seconds first.
    bool readUntilSize(size_t size) {
        while (output.size() < size) {
            if (!readSome(30000)) return false;
        }
        return true;
    }
    bool readUntil(const std::string& text, size_t from = 0) {
        while (output.find(text, from) == std::string::npos) {
            if (!readSome(30000)) return false;
        }
        return true;
    }

    // On a terminal: keys typed, the terminal resized (which sends the
    // program SIGWINCH), and whether the terminal echoes what is typed.
    void type(const std::string& keys) {
        ASSERT_EQ(::write(output_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ASSERT_EQ(::ioctl(output_, TIOCSWINSZ, &size), 0);
    }
    bool echoes() const {
        termios settings{};
        if (::tcgetattr(output_, &settings) != 0) ADD_FAILURE() << "tcgetattr";
        return (settings.c_lflag & ECHO) != 0;
    }
    // Reads what the program has sent until it has been quiet a while.
    void readWhileItComes() {
        while (readSome(100)) {
        }
    }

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
    // The program: the child, or under a shell the shell's child.
    pid_t programPid() const {
        if (!shell_) return pid_;
        const std::string self = std::to_string(pid_);
        std::ifstream in("/proc/" + self + "/task/" + self + "/children");
        pid_t child = -1;
        in >> child;
        return child;
    }

    // The program's state as /proc shows it: "S" waiting, "T" stopped, "Z"
    // ended, and so on; empty once it has gone.
    std::string state() const {
        const pid_t program = programPid();
        if (program <= 0) return "";
        std::ifstream in("/proc/" + std::to_string(program) + "/stat");
        std::string pid, name, state;
        in >> pid >> name >> state;
        return state;
    }
    static bool isStopped(const std::string& state) { return state == "T" || state == "t"; }

    // The number of the system call the program waits in, -1 if it runs.
    long systemCall() const {
        const pid_t program = programPid();
        if (program <= 0) return -1;
        std::ifstream in("/proc/" + std::to_string(program) + "/syscall");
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
    std::filesystem::path fifo_;
    bool finished_ = false;
    bool shell_ = false;
};

inline std::string describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}
