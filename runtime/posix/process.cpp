#include "runtime/posix/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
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

// The signals whose handlers write to the terminal or change its settings:
// held off while the restoring sequence or the settings change, and while
// any of them is handled, so that none comes between.
sigset_t terminalSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : INTERRUPTS) sigaddset(&set, signal);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

// The program's process group, fixed once it runs (it never changes it, and
// its parent cannot after the exec): a look at the terminal's foreground
// makes one system call, tcgetpgrp.
const pid_t ownGroup = ::getpgrp();

bool inForeground() { return ::tcgetpgrp(STDOUT_FILENO) == ownGroup; }

// Safe in a signal handler. A terminal that is not the program's
// controlling one has no foreground to be out of: it is the program's.
bool terminalIsOurs() {
    const pid_t foreground = ::tcgetpgrp(STDOUT_FILENO);
    return foreground < 0 || foreground == ownGroup;
}

// Set while the program wants the echo off: from silenceTerminalEcho, on a
// terminal, until the echo is given back for good.
volatile sig_atomic_t echoKeptOff = 0;
// The terminal's settings before the echo was turned off, while it is off.
termios echoingSettings;
volatile sig_atomic_t echoSilenced = 0;

// Safe in a signal handler. Only in the foreground, where the terminal's
// settings are the program's to change: from the background, tcsetattr
// would stop it by SIGTTOU. Settings that echo nothing already are left as
// they are, with nothing to give back.
void silenceEchoInForeground() {
    if (echoKeptOff == 0 || !inForeground()) return;
    termios current;
    if (::tcgetattr(STDOUT_FILENO, &current) != 0) return;
    termios quiet = current;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    if (quiet.c_lflag == current.c_lflag) return;
    // What it echoes with now is what to give back: the settings found at
    // the start, or those the shell put back while the program was stopped.
    echoingSettings = current;
    if (::tcsetattr(STDOUT_FILENO, TCSANOW, &quiet) == 0) echoSilenced = 1;
}

// Safe in a signal handler. Only from the foreground: a program put in the
// background meanwhile would be stopped by SIGTTOU, and the shell has taken
// the terminal back with its own settings.
void giveBackEcho() {
    if (echoSilenced == 0) return;
    echoSilenced = 0;
    if (inForeground()) ::tcsetattr(STDOUT_FILENO, TCSANOW, &echoingSettings);
}

// The restoring sequence, changed only in a handler or while the signals
// are held off.
char restoringBytes[64];
size_t restoringLength = 0;

volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t noted = 0;
volatile sig_atomic_t resumes = 0;
// Set while the terminal is others': from a stop (Ctrl-Z) on, or once the
// program finds itself out of the terminal's foreground process group.
volatile sig_atomic_t away = 0;

// Safe in a signal handler, which has the terminal signals held off, as has
// any other caller. In the background nothing is to be written to the
// terminal, an interrupt's restoring sequence included; back in the
// foreground after that, the program has been resumed once more, and the
// echo goes off again.
void noteWhoHasTheTerminal() {
    if (!terminalIsOurs()) {
        away = 1;
        restoringLength = 0;
    } else if (away != 0) {
        away = 0;
        resumes = resumes + 1;
        silenceEchoInForeground();
    }
}

// Safe in a signal handler, which has the signal held off: the signal's
// default action, taken at once. Returns only when that action has not
// ended the program (a stop that has been continued); the handler is in
// place again then.
void actAsByDefault(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction handled {};
    ::sigaction(signal, &standard, &handled);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::sigprocmask(SIG_BLOCK, &only, nullptr);
    ::sigaction(signal, &handled, nullptr);
}

void (*volatile signalEndAction)() = nullptr;

// Safe in a signal handler: the terminal made usable, then the signal's own
// default action, which ends the program.
[[noreturn]] void endBySignal(int signal) {
    if (signalEndAction != nullptr) signalEndAction();
    writeAll(restoringBytes, restoringLength);
    echoKeptOff = 0;
    giveBackEcho();
    actAsByDefault(signal);
    ::_exit(128 + signal);  // not reached: the signal has ended the program
}

void onInterrupt(int signal) {
    if (deferring == 0) endBySignal(signal);
    if (noted == 0) noted = signal;
}

// SIGQUIT (Ctrl-\) is there to end a program that does not respond, so it
// is never deferred to a frame's end.
void onQuit(int signal) { endBySignal(signal); }

