// Runtime services: the types every subsystem shares, the host-services
// interface (the program's only door to the operating system), and the small
// text and clock library under the console report.
//
// Portable core: only <cstdint>/<cstddef> and the language itself.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Fixed-point arithmetic
// ---------------------------------------------------------------------------

// Signed fixed-point number with 24 fraction bits: 1.0 is 2^24.
typedef int32_t Fix24;

constexpr Fix24 FIX24_ONE = 1 << 24;

// The product of two Fix24 values: the exact 64-bit product shifted right
// arithmetically by 24, so it is rounded towards minus infinity. The low 32
// bits of the shifted product are the result. Every product is rounded on its
// own; sums of products are plain 32-bit sums.
inline Fix24 fixMul(Fix24 a, Fix24 b) {
    return static_cast<Fix24>((static_cast<int64_t>(a) * b) >> 24);
}

// ---------------------------------------------------------------------------
// Status of a step, and the constants the subsystems share
// ---------------------------------------------------------------------------

typedef uint8_t RunResult;

constexpr RunResult RUN_OK = 0;
constexpr RunResult RUN_OPEN_FAILED = 1;   // input cannot be opened or sized
constexpr RunResult RUN_READ_FAILED = 2;   // a read of the input failed
constexpr RunResult RUN_BAD_HEADER = 4;    // first frame header missing or invalid
constexpr RunResult RUN_WRITE_FAILED = 5;  // output cannot be created, written or closed
constexpr RunResult RUN_INTERRUPTED = 6;   // stopped for an interrupt, the output finished

// The first frame header's check: HEADER_VALID, or the fields it refused
// (RUN_BAD_HEADER), one bit each. A header without the sync word, or not of
// MPEG-1 or not of Layer II, is refused for that alone: its other fields mean
// other things there. The driver hands the refusal to explainFailure.
typedef uint8_t HeaderCheck;

constexpr HeaderCheck HEADER_VALID = 0;
constexpr HeaderCheck HEADER_TOO_SHORT = 0x01;           // the first read gave under 4 bytes
constexpr HeaderCheck HEADER_NO_SYNC_WORD = 0x02;        // the first 12 bits are not all ones
constexpr HeaderCheck HEADER_NOT_MPEG1 = 0x04;           // ID bit 0
constexpr HeaderCheck HEADER_NOT_LAYER_II = 0x08;        // layer bits other than 1 then 0
constexpr HeaderCheck HEADER_CRC = 0x10;                 // protection bit 0: a CRC follows
constexpr HeaderCheck HEADER_BIT_RATE = 0x20;            // bit rate index other than 1 or 2
constexpr HeaderCheck HEADER_SAMPLING_FREQUENCY = 0x40;  // sampling index other than 1 or 2
constexpr HeaderCheck HEADER_NOT_SINGLE_CHANNEL = 0x80;  // stereo, joint stereo or dual channel

constexpr uint8_t EXIT_SUCCESS_CODE = 0;
constexpr uint8_t EXIT_FAILURE_CODE = 1;
// The run stopped for an interrupt. exitProgram then ends the program by the
// interrupt itself, as the system would have (a POSIX shell shows 128 plus
// the signal's number); this code is its stand-in where that is impossible.
constexpr uint8_t EXIT_INTERRUPTED_CODE = 130;

constexpr unsigned SUBBAND_LIMIT = 12;        // subbands decoded
constexpr unsigned GRANULES_PER_FRAME = 12;   // 3 samples per subband each
constexpr uint16_t INPUT_CHUNK_SIZE = 65535;  // bytes per read of the input
constexpr uint32_t PCM_BUFFER_SIZE = 65536;   // bytes of the PCM buffer
constexpr uint16_t PARAGRAPH_SIZE = 16;       // unit of the memory check

// ---------------------------------------------------------------------------
// Host services
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Text and time formatting
// ---------------------------------------------------------------------------
// Texts are bytes of code page 437 ending at their first NUL. Every operation
// works on caller-supplied positions, writes no terminator unless said, and
// cannot fail.

// Writes the decimal digits of value (no sign, no leading zeros) at out and
// returns the position after the last digit.
char* formatDecimal(uint8_t value, char* out);
char* formatDecimal(uint16_t value, char* out);
char* formatDecimal(uint32_t value, char* out);
// The summary's byte counts outgrow 32 bits on huge inputs.
char* formatDecimal(uint64_t value, char* out);

typedef uint8_t TimeFormatFlags;

constexpr TimeFormatFlags TIME_24_HOUR = 0x02;
constexpr TimeFormatFlags TIME_NO_HOURS = 0x04;
constexpr TimeFormatFlags TIME_NO_MINUTES = 0x08;
constexpr TimeFormatFlags TIME_NO_SECONDS = 0x10;
constexpr TimeFormatFlags TIME_NO_HUNDREDTHS = 0x20;
constexpr TimeFormatFlags TIME_NO_LEADING_ZERO = 0x40;

constexpr uint8_t TIME_TEXT_LIMIT = 25;

struct TimeFormatSettings {
    char timeSeparator;
    char decimalSeparator;
};

void recordStartTime(MachineServices& clock);
TimeOfDay elapsedSinceStart(MachineServices& clock);
uint32_t toHundredths(TimeOfDay time);
TimeOfDay fromHundredths(uint32_t hundredths);
TimeOfDay timeDifference(TimeOfDay later, TimeOfDay earlier);
// Writes the time text at out and returns the position after it, or out
// unchanged when the text would be longer than maxLength.
char* formatTime(TimeOfDay time, TimeFormatFlags flags, uint8_t maxLength, char* out);

size_t textLength(const char* text);
void copyText(char* destination, const char* text);
char* appendText(char* destination, const char* text);
char* copyBytes(char* destination, const char* source, size_t count);
