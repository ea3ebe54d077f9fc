// What the program asks of its process on POSIX: a standard output that may
// go away while the program runs, a terminal that does not echo while it
// runs, the interrupts (SIGINT, SIGTERM, SIGHUP), which end the program at
// once until they are deferred and are only noted from then on, SIGQUIT,
// which always ends it at once, and job control: on SIGTSTP (Ctrl-Z) the
// terminal is given back before the program stops, and taken again when it
// goes on in the foreground; in the background it is left to the shell.
#pragma once

#include <cstddef>
#include <string>

// Descriptors 0 to 2 that the program was started with closed are opened on
// /dev/null, so that no file it opens later takes their place and receives
// what is meant for standard output or error. Called first of all.
void openClosedStandardDescriptors();

// Standard output. Once a write to it fails (the reader of a pipe has gone,
// a full device, a terminal hung up), nothing more is written to it and the
// program goes on without it; SIGPIPE, which would end the program at that
// write, is ignored from the start.
void ignoreBrokenPipes();
// Writes bytes to standard output and publishes the restoring sequence that
// holds after them: what leaves the terminal usable if the program ends or
// stops now. The signals are held off meanwhile, so that none comes between.
// Bytes composed for the terminal as it was before the program last stopped
// are not written, and false tells so: `resumesSeen` is the count of
// timesResumed they were composed after, or ANY_RESUMES for bytes that hold
// whatever the terminal shows (text alone, where it is not a terminal, or
// lines for below whatever it shows). Nor are bytes for the terminal written
// while the program is not in its foreground process group (started with &,
// continued by bg): the terminal is the shell's then, and a move of its
// cursor would draw into the shell's lines.
constexpr int ANY_RESUMES = -1;
bool sendToStandardOutput(const std::string& bytes, const std::string& restoring, int resumesSeen);

// How often the terminal has become the program's again after others had
// it: the program stopped by SIGTSTP and went on in the foreground, or it
// came to the foreground after running in the background. Whoever had the
// terminal meanwhile (the shell) may have printed on it; the restoring
// sequence was sent before a stop, the program has sent nothing while in
// the background, and the cursor is taken to stand at the start of a line
// below all that, as the shell's fg leaves it.
int timesResumed();

// The terminal on standard output, if it is one and the program runs in its
// foreground: its echo is turned off, so that keys typed during the run are
// not shown at the cursor and do not move it. They stay in the terminal's
// input, for whoever reads it next (the shell). The echo is given back as
// the program ends, however it ends, and while it is stopped; it goes off
// again each time the program goes on (SIGCONT) in the foreground, as after
// the shell's fg.
void silenceTerminalEcho();
void restoreTerminalEcho();

// Installs the handlers of the three interrupts, SIGQUIT, SIGTSTP and
// SIGCONT, except for those the program was started with ignored (as under
// nohup), which stay ignored. Until deferInterrupts, an interrupt sends the
// restoring sequence last published and ends the program by that signal;
// SIGQUIT does so always. SIGTSTP sends it, gives the echo back and stops
// the program as the signal's default action does.
void installSignalHandlers();
// What a signal that ends the program at once does first, before the
// terminal is restored: safe in a signal handler (the output gathered for
// DEMO.WAV written out).
void setSignalEndAction(void (*action)());
void deferInterrupts();
// The first interrupt noted since deferInterrupts, or 0.
int notedInterrupt();
// Ends the program, the terminal's echo given back: by the interrupt noted,
// if there is one, after sending the restoring sequence; else with the
// exit code.
[[noreturn]] void endProgram(int code);
