// The input opened on its first frame header, and the search for each later
// frame.
#include "input/input.h"

// Takes the next count bytes of the input, each copied to bytes where it is
// given: the chunk buffer may lie outside ordinary memory (in a segment of
// its own on DOS). The next chunk is read when a byte is wanted past the
// current one, however short a read was, and not before, so that an input
// that ends with them is still being read. False where the input ends or a
// read fails first; the reader's state says which.
[[gnu::noinline]] static bool takeBytes(BitReader& reader, uint32_t count,
                                        uint8_t* bytes = nullptr) {
    for (; count != 0; --count) {
        if (reader.bytePos == reader.limit && refillInput(reader) != READ_OK) return false;
        const uint8_t byte = reader.chunk[reader.bytePos++];
        if (bytes != nullptr) *bytes++ = byte;
    }
    return true;
}

// An ID3v2 tag's header, and its footer where it has one.
constexpr unsigned TAG_HEADER_SIZE = 10;
constexpr uint8_t TAG_HAS_FOOTER = 0x10;

// The bytes of the ID3v2 tag whose header begins "ID3": a major version of 2
// to 4, a revision byte, the flags, and the size of the rest of the tag in
// four bytes of seven bits each, most significant first; the footer that
// the flags may announce follows. 0 for a header of any other form.
static uint32_t tagBytesOf(const uint8_t* tag) {
    if (tag[3] < 2 || tag[3] > 4) return 0;
    uint32_t size = 0;
    for (unsigned i = 6; i < TAG_HEADER_SIZE; ++i) {
        if (tag[i] >= 0x80) return 0;
        size = size << 7 | tag[i];
    }
    return TAG_HEADER_SIZE + size + ((tag[5] & TAG_HAS_FOOTER) != 0 ? TAG_HEADER_SIZE : 0);
}

// A wave file's names ("RIFF", "WAVE") are compared as little-endian numbers
// of their bytes: one load each, and no byte swap, which the 386 lacks.
static uint32_t littleEndianOf(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

constexpr uint32_t nameOf(const char (&name)[5]) {
    return uint32_t{uint8_t(name[0])} | uint32_t{uint8_t(name[1])} << 8 |
           uint32_t{uint8_t(name[2])} << 16 | uint32_t{uint8_t(name[3])} << 24;
}

// Judges the first header: at the start of the input, or after a leading
// ID3v2 tag, whose bytes are passed over and kept in headerOffset. The reader
// stands after the bytes taken.
static HeaderCheck checkFirstHeader(BitReader& reader, StreamInfo& info) {
    // Room for a RIFF file's first twelve bytes too.
    uint8_t bytes[12];
    if (!takeBytes(reader, 4, bytes)) return HEADER_TOO_SHORT;
    if (bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') {
        if (!takeBytes(reader, TAG_HEADER_SIZE - 4, bytes + 4)) return HEADER_ONLY_TAG;
        const uint32_t tagBytes = tagBytesOf(bytes);
        if (tagBytes == 0) return HEADER_BAD_TAG;
        if (!takeBytes(reader, tagBytes - TAG_HEADER_SIZE) || !takeBytes(reader, 4, bytes))
            return HEADER_ONLY_TAG;
        info.headerOffset = tagBytes;
    }
    const HeaderCheck check = checkHeader(info, bytes);
    // A wave file, such as one this program wrote, is named as such.
    if (check == HEADER_NO_SYNC_WORD && littleEndianOf(bytes) == nameOf("RIFF") &&
        takeBytes(reader, 8, bytes + 4) && littleEndianOf(bytes + 8) == nameOf("WAVE"))
        return HEADER_RIFF_WAVE;
    return check;
}

RunResult openInput(FileServices& host, BitReader& reader, StreamInfo& info, const char* name,
                    BufferPtr chunk, HeaderCheck* refusal) {
    reader.chunk = chunk;
    reader.host = &host;
    if (!host.openForReading(name, reader.inputFile)) return RUN_OPEN_FAILED;
    uint32_t fileBytes = 0;
    if (!host.fileSize(reader.inputFile, fileBytes)) return RUN_OPEN_FAILED;
    // The first chunk is read as every later one, from an empty one before it.
    reader.limit = 0;
    reader.chunkOffset = 0;
    reader.bytePos = 0;
    reader.bitPos = 0;
    reader.state = READ_OK;
    info.headerOffset = 0;
    if (refillInput(reader) == READ_FAILED) return RUN_READ_FAILED;
    const HeaderCheck check = checkFirstHeader(reader, info);
    if (reader.state == READ_FAILED) return RUN_READ_FAILED;
    // The figures worked out from the size are the stream's, without the tag.
    info.inputSize = fileBytes > info.headerOffset ? fileBytes - info.headerOffset : 0;
    if (refusal != nullptr) *refusal = check;
    // On success the reader stands on the first frame's audio data, which
    // follows its header at once; no sync search is made for it.
    return check == HEADER_VALID ? RUN_OK : RUN_BAD_HEADER;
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
    sync.frameStart = info.headerOffset;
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