// Ctrl-Z: the terminal as an interrupt leaves it, the echo back, and the
// stop. Once continued, nothing the program drew is below the terminal's
// cursor any more, so there is nothing to restore until the screen is drawn
// again, which the count of resumes asks for: at once in the foreground
// (fg), only when it comes there in the background (bg). In an orphaned
// process group the system does not stop the program, and it goes on at
// once.
void onStop(int signal) {
    writeAll(restoringBytes, restoringLength);
    restoringLength = 0;
    giveBackEcho();
    away = 1;
    actAsByDefault(signal);
    noteWhoHasTheTerminal();
}

// Continued, after a stop or in the foreground after running in the
// background: the echo goes off again there, and the terminal is the
// program's again, or still others'.
void onContinue(int) {
    silenceEchoInForeground();
    noteWhoHasTheTerminal();
}

}  // namespace

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

bool sendToStandardOutput(const std::string& bytes, const std::string& restoring, int resumesSeen) {
    const sigset_t held = terminalSignals();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    if (resumesSeen != ANY_RESUMES) noteWhoHasTheTerminal();
    const bool current = resumesSeen == ANY_RESUMES || (away == 0 && resumesSeen == resumes);
    if (current) {
        writeAll(bytes.data(), bytes.size());
        restoringLength =
            restoring.size() < sizeof restoringBytes ? restoring.size() : sizeof restoringBytes;
        std::memcpy(restoringBytes, restoring.data(), restoringLength);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return current;
}

// Bash's fg of a job running in the background does not continue it, so no
// SIGCONT tells that the terminal has become the program's; while it is
// others', a look every tenth of a second at most tells instead. The coarse
// clock is read without a system call, so a report that changes nothing
// still makes none.
int timesResumed() {
    if (away == 0) return resumes;
#ifdef CLOCK_MONOTONIC_COARSE
    const clockid_t clock = CLOCK_MONOTONIC_COARSE;
#else
    const clockid_t clock = CLOCK_MONOTONIC;
#endif
    static timespec lastLook{};
    timespec now{};
    ::clock_gettime(clock, &now);
    const long long sinceLastLook =
        (now.tv_sec - lastLook.tv_sec) * 1000000000LL + (now.tv_nsec - lastLook.tv_nsec);
    if (sinceLastLook >= 100000000LL) {
        lastLook = now;
        const sigset_t held = terminalSignals();
        sigset_t previous;
        ::sigprocmask(SIG_BLOCK, &held, &previous);
        noteWhoHasTheTerminal();
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
    return resumes;
}

// TCSANOW keeps what has been typed already; a terminal in the background
// is not touched until the program is continued in the foreground.
void silenceTerminalEcho() {
    if (::isatty(STDOUT_FILENO) != 1) return;
    const sigset_t held = terminalSignals();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    echoKeptOff = 1;
    silenceEchoInForeground();
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void restoreTerminalEcho() {
    const sigset_t held = terminalSignals();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    echoKeptOff = 0;
    giveBackEcho();
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The interrupts without SA_RESTART: a read that waits for input (a pipe, a
// FIFO) is interrupted, so that a noted interrupt need not wait for more
// input. A stop and its continuing, with SA_RESTART, make no call fail.
void installSignalHandlers() {
    const struct {
        int signal;
        void (*handler)(int);
        int flags;
    } handlers[] = {
        {SIGINT, onInterrupt, 0}, {SIGTERM, onInterrupt, 0},     {SIGHUP, onInterrupt, 0},
        {SIGQUIT, onQuit, 0},     {SIGTSTP, onStop, SA_RESTART}, {SIGCONT, onContinue, SA_RESTART},
    };
    for (const auto& h : handlers) {
        struct sigaction previous {};
        if (::sigaction(h.signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = h.handler;
        action.sa_mask = terminalSignals();
        action.sa_flags = h.flags;
        ::sigaction(h.signal, &action, nullptr);
    }
}

void setSignalEndAction(void (*action)()) { signalEndAction = action; }

void deferInterrupts() { deferring = 1; }

int notedInterrupt() { return noted; }

void endProgram(int code) {
    // Held off from here: one that comes now is too late to matter.
    const sigset_t held = terminalSignals();
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    if (noted != 0) endBySignal(noted);
    echoKeptOff = 0;
    giveBackEcho();
    std::exit(code);
}

// Each open takes the lowest free descriptor, which is the closed one.
void openClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (::open("/dev/null", O_RDWR) != fd) break;
    }
}
