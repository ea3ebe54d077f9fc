// The host of the harnesses that drive one part of the core on its own: a
// harness overrides the few calls its part makes, and any call of the
// console or of the program's start and end is a fault of the part.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "runtime/runtime.h"

[[noreturn]] inline void fuzzFault(const char* fuzzer, const char* what) {
    std::fprintf(stderr, "%s: %s\n", fuzzer, what);
    std::abort();
}

class StrictHost : public HostServices {
public:
    explicit StrictHost(const char* fuzzer) : fuzzer_(fuzzer) {}

    void printText(const char*) override { fuzzFault(fuzzer_, "printText"); }
    void exitProgram(uint8_t) override { fuzzFault(fuzzer_, "exitProgram"); }
    uint8_t processorClass() override { return 3; }
    uint16_t availableParagraphs() override { return 0; }
    bool allocateBuffer(uint16_t, BufferPtr&) override { return false; }
    bool openForReading(const char*, FileHandle&) override { return false; }
    bool createForWriting(const char*, FileHandle&) override { return false; }
    bool readFile(FileHandle, BufferPtr, uint16_t, uint16_t&) override { return false; }
    bool writeFile(FileHandle, const uint8_t*, uint16_t) override { return false; }
    bool seekToStart(FileHandle) override { return false; }
    bool fileSize(FileHandle, uint32_t&) override { return false; }
    bool closeFile(FileHandle) override { return true; }
    TimeOfDay timeOfDay() override { return {}; }
    VideoMode getVideoMode() override { return {80, 0}; }
    CursorPosition getCursor(uint8_t) override { return {}; }
    void setCursor(uint8_t, uint8_t, uint8_t) override {}
    void writeScreenCell(uint16_t, uint8_t) override { fuzzFault(fuzzer_, "writeScreenCell"); }

private:
    const char* fuzzer_;
};
