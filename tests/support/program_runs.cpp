/*
 * Runs the built binary as a child process in a temporary directory and reports what it printed
 * and how it ended. A test puts input files in the directory and calls run, which forks, arranges
 * descriptors, limits and user in the child, then drains both pipes and reaps the child in the
 * parent. Runs share only the directory, so files left by one are there for the next.
 */
#include "tests/support/program_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <stdexcept>

#include "runtime/posix/cp437.h"

namespace fs = std::filesystem;

std::string utf8(const std::string& cp437) {
    std::string out;
    for (char c : cp437) appendCp437AsUtf8(static_cast<uint8_t>(c), out);
    return out;
}

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/trilvx-faults-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // A test may have taken the permissions away; give them back first.
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (path_ / name).string());
}

ScratchDir::Result ScratchDir::run(int asUser) const {
    Options options;
    options.asUser = asUser;
    return run(options);
}

namespace {

// Everything the descriptor gives until its end.
std::string readToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        // Read gives 0 only once no process holds a write end; an error other than EINTR also ends
        // the text, keeping what came before.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace

ScratchDir::Result ScratchDir::run(const Options& options) const {
    int output[2];
    int errors[2];
    if (::pipe(output) != 0 || ::pipe(errors) != 0) throw std::runtime_error("pipe failed");
    if (options.output == Output::ClosedPipe) {
        ::close(output[0]);
        // -1 tells the child's closing loop and the parent's read to pass over this end.
        output[0] = -1;
    }
    std::vector<char*> argv{const_cast<char*>("trilvx")};
    for (const std::string& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // The test's own SIGPIPE setting must not decide the program's.
        ::signal(SIGPIPE, SIG_DFL);
        if (options.output == Output::FullDevice) {
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, STDOUT_FILENO);
        } else {
            ::dup2(output[1], STDOUT_FILENO);
        }
        ::dup2(errors[1], STDERR_FILENO);
        for (int fd : {output[0], output[1], errors[0], errors[1]})
            if (fd >= 0) ::close(fd);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        // Closed only after the dup2 calls, which would open these descriptors again.
        for (int fd : options.closed) ::close(fd);
        if (options.fileSizeLimit != 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const auto bytes = static_cast<rlim_t>(options.fileSizeLimit);
            const rlimit limit{bytes, bytes};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        }
        // The directory is entered before the user changes, because mkdtemp gives it mode 0700 and
        // another user could not enter. Exit code 125 means the setup failed, 126 that execv did.
        if (::chdir(path_.c_str()) != 0) ::_exit(125);
        // The group goes first: after setuid the process no longer has the right to change it.
        if (options.asUser >= 0 && (::setgid(static_cast<gid_t>(options.asUser)) != 0 ||
                                    ::setuid(static_cast<uid_t>(options.asUser)) != 0))
            ::_exit(125);
        ::execv(TRILVX_BINARY_DIR "/trilvx", argv.data());
        ::_exit(126);
    }
    ::close(output[1]);
    ::close(errors[1]);
    // The parent's write ends are closed by now; with one still open, readToEnd would wait
    // forever.
    Result result;
    // The program writes little to standard error, so reading its standard
    // output to the end first cannot leave it waiting.
    if (output[0] >= 0) {
        result.output = readToEnd(output[0]);
        ::close(output[0]);
    }
    result.errors = readToEnd(errors[0]);
    ::close(errors[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A run killed by a signal keeps exitCode at -1, and one that exits keeps signal at 0.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
