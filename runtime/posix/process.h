// What the program asks of its process on POSIX: a standard output that may
// go away while the program runs, a terminal that does not echo while it
// runs, and the interrupts (SIGINT, SIGTERM, SIGHUP), which end the program
// at once until they are deferred and are only noted from then on.
#pragma once

#include <cstddef>
#include <string>

// Standard output. Once a write to it fails (the reader of a pipe has gone,
// a full device, a terminal hung up), nothing more is written to it and the
// program goes on without it; SIGPIPE, which would end the program at that
// write, is ignored from the start.
void ignoreBrokenPipes();
// Writes bytes to standard output and publishes the restoring sequence that
// holds after them: what leaves the terminal usable if the program ends
// now. The interrupts are held off meanwhile, so that none comes between.
void sendToStandardOutput(const std::string& bytes, const std::string& restoring);

// The terminal on standard output, if it is one and the program runs in its
// foreground: its echo is turned off, so that keys typed during the run are
// not shown at the cursor and do not move it. They stay in the terminal's
// input, for whoever reads it next (the shell). The echo is given back as
// the program ends, however it ends.
void silenceTerminalEcho();
void restoreTerminalEcho();

// Installs the handler of the three interrupts, except those the program
// was started with ignored (as under nohup), which stay ignored. Until
// deferInterrupts, an interrupt sends the restoring sequence last published
// and ends the program by that signal.
void installInterruptHandlers();
void deferInterrupts();
// The first interrupt noted since deferInterrupts, or 0.
int notedInterrupt();
// Ends the program, the terminal's echo given back: by the interrupt noted,
// if there is one, after sending the restoring sequence; else with the
// exit code.
[[noreturn]] void endProgram(int code);
