// The input opened on its first frame header, and the search for each later
// frame.
#include "input/input.h"

RunResult openInput(FileServices& host, BitReader& reader, StreamInfo& info, const char* name,
                    BufferPtr chunk, HeaderCheck* refusal) {
    reader.chunk = chunk;
    reader.host = &host;
    if (!host.openForReading(name, reader.inputFile)) return RUN_OPEN_FAILED;
    if (!host.fileSize(reader.inputFile, info.inputSize)) return RUN_OPEN_FAILED;
    uint16_t delivered = 0;
    if (!host.readFile(reader.inputFile, chunk, INPUT_CHUNK_SIZE, delivered))
        return RUN_READ_FAILED;
    reader.limit = delivered;
    reader.chunkOffset = 0;
    reader.bytePos = 0;
    reader.bitPos = 0;
    reader.state = READ_OK;
    HeaderCheck check = HEADER_TOO_SHORT;
    if (reader.limit >= 4) {
        // The chunk buffer may lie outside ordinary memory (in a segment of
        // its own on DOS); the header check reads a copy of the first four
        // bytes.
        const uint8_t first[4] = {chunk[0], chunk[1], chunk[2], chunk[3]};
        check = checkHeader(info, first);
    }
    if (refusal != nullptr) *refusal = check;
    if (check != HEADER_VALID) return RUN_BAD_HEADER;
    // The first frame's audio data follows its header at once; no sync search
    // is made for it.
    reader.bytePos = 4;
    return RUN_OK;
}

HeaderCheck checkHeader(StreamInfo& info, const uint8_t* bytes) {
    const uint32_t h =
        uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    info.header = h;
    if ((h >> 20) != SYNC_WORD) return HEADER_NO_SYNC_WORD;
    if (((h >> 19) & 1) != 1) return HEADER_NOT_MPEG1;
    if (((h >> 17) & 3) != 2) return HEADER_NOT_LAYER_II;
    // The rest is judged field by field, so that every field refused is named.
    HeaderCheck refused = HEADER_VALID;
    if (((h >> 16) & 1) != 1) refused |= HEADER_CRC;
    info.bitrateIndex = static_cast<uint16_t>((h >> 12) & 0xF);
    if (info.bitrateIndex != 1 && info.bitrateIndex != 2) refused |= HEADER_BIT_RATE;
    info.samplingIndex = static_cast<uint16_t>((h >> 10) & 3);
    if (info.samplingIndex != 1 && info.samplingIndex != 2) refused |= HEADER_SAMPLING_FREQUENCY;
    if (((h >> 6) & 3) != 3) refused |= HEADER_NOT_SINGLE_CHANNEL;
    return refused;
}

uint16_t frameLengthOf(const StreamInfo& info) {
    const uint16_t kilobits = info.bitrateIndex == 1 ? 32 : 48;
    const uint16_t kilohertz = info.samplingIndex == 1 ? 48 : 32;
    return static_cast<uint16_t>(144 * kilobits / kilohertz);
}

void openFrameSync(FrameSync& sync, const StreamInfo& info) {
    sync.header = info.header;
    sync.frameLength = frameLengthOf(info);
    sync.frameStart = 0;
    sync.bytesSkipped = 0;
}

// The search's end where the reader stopped reading.
static FrameSearch endOfSearch(const BitReader& reader) {
    return reader.state == READ_FAILED ? FRAME_SEARCH_FAILED : FRAME_NOT_FOUND;
}

// After damage, the reader on a byte boundary and window holding the input's
// bytes from oneByte, the byte of the 1 bit, up to it. No byte before them
// is ever needed, so the search never goes back in the input. Kept out of
// line, so that the search's common path stays short.
[[gnu::noinline]] static FrameSearch resynchronize(BitReader& reader, FrameSync& sync,
                                                   uint64_t oneByte, uint32_t window) {
    const uint64_t frameEnd = sync.frameStart + sync.frameLength;
    const uint64_t from = frameEnd > oneByte ? frameEnd : oneByte;
    // held counts the bytes from `from` on that went through the window, of
    // which the window keeps the last four.
    uint64_t held = 0;
    if (inputOffset(reader) > from) {
        held = inputOffset(reader) - from;
    } else {
        // The frame's remaining bytes, which are not counted as skipped.
        for (uint64_t rest = from - inputOffset(reader); rest != 0; --rest) {
            readBits(reader, 8);
            if (reader.state != READ_OK) return endOfSearch(reader);
        }
    }
    for (;;) {
        const uint32_t byte = readBits(reader, 8);
        if (reader.state != READ_OK) return endOfSearch(reader);
        window = window << 8 | byte;
        if (++held >= 4 && (window & HEADER_MATCH_MASK) == (sync.header & HEADER_MATCH_MASK)) break;
    }
    sync.bytesSkipped += held - 4;
    sync.frameStart = inputOffset(reader) - 4;
    return FRAME_FOUND;
}

FrameSearch findNextFrame(BitReader& reader, FrameSync& sync) {
    skipZeroBits(reader);
    if (reader.state != READ_OK) return endOfSearch(reader);
    // The reader stands just after the 1 bit. After damage the search goes on
    // from a byte boundary, the window holding the bytes from the 1 bit's to
    // the reader as the input holds them: a header may begin in the 1 bit's
    // byte, whose bits before the 1 bit are zeros that were skipped or bits
    // the frame's audio data read when it ran into the byte.
    uint64_t oneByte;
    uint32_t window;
    if (reader.bitPos == 1) {
        oneByte = inputOffset(reader);
        const uint32_t twelveBits = 1u << 11 | readBits(reader, 11);
        if (reader.state != READ_OK) return endOfSearch(reader);
        if (twelveBits == SYNC_WORD) {
            readBits(reader, 20);
            if (reader.state != READ_OK) return endOfSearch(reader);
            sync.frameStart = oneByte;
            return FRAME_FOUND;
        }
        // The twelve bits and four more are the bytes from the 1 bit's on.
        window = twelveBits << 4 | readBits(reader, 4);
    } else if (reader.bitPos == 0) {
        // The 1 bit was the last of its byte, which may have ended the chunk.
        oneByte = inputOffset(reader) - 1;
        window = reader.bytePos != 0 ? reader.chunk[reader.bytePos - 1] : reader.lastOfPrevious;
    } else {
        oneByte = inputOffset(reader);
        window = reader.chunk[reader.bytePos];
        readBits(reader, 8u - reader.bitPos);
    }
    if (reader.state != READ_OK) return endOfSearch(reader);
    return resynchronize(reader, sync, oneByte, window);
}
