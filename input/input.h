// Input stream: the input file read in chunks, MSB-first bit reading, the
// first frame header, the search for each later frame, and the stream record.
#pragma once

#include "runtime/constants.h"
#include "runtime/host.h"

// What the input knows of the stream as a whole: the file's size and the
// first header, which stands for every frame.
struct StreamInfo {
    uint32_t header;         // the first header's four bytes, big-endian
    uint32_t inputSize;      // bytes of the stream: the input file's, but a leading tag
    uint32_t headerOffset;   // input offset of the first header: a leading tag's bytes
    uint16_t bitrateIndex;   // 1: 32 kbit/s, 2: 48 kbit/s
    uint16_t samplingIndex;  // 1: 48 kHz, 2: 32 kHz
};

constexpr uint32_t SYNC_WORD = 0xFFF;

// The status of the reader, and of every value read from it.
enum ReadStatus : uint8_t {
    READ_OK,            // reading: chunks keep delivering bytes
    READ_END_OF_INPUT,  // a read of the next chunk delivered no byte (final)
    READ_FAILED,        // the host reported an error reading a chunk (final)
};

struct BitReader {
    BufferPtr chunk;         // the input chunk buffer; the current chunk at its start
    uint16_t limit;          // valid bytes in chunk
    uint16_t bytePos;        // byte holding the next bit
    uint8_t bitPos;          // next bit in that byte, 0 = most significant
    uint8_t lastOfPrevious;  // the byte before chunk[0], once a chunk was read before
    FileHandle inputFile;
    ReadStatus state;
    FileServices* host;
    uint64_t chunkOffset;  // offset in the input of chunk[0]
};

// The offset in the input of the byte that holds the next bit.
inline uint64_t inputOffset(const BitReader& reader) { return reader.chunkOffset + reader.bytePos; }

// The next count (1 to 32) bits, first bit most significant. The status of
// the read is reader.state afterwards. A read that reaches the end of the
// input returns the bits that were there with the missing ones as zeros; a
// failed read returns 0.
uint32_t readBits(BitReader& reader, unsigned count);
// readBits of one bit, repeated until it takes a 1 bit or the reader stops
// reading; returns that last value. The zero bits go a byte at a time.
uint32_t skipZeroBits(BitReader& reader);
// Reads the next chunk into the buffer from its start: called by the reads
// once the last byte of the current chunk has been taken.
ReadStatus refillInput(BitReader& reader);

// The four bytes from at as one big-endian number. They are put together
// little-endian, which the compilers make one load; on x86 the byte swap is
// then two byte rotations about a word rotation, since the 386 has no BSWAP
// (and clang would emit it for the pattern it recognizes).
inline uint32_t bigEndianWord(BufferPtr at) {
    uint32_t word =
        uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
#if defined(__i386__)
    __asm__("rolw $8, %w0\n\troll $16, %0\n\trolw $8, %w0" : "+r"(word) : : "cc");
#else
    word = word >> 24 | (word >> 8 & 0xFF00u) | (word << 8 & 0xFF0000u) | word << 24;
#endif
    return word;
}

// A run of reads whose bits are known in advance to lie well inside the chunk
// can go through a BitCursor: the position held in a register, each read
// taken from one big-endian window of the bytes from the one holding its
// first bit. Such a run takes exactly the bits, and leaves the reader exactly
// where, readBits would; it never reaches the chunk's last byte, so no refill
// falls due in it and no host call is skipped or moved.

#if !defined(TRILVX_BUFFER_POINTER) && __SIZEOF_POINTER__ == 8
// Where the chunk is ordinary memory and a 64-bit load is one instruction,
// the window is eight bytes.
constexpr unsigned CURSOR_WIDEST_READ = 57;
constexpr unsigned CURSOR_REACH_BITS = 64;  // beyond a read's first byte

struct BitCursor {
    const uint8_t* chunk;
    uint32_t position;  // bits from the start of the chunk
};

// The next count (1 to CURSOR_WIDEST_READ) bits, first bit most significant.
inline uint64_t takeBits(BitCursor& cursor, unsigned count) {
    uint64_t window;
    __builtin_memcpy(&window, cursor.chunk + (cursor.position >> 3), sizeof window);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    window = __builtin_bswap64(window);
#endif
    window <<= cursor.position & 7;
    cursor.position += count;
    return window >> (64 - count);
}
#else
// Elsewhere (32-bit processors, and a chunk in a segment of its own on DOS),
// it is four bytes: bigEndianWord.
constexpr unsigned CURSOR_WIDEST_READ = 25;
constexpr unsigned CURSOR_REACH_BITS = 32;

struct BitCursor {
    BufferPtr chunk;
    uint32_t position;  // bits from the start of the chunk
};

// The next count (1 to CURSOR_WIDEST_READ) bits, first bit most significant.
inline uint32_t takeBits(BitCursor& cursor, unsigned count) {
    const uint32_t window = bigEndianWord(cursor.chunk + (cursor.position >> 3))
                            << (cursor.position & 7);
    cursor.position += count;
    return window >> (32 - count);
}
#endif

