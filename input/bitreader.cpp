// The input file read in chunks into one buffer, and the bits of the stream
// taken from it most significant bit first.
#include "input/input.h"

// Kept out of line: it runs once a chunk, and the reads that call it stay
// short.
[[gnu::noinline]] ReadStatus refillInput(BitReader& reader) {
    // Kept for the sync search, whose 1 bit may be the last bit of the chunk
    // read over now.
    if (reader.limit != 0) reader.lastOfPrevious = reader.chunk[reader.limit - 1];
    uint16_t delivered = 0;
    if (!reader.host->readFile(reader.inputFile, reader.chunk, INPUT_CHUNK_SIZE, delivered)) {
        reader.state = READ_FAILED;
        return READ_FAILED;
    }
    reader.chunkOffset += reader.limit;
    reader.limit = delivered;
    reader.bytePos = 0;
    if (delivered == 0) reader.state = READ_END_OF_INPUT;
    return reader.state;
}

// Takes the bits a byte at a time rather than one by one; what is observed is
// the same: the next chunk is read as soon as the last bit of the current one
// has been taken, and the reader's state after the read is its status.
// Kept out of line, so that the common read below stays a short leaf function.
[[gnu::noinline]] static uint32_t readBitsByBytes(BitReader& reader, unsigned count) {
    uint32_t value = 0;
    unsigned taken = 0;
    while (taken < count && reader.state == READ_OK) {
        if (reader.bytePos >= reader.limit && refillInput(reader) != READ_OK) break;
        const unsigned available = 8u - reader.bitPos;
        const unsigned take = count - taken < available ? count - taken : available;
        const unsigned byte = reader.chunk[reader.bytePos];
        const uint32_t bits = (byte >> (available - take)) & ((1u << take) - 1u);
        value = value << take | bits;
        taken += take;
        reader.bitPos = static_cast<uint8_t>(reader.bitPos + take);
        if (reader.bitPos == 8) {
            reader.bitPos = 0;
            if (++reader.bytePos == reader.limit) refillInput(reader);
        }
    }
    if (reader.state == READ_FAILED) return 0;
    // At the end of the input the bits that were there are kept and the
    // missing ones read as zeros.
    if (taken < count) value = taken == 0 ? 0 : value << (count - taken);
    return value;
}

// Most reads lie well inside the chunk: at most 25 bits from bitPos fit in the
// four bytes from bytePos, and when a fifth byte follows them the read cannot
// take the chunk's last bit, so no refill is due. Such a read takes its bits
// from one big-endian window of those bytes, none of them at or past limit.
uint32_t readBits(BitReader& reader, unsigned count) {
    if (reader.state != READ_OK || count == 0 || count > 25 || reader.bytePos + 4u >= reader.limit)
        return readBitsByBytes(reader, count);
    const uint32_t window = bigEndianWord(reader.chunk + reader.bytePos) << reader.bitPos;
    const unsigned end = reader.bitPos + count;
    reader.bytePos = static_cast<uint16_t>(reader.bytePos + (end >> 3));
    reader.bitPos = static_cast<uint8_t>(end & 7);
    return window >> (32 - count);
}

// Taking a byte's last bit is what reads the next chunk, here as bit by bit:
// whether that bit is a zero of the run or the 1 that ends it.
static void takeBitsOfByte(BitReader& reader, unsigned bitPos) {
    if (bitPos < 8) {
        reader.bitPos = static_cast<uint8_t>(bitPos);
        return;
    }
    reader.bitPos = 0;
    if (++reader.bytePos == reader.limit) refillInput(reader);
}

// The first byte at or after from, and before limit, that is not zero; limit
// when there is none. Where the chunk is ordinary memory, eight bytes are
// looked at together, which makes a long run of zero bytes (a file padded
// or zeroed at its end) go by at the speed of memory.
static uint16_t firstNonZeroByte(BufferPtr chunk, uint16_t from, uint16_t limit) {
    unsigned at = from;
#if !defined(TRILVX_BUFFER_POINTER)
    for (; at + 8 <= limit; at += 8) {
        uint64_t eight;
        __builtin_memcpy(&eight, chunk + at, sizeof eight);
        if (eight != 0) break;
    }
#endif
    while (at < limit && chunk[at] == 0) ++at;
    return static_cast<uint16_t>(at);
}

uint32_t skipZeroBits(BitReader& reader) {
    while (reader.state == READ_OK) {
        if (reader.bytePos >= reader.limit && refillInput(reader) != READ_OK) break;
        const unsigned untaken = reader.chunk[reader.bytePos] & (0xFFu >> reader.bitPos);
        if (untaken == 0) {
            // The rest of this byte and every zero byte after it in the
            // chunk: the next chunk is read once the last of them is taken.
            reader.bitPos = 0;
            reader.bytePos = firstNonZeroByte(
                reader.chunk, static_cast<uint16_t>(reader.bytePos + 1), reader.limit);
            if (reader.bytePos == reader.limit) refillInput(reader);
            continue;
        }
        // The 1 bit's place from the top of the byte is its count of leading
        // zeros less the 24 bits above a byte.
        takeBitsOfByte(reader, static_cast<unsigned>(__builtin_clz(untaken)) - 24 + 1);
        return reader.state == READ_FAILED ? 0 : 1;
    }
    return 0;
}
