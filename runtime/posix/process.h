// What the program asks of its process on POSIX: a standard output that may
// go away while the program runs, and the interrupts.
#pragma once

#include <cstddef>
#include <string>

// Standard output. Once a write to it fails (the reader of a pipe has gone,
// a full device, a terminal hung up), nothing more is written to it and the
// program goes on without it; SIGPIPE, which would end the program at that
// write, is ignored from the start.
void ignoreBrokenPipes();
// Writes bytes to standard output, whole unless it has failed.
void writeStandardOutput(const char* bytes, size_t count);
bool standardOutputFailed();

// On a terminal: SIGINT and SIGTERM send the sequence last published, then
// end the program by that signal as they would have. A signal the program
// was started with ignored stays ignored.
void installInterruptHandlers();
// Writes bytes to standard output and publishes the interrupt sequence that
// holds after them, with the two signals held off meanwhile.
void sendToTerminal(const std::string& bytes, const std::string& interruptSequence);