// Opens a cursor at the reader's position for a run of bitCount bits, if the
// reader is reading and the run, with the bytes its last read may reach,
// ends before the chunk does. Otherwise the run must use readBits.
inline bool openCursor(const BitReader& reader, uint32_t bitCount, BitCursor& cursor) {
    const uint32_t position = uint32_t{reader.bytePos} * 8 + reader.bitPos;
    if (reader.state != READ_OK ||
        position + bitCount + CURSOR_REACH_BITS > uint32_t{reader.limit} * 8)
        return false;
    cursor = {reader.chunk, position};
    return true;
}

// Leaves the reader where the cursor's reads ended.
inline void closeCursor(BitReader& reader, const BitCursor& cursor) {
    reader.bytePos = static_cast<uint16_t>(cursor.position >> 3);
    reader.bitPos = static_cast<uint8_t>(cursor.position & 7);
}

// The two sources a run of reads can take its bits from, with one interface:
// take(count) returns the next count bits and failed() tells whether the read
// failed. ReaderBits reads each through readBits, with its refills and its
// end-of-input rule; CursorBits through a cursor that the run's bits are
// known to lie inside. Both take the same bits; only
// the reader can fail. jointBits is the widest read each takes at once.
struct ReaderBits {
    static constexpr unsigned jointBits = 24;
    BitReader& reader;

    uint32_t take(unsigned count) { return readBits(reader, count); }
    bool failed() const { return reader.state == READ_FAILED; }
};

struct CursorBits {
    static constexpr unsigned jointBits = CURSOR_WIDEST_READ;
    BitCursor cursor;

    auto take(unsigned count) { return takeBits(cursor, count); }
    static constexpr bool failed() { return false; }
};

// A run of reads of at most mostBits bits, read(bits) taking them from either
// source and returning false at a failed read: through a cursor when they all
// lie well inside the chunk, else read by read. RUN_READ_FAILED when a read
// failed.
template <class Read>
RunResult readRun(BitReader& reader, uint32_t mostBits, Read read) {
    CursorBits bits;
    if (openCursor(reader, mostBits, bits.cursor)) {
        read(bits);
        closeCursor(reader, bits.cursor);
        return RUN_OK;
    }
    ReaderBits each{reader};
    return read(each) ? RUN_OK : RUN_READ_FAILED;
}

// Opens the input, takes its size, reads the first chunk and checks the first
// header, reading on until it has its four bytes or the input ends. The
// header begins the input, or follows a leading ID3v2 tag, which is passed
// over and not counted in inputSize. On success the reader stands just after
// that header, on the first frame's audio data. RUN_OPEN_FAILED,
// RUN_READ_FAILED or RUN_BAD_HEADER on failure. Where refusal is given, it
// gets the first header's check once the first chunk is read: HEADER_VALID,
// or why RUN_BAD_HEADER.
RunResult openInput(FileServices& host, BitReader& reader, StreamInfo& info, const char* name,
                    BufferPtr chunk, HeaderCheck* refusal = nullptr);
// Judges the first four bytes of the input: HEADER_VALID, with the fields
// kept, or the fields refused.
HeaderCheck checkHeader(StreamInfo& info, const uint8_t* bytes);

// Subbands used by 48 kHz streams at 32 and 48 kbit/s: the eight lowest; the
// others carry nothing.
constexpr uint8_t SUBBAND_LIMIT_48K = 8;

// The subbands the stream carries: SUBBAND_LIMIT, or SUBBAND_LIMIT_48K for a
// 48 kHz stream.
inline uint8_t subbandsOf(const StreamInfo& info) {
    return info.samplingIndex == 1 ? SUBBAND_LIMIT_48K : SUBBAND_LIMIT;
}

// The stream's samples per second: 48,000 or 32,000.
inline uint32_t samplesPerSecondOf(const StreamInfo& info) {
    return info.samplingIndex == 1 ? 48000 : 32000;
}

enum FrameSearch : uint8_t {
    FRAME_FOUND,          // the reader stands just after the next header
    FRAME_NOT_FOUND,      // the stream is over
    FRAME_SEARCH_FAILED,  // a read of the input failed
};

// A header found after damage must equal the first one in its sync word, ID,
// layer, protection bit, bit rate, sampling frequency and mode.
constexpr uint32_t HEADER_MATCH_MASK = 0xFFFFFCC0;

// What the search for the next frame keeps from one frame to the next.
struct FrameSync {
    uint32_t header;        // the first header
    uint16_t frameLength;   // bytes of every frame at the first header's rates
    uint64_t frameStart;    // input offset of the header of the frame in hand
    uint64_t bytesSkipped;  // bytes passed over to find a header after damage
};

// Bytes of a frame at the stream's rates: 144 x bit rate / sampling
// frequency, which at these rates is whole, so no frame is padded.
uint16_t frameLengthOf(const StreamInfo& info);
// The search set up for the first frame, whose header begins the input.
void openFrameSync(FrameSync& sync, const StreamInfo& info);

// Skips the zero bits after a frame's audio data. Where the first 1 bit is
// the first bit of a byte and begins a sync word, the frame begins at that
// byte and the rest of its header is skipped unchecked. Anything else is
// damage: the next frame is the first header, byte by byte from the later of
// the frame's end and the 1 bit's byte, that matches the first header under
// HEADER_MATCH_MASK, and the bytes passed over are added to bytesSkipped.
// The bytes looked at are the input's own, also the bits of the 1 bit's byte
// that the frame's audio data read.
// The end of the input ends the stream, even on a read that got its bits.
FrameSearch findNextFrame(BitReader& reader, FrameSync& sync);
