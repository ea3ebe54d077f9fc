// The host services: the program's only door to the operating system, the
// PC BIOS and the processor, in three roles.
//
// Portable core: only <cstdint>/<cstddef> and the language itself.
#pragma once

#include <cstdint>

#include "runtime/constants.h"

// The two 64 KiB buffers obtained at start-up: BufferPtr reaches the input
// chunk buffer and PcmBufferPtr the PCM buffer storage. A flat-memory host
// hands out ordinary pointers for both. A segmented host defines
// TRILVX_BUFFER_POINTER and two pointer types of its own, one per buffer,
// each in a segment of its own; that is why the core reaches these buffers
// only through these two types.
#ifndef TRILVX_BUFFER_POINTER
typedef uint8_t* BufferPtr;
typedef uint8_t* PcmBufferPtr;
#endif

typedef int32_t FileHandle;

struct TimeOfDay {
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
    uint8_t hundredths;
};

struct VideoMode {
    uint8_t columns;  // text columns per row
    uint8_t page;     // active display page
};

struct CursorPosition {
    uint8_t row;
    uint8_t column;
};

// The services the program needs from the operating system, the PC BIOS and
// the processor, in three roles; each user takes only the role it calls, and
// a host (HostServices) serves all three. Each reports success or failure as
// its result; none retries.

// Files: the input read in chunks, the output written, sized and closed.
class FileServices {
public:
    virtual bool openForReading(const char* name, FileHandle& handle) = 0;
    virtual bool createForWriting(const char* name, FileHandle& handle) = 0;
    // bytesRead is 0 at the end of the file.
    virtual bool readFile(FileHandle handle, BufferPtr buffer, uint16_t count,
                          uint16_t& bytesRead) = 0;
    // Succeeds only when every byte was written; a count of 0 succeeds at once.
    virtual bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) = 0;
#ifdef TRILVX_BUFFER_POINTER
    // Where the buffer types differ, the PCM buffer is written through its
    // own type; on a flat host this is the function above.
    virtual bool writeFile(FileHandle handle, PcmBufferPtr bytes, uint16_t count) = 0;
#endif
    virtual bool seekToStart(FileHandle handle) = 0;
    // Size in bytes; the file position is left unchanged.
    virtual bool fileSize(FileHandle handle, uint32_t& size) = 0;
    virtual bool closeFile(FileHandle handle) = 0;

protected:
    ~FileServices() = default;
};

// Console and screen: texts printed at the cursor, the video mode, the
// cursor, and the cells of the colour text buffer. Texts handed to printText
// end with '$', which is not printed.
class ConsoleServices {
public:
    virtual void printText(const char* text) = 0;
    virtual VideoMode getVideoMode() = 0;
    virtual CursorPosition getCursor(uint8_t page) = 0;
    virtual void setCursor(uint8_t page, uint8_t row, uint8_t column) = 0;
    // Stores a character (even offset) or attribute (odd offset) byte into the
    // colour text buffer: two bytes per cell, row-major.
    virtual void writeScreenCell(uint16_t offset, uint8_t value) = 0;
    // Said once after each failure message, which stays as it is: the cause
    // in words, where the host has a place for them beside the screen
    // (standard error on POSIX; nowhere on DOS). After the invalid-data
    // message refusal holds the header fields refused; after every other one
    // it is HEADER_VALID, and the cause is the host's own last failed call.
    virtual void explainFailure(HeaderCheck refusal) = 0;

protected:
    ~ConsoleServices() = default;
};

// The machine: the processor, the memory, the clock, the interrupts and the
// end of the program.
class MachineServices {
public:
    // Ends the program with the code; when an interrupt has been noted, by
    // that interrupt instead, as the system would have ended it.
    virtual void exitProgram(uint8_t code) = 0;
    // 0 = 8086/8088, 1 = 80286, 2 = 80386, 3 = 80486 or later.
    virtual uint8_t processorClass() = 0;
    // Claims the free memory; its size in 16-byte paragraphs (at most 65,535).
    virtual uint16_t availableParagraphs() = 0;
    // A buffer of at least byteCount bytes from the claimed memory. Costs
    // (byteCount + 17) / 16 paragraphs, one of them a header.
    virtual bool allocateBuffer(uint16_t byteCount, BufferPtr& buffer) = 0;
#ifdef TRILVX_BUFFER_POINTER
    // Where the buffer types differ, the PCM buffer is obtained through its
    // own type; on a flat host this is the function above.
    virtual bool allocateBuffer(uint16_t byteCount, PcmBufferPtr& buffer) = 0;
#endif
    virtual TimeOfDay timeOfDay() = 0;
    // The user's interrupt: Ctrl-C or Ctrl-Break on a PC; SIGINT, SIGTERM or
    // SIGHUP on POSIX. Until deferInterrupts is called, an interrupt ends the
    // program at once, as the system would. From then on it is only noted,
    // for interruptRequested to tell, and the program ends by it in
    // exitProgram. Asking costs next to nothing.
    virtual void deferInterrupts() = 0;
    virtual bool interruptRequested() = 0;

protected:
    ~MachineServices() = default;
};

// A host: all three roles.
class HostServices : public FileServices, public ConsoleServices, public MachineServices {
protected:
    ~HostServices() = default;
};
