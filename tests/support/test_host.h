// A scriptable host for the tests: files live in memory, everything printed
// and written is recorded, any call can be made to fail on cue, and the
// processor class, free memory and clock are whatever the test sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/textscreen.h"

enum class HostCall {
    PrintText,
    ExitProgram,
    ProcessorClass,
    AvailableParagraphs,
    AllocateBuffer,
    OpenForReading,
    CreateForWriting,
    ReadFile,
    WriteFile,
    SeekToStart,
    FileSize,
    CloseFile,
    TimeOfDay,
    GetVideoMode,
    GetCursor,
    SetCursor,
    WriteScreenCell,
    DeferInterrupts,
    InterruptRequested,
    ExplainFailure,
};

const char* hostCallName(HostCall call);

class TestHost : public HostServices {
public:
    TestHost();

    // --- What the host reports -------------------------------------------
    uint8_t processor = 3;
    uint16_t freeParagraphs = 65535;
    // The n-th timeOfDay call returns clock[n]; the last entry repeats.
    std::vector<TimeOfDay> clock{{12, 0, 0, 0}};
    // Most bytes one readFile delivers (the host may deliver fewer than asked).
    uint16_t readLimit = 65535;
    // Sizes that fileSize reports instead of the real one, by file name.
    std::map<std::string, uint32_t> reportedSizes;
    // A failed write stores this many of its bytes first (a short write).
    uint16_t bytesStoredByFailedWrite = 0;
    // Most bytes a written file may hold, as on a full disk: a write that
    // would take the file beyond it stores what fits and fails.
    size_t fileLimit = SIZE_MAX;
    // The interruptRequested call (counting from 1) from which on an
    // interrupt is noted; 0 for none.
    unsigned interruptFromRequest = 0;

    // --- Files --------------------------------------------------------------
    std::map<std::string, std::vector<uint8_t>> files;
    void putFile(const std::string& name, std::vector<uint8_t> bytes) {
        files[name] = std::move(bytes);
    }
    bool hasFile(const std::string& name) const { return files.count(name) != 0; }
    const std::vector<uint8_t>& file(const std::string& name) const { return files.at(name); }

    // --- Failure on cue -------------------------------------------------------
    // The occurrence-th call (counting from 1) of the given kind fails.
    void failCall(HostCall call, unsigned occurrence = 1);
    // Every call of the given kind from the occurrence-th on fails.
    void failCallsFrom(HostCall call, unsigned occurrence = 1);

    // --- What happened --------------------------------------------------------
    std::vector<HostCall> calls;
    std::string printed;  // every printed text, without its '$'
    int exitCode = -1;    // set by exitProgram
    // What each explainFailure call was given, in order.
    std::vector<HeaderCheck> explanations;
    unsigned count(HostCall call) const;
    // The calls made after the first failed one (none if nothing failed).
    std::vector<HostCall> callsAfterFailure() const;

    // --- Screen: the model of an 80 x 25 colour text screen, as the POSIX host keeps it
    static constexpr unsigned COLUMNS = SCREEN_COLUMNS;
    static constexpr unsigned ROWS = SCREEN_ROWS;
    TextScreen screen;
    uint8_t cursorRow() const { return screen.cursor().row; }
    uint8_t cursorColumn() const { return screen.cursor().column; }
    uint8_t screenCharAt(unsigned row, unsigned column) const {
        return screen.characterAt(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
    }
    uint8_t screenAttributeAt(unsigned row, unsigned column) const {
        return screen.attributeAt(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
    }
    // The characters of one row, trailing blanks dropped.
    std::string screenRow(unsigned row) const;
    // Every offset that writeScreenCell was given, in order.
    std::vector<uint16_t> cellWrites;

    // --- HostServices ------------------------------------------------------------
    void printText(const char* text) override;
    void exitProgram(uint8_t code) override;
    uint8_t processorClass() override;
    uint16_t availableParagraphs() override;
    bool allocateBuffer(uint16_t byteCount, BufferPtr& buffer) override;
    bool openForReading(const char* name, FileHandle& handle) override;
    bool createForWriting(const char* name, FileHandle& handle) override;
    bool readFile(FileHandle handle, BufferPtr buffer, uint16_t count,
                  uint16_t& bytesRead) override;
    bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) override;
    bool seekToStart(FileHandle handle) override;
    bool fileSize(FileHandle handle, uint32_t& size) override;
    bool closeFile(FileHandle handle) override;
    TimeOfDay timeOfDay() override;
    void deferInterrupts() override;
    bool interruptRequested() override;
    VideoMode getVideoMode() override;
    CursorPosition getCursor(uint8_t page) override;
    void setCursor(uint8_t page, uint8_t row, uint8_t column) override;
    void writeScreenCell(uint16_t offset, uint8_t value) override;
    void explainFailure(HeaderCheck refusal) override;

private:
    struct OpenFile {
        std::string name;
        size_t position = 0;
        bool writable = false;
    };
    // Records the call and tells whether it is to fail.
    bool called(HostCall call);

    std::map<HostCall, std::vector<unsigned>> failOccurrences_;
    std::map<HostCall, unsigned> failFrom_;
    std::map<HostCall, unsigned> seen_;
    long firstFailedCall_ = -1;
    std::map<FileHandle, OpenFile> open_;
    FileHandle nextHandle_ = 5;
    uint32_t claimedParagraphs_ = 0;
    std::vector<std::vector<uint8_t>> buffers_;
    size_t clockReads_ = 0;
};

// The bytes of a file, read from disk (for fixtures).
std::vector<uint8_t> readBinaryFile(const std::string& path);
