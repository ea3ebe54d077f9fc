// The program on a POSIX system: decodes DEMO.MP2 in the current directory
// into DEMO.WAV. Without arguments it runs; --help and --version answer and
// end; anything else is refused. Neither answer touches a file.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

#include "driver/driver.h"
#include "runtime/posix/posix_host.h"
#include "runtime/posix/process.h"

namespace {

const char USAGE_TEXT[] =
    "Usage: trilvx [--help | --version]\n"
    "\n"
    "Decodes DEMO.MP2 in the current directory, an MPEG-1 Audio Layer II stream\n"
    "(single channel, 32 or 48 kbit/s, 32 or 48 kHz), into DEMO.WAV there, 16-bit\n"
    "mono PCM at the stream's own rate, showing its progress. It takes no other\n"
    "arguments and no settings. Exit status: 0 when DEMO.WAV is complete, 1 after\n"
    "a message, after which a line on standard error names the file and the cause.\n"
    "SIGINT, SIGTERM or SIGHUP while it decodes stops it after the frame in hand,\n"
    "with DEMO.WAV a complete wave file of what was decoded; the program then ends\n"
    "by that signal.\n"
    "\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "The user's document is TRILVX.DOC; the manual page is trilvx(1).\n";

const char VERSION_TEXT[] = "trilvx (TRILVX) 1.1\n";

const char USAGE_ERROR[] = "trilvx: unexpected argument; usage: trilvx [--help | --version]\n";

// Whether all of the text was written; errno tells why not (0 when a write
// wrote nothing without an error).
bool writeText(int fd, const char* text) {
    const size_t length = std::strlen(text);
    for (size_t done = 0; done < length;) {
        errno = 0;
        const ssize_t n = ::write(fd, text + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// An answer that could not be written fails, as with the GNU tools: a line
// on standard error, and exit code 1.
int answer(const char* text) {
    if (writeText(STDOUT_FILENO, text)) return EXIT_SUCCESS_CODE;
    const int error = errno;
    const std::string line = std::string("trilvx: write error") +
                             (error != 0 ? std::string(": ") + std::strerror(error) : "") + "\n";
    writeText(STDERR_FILENO, line.c_str());
    return EXIT_FAILURE_CODE;
}

// The answer to the arguments given, as an exit code. The refusal does not
// repeat the argument, which could hold anything.
int answerArguments(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return answer(USAGE_TEXT);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return answer(VERSION_TEXT);
    writeText(STDERR_FILENO, USAGE_ERROR);
    return EXIT_FAILURE_CODE;
}

}  // namespace

int main(int argc, char** argv) {
    openClosedStandardDescriptors();
    if (argc > 1) return answerArguments(argc, argv);
    // An allocation that fails ends the run as too little memory at the
    // memory check does, and nothing is thrown. The host takes the room the
    // screen needs as it starts, and allocates only a few small pieces
    // later, so in practice this happens only where the memory does not
    // suffice even for showing the banner.
    std::set_new_handler(
        [] { endForWantOfMemory(BANNER_TEXT, MEMORY_MESSAGE, EXIT_FAILURE_CODE); });
    static PosixHost host;
    static Program program;
    host.exitProgram(runProgram(host, program));
}
