// The file services of the harnesses that drive one part of the core on its
// own: a part takes nothing but files, so it cannot reach the console or the
// machine; a harness overrides the few file calls its part makes, and every
// other one fails.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "runtime/host.h"

[[noreturn]] inline void fuzzFault(const char* fuzzer, const char* what) {
    std::fprintf(stderr, "%s: %s\n", fuzzer, what);
    std::abort();
}

class StrictHost : public FileServices {
public:
    bool openForReading(const char*, FileHandle&) override { return false; }
    bool createForWriting(const char*, FileHandle&) override { return false; }
    bool readFile(FileHandle, BufferPtr, uint16_t, uint16_t&) override { return false; }
    bool writeFile(FileHandle, const uint8_t*, uint16_t) override { return false; }
    bool seekToStart(FileHandle) override { return false; }
    bool fileSize(FileHandle, uint32_t&) override { return false; }
    bool closeFile(FileHandle) override { return true; }
};
