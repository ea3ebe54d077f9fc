#include "runtime/posix/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace {

// Set by the first failed write; read by the interrupt handler too.
volatile sig_atomic_t outputFailed = 0;

// Safe in a signal handler. A standard output left non-blocking by whoever
// shares it is waited for rather than taken as failed.
void writeAll(const char* bytes, size_t count) {
    while (count > 0 && outputFailed == 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (n <= 0) {
            outputFailed = 1;
            return;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

}  // namespace

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void writeStandardOutput(const char* bytes, size_t count) {
    const int savedErrno = errno;
    writeAll(bytes, count);
    errno = savedErrno;
}

bool standardOutputFailed() { return outputFailed != 0; }

// --- Interrupts -------------------------------------------------------------

namespace {

// Set while the two signals are held off, read by the handler.
char interruptBytes[64];
size_t interruptLength = 0;

void onInterrupt(int signal) {
    writeStandardOutput(interruptBytes, interruptLength);
    // The handler was reset to the default on entry (SA_RESETHAND): the
    // signal ends the program once the handler returns.
    ::raise(signal);
}

void installHandler(int signal) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
}

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void installInterruptHandlers() {
    installHandler(SIGINT);
    installHandler(SIGTERM);
}

void sendToTerminal(const std::string& bytes, const std::string& interruptSequence) {
    const sigset_t held = interruptSignals();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    writeStandardOutput(bytes.data(), bytes.size());
    interruptLength = interruptSequence.size() < sizeof interruptBytes ? interruptSequence.size()
                                                                       : sizeof interruptBytes;
    std::memcpy(interruptBytes, interruptSequence.data(), interruptLength);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}
