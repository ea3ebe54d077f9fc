// The host services on Linux and other POSIX systems.
#pragma once

#include <map>
#include <string>

#include <sys/stat.h>

#include "runtime/host.h"
#include "runtime/posix/failure_cause.h"
#include "runtime/posix/gathered_output.h"
#include "runtime/posix/terminal.h"
#include "runtime/textscreen.h"

class PosixHost final : public HostServices {
public:
    // Shows the screen on standard output as it finds it: mirrored on a
    // terminal, the printed texts alone anywhere else. A standard output that
    // fails is given up, and the run goes on without it. SIGINT, SIGTERM and
    // SIGHUP are the interrupts. After a stop (Ctrl-Z) the next change of
    // the screen draws anew, below what the shell printed meanwhile, what the
    // run still changes. In the background (started with &, or continued by
    // bg) nothing is drawn; back in the foreground (fg) the next change draws
    // anew below the shell's lines, as after a stop, and a run that ends in
    // the background shows the rows it changed there as lines below them.
    // Each failed call is kept, with its file and errno, for explainFailure
    // to tell on standard error. A regular file created for writing is
    // written in pieces that end on 64 KiB boundaries of the file
    // (GatheredOutput).
    PosixHost();
    PosixHost(const PosixHost&) = delete;
    PosixHost& operator=(const PosixHost&) = delete;
    ~PosixHost();

    // Files
    bool openForReading(const char* name, FileHandle& handle) override;
    bool createForWriting(const char* name, FileHandle& handle) override;
    bool readFile(FileHandle handle, BufferPtr buffer, uint16_t count,
                  uint16_t& bytesRead) override;
    bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) override;
    bool seekToStart(FileHandle handle) override;
    bool fileSize(FileHandle handle, uint32_t& size) override;
    bool closeFile(FileHandle handle) override;
    // Console and screen
    void printText(const char* text) override;
    VideoMode getVideoMode() override;
    CursorPosition getCursor(uint8_t page) override;
    void setCursor(uint8_t page, uint8_t row, uint8_t column) override;
    void writeScreenCell(uint16_t offset, uint8_t value) override;
    void explainFailure(HeaderCheck refusal) override;
    // Machine
    void exitProgram(uint8_t code) override;
    uint8_t processorClass() override;
    uint16_t availableParagraphs() override;
    bool allocateBuffer(uint16_t byteCount, BufferPtr& buffer) override;
    TimeOfDay timeOfDay() override;
    void deferInterrupts() override;
    bool interruptRequested() override;

private:
    bool sendToStandardOutput(const std::string& bytes);
    void catchUpWithStops();
    void showRowsTheTerminalMissed();
    // Keeps the call that just failed, with errno as it left it; false.
    bool failed(FailedCall call, const char* file);
    const std::string& nameOf(FileHandle handle) const;
    bool failedCreate(int fd, FailedCall call, const char* name);
    bool writeGathered(FileHandle handle);
    // Whether the file is one the host has open already: the input.
    bool isAlreadyOpen(const struct stat& file) const;

    TextScreen screen_;          // the screen the report draws into
    TerminalMirror terminal_;    // shows it on standard output
    int resumesSeen_ = 0;        // the resumes it has drawn for
    uint8_t* memory_ = nullptr;  // the claimed block
    uint32_t claimedParagraphs_ = 0;
    uint32_t usedParagraphs_ = 0;
    std::map<FileHandle, std::string> fileNames_;  // the files open
    std::string inputName_;                        // the file last opened for reading
    CallFailure lastFailure_;
    GatheredOutput output_;  // the file created for writing, where it is a regular file
};

// Ends the program for want of memory where an allocation has failed and
// the run cannot go on: the banner, unless something was printed already,
// and the message, each up to its '$', written to standard output as they
// are, without the screen (which could need memory to draw them); the cause
// on standard error; then the exit code. Allocates nothing.
[[noreturn]] void endForWantOfMemory(const char* banner, const char* message, uint8_t code);

// The flags-register test of the x86 family; 3 on other processors.
uint8_t detectProcessorClass();
