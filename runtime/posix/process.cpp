#include "runtime/posix/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Set by the first failed write; read by the interrupt handler too.
volatile sig_atomic_t outputFailed = 0;

// Safe in a signal handler. A standard output left non-blocking by whoever
// shares it is waited for rather than taken as failed.
void writeAll(const char* bytes, size_t count) {
    const int savedErrno = errno;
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
            break;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    errno = savedErrno;
}

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : INTERRUPTS) sigaddset(&set, signal);
    return set;
}

// The terminal's settings before the echo was turned off.
termios echoingSettings;
volatile sig_atomic_t echoSilenced = 0;

// Safe in a signal handler. Only from the foreground: a program put in the
// background meanwhile would be stopped by SIGTTOU, and the shell has taken
// the terminal back with its own settings.
void giveBackEcho() {
    if (echoSilenced == 0) return;
    echoSilenced = 0;
    if (::tcgetpgrp(STDOUT_FILENO) == ::getpgrp())
        ::tcsetattr(STDOUT_FILENO, TCSANOW, &echoingSettings);
}

// The restoring sequence, changed only while the interrupts are held off.
char restoringBytes[64];
size_t restoringLength = 0;

volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t noted = 0;

// Safe in a signal handler: the terminal made usable, then the signal's own
// default action, which ends the program.
[[noreturn]] void endBySignal(int signal) {
    writeAll(restoringBytes, restoringLength);
    giveBackEcho();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + signal);  // not reached: the signal has ended the program
}

void onInterrupt(int signal) {
    if (deferring == 0) endBySignal(signal);
    if (noted == 0) noted = signal;
}

}  // namespace

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void sendToStandardOutput(const std::string& bytes, const std::string& restoring) {
    const sigset_t held = interruptSet();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    writeAll(bytes.data(), bytes.size());
    restoringLength =
        restoring.size() < sizeof restoringBytes ? restoring.size() : sizeof restoringBytes;
    std::memcpy(restoringBytes, restoring.data(), restoringLength);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// TCSANOW keeps what has been typed already; a terminal in the background
// is not touched.
void silenceTerminalEcho() {
    if (::isatty(STDOUT_FILENO) != 1 || ::tcgetpgrp(STDOUT_FILENO) != ::getpgrp()) return;
    if (::tcgetattr(STDOUT_FILENO, &echoingSettings) != 0) return;
    termios quiet = echoingSettings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    if (quiet.c_lflag == echoingSettings.c_lflag) return;
    const sigset_t held = interruptSet();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    if (::tcsetattr(STDOUT_FILENO, TCSANOW, &quiet) == 0) echoSilenced = 1;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void restoreTerminalEcho() {
    const sigset_t held = interruptSet();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    giveBackEcho();
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// No SA_RESTART: a read that waits for input (a pipe, a FIFO) is
// interrupted, so that a noted interrupt need not wait for more input.
void installInterruptHandlers() {
    for (int signal : INTERRUPTS) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        action.sa_mask = interruptSet();
        action.sa_flags = 0;
        ::sigaction(signal, &action, nullptr);
    }
}

void deferInterrupts() { deferring = 1; }

int notedInterrupt() { return noted; }

void endProgram(int code) {
    // Held off from here: one that comes now is too late to matter.
    const sigset_t held = interruptSet();
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    if (noted != 0) endBySignal(noted);
    giveBackEcho();
    std::exit(code);
}
