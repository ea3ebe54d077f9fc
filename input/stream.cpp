// The input opened on its first frame header, the estimates of the output,
// and the search for each later frame.
#include "input/input.h"

RunResult openInput(FileServices& host, BitReader& reader, StreamInfo& info, const char* name,
                    BufferPtr chunk) {
    reader.chunk = chunk;
    reader.host = &host;
    info.inputBuffer = chunk;
    if (!host.openForReading(name, reader.inputFile)) return RUN_OPEN_FAILED;
    if (!host.fileSize(reader.inputFile, info.inputSize)) return RUN_OPEN_FAILED;
    uint16_t delivered = 0;
    if (!host.readFile(reader.inputFile, chunk, INPUT_CHUNK_SIZE, delivered))
        return RUN_READ_FAILED;
    reader.limit = delivered;
    reader.bytePos = 0;
    reader.bitPos = 0;
    reader.state = READ_OK;
    if (reader.limit < 4) return RUN_BAD_HEADER;
    // The chunk buffer may lie outside ordinary memory (in a segment of its
    // own on DOS); the header check reads a copy of the first four bytes.
    const uint8_t first[4] = {chunk[0], chunk[1], chunk[2], chunk[3]};
    if (!checkHeader(info, first)) return RUN_BAD_HEADER;
    // The first frame's audio data follows its header at once; no sync search
    // is made for it.
    reader.bytePos = 4;
    return RUN_OK;
}

// 16.66 and 10.66 in unsigned 16.16.
const uint32_t ESTIMATE_RATIOS[2] = {0x0010A8F6, 0x000AA8F6};

bool checkHeader(StreamInfo& info, const uint8_t* bytes) {
    const uint32_t h =
        uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    info.header = h;
    if ((h >> 20) != SYNC_WORD) return false;
    if (((h >> 19) & 1) != 1) return false;  // MPEG-1
    if (((h >> 17) & 3) != 2) return false;  // Layer II
    if (((h >> 16) & 1) != 1) return false;  // no CRC
    info.bitrateIndex = static_cast<uint16_t>((h >> 12) & 0xF);
    if (info.bitrateIndex != 1 && info.bitrateIndex != 2) return false;
    info.samplingIndex = static_cast<uint16_t>((h >> 10) & 3);
    if (info.samplingIndex != 1 && info.samplingIndex != 2) return false;
    info.paddingBit = static_cast<uint8_t>((h >> 9) & 1);
    info.mode = static_cast<uint8_t>((h >> 6) & 3);
    if (info.mode != 3) return false;  // single channel
    info.modeExtension = static_cast<uint8_t>((h >> 4) & 3);
    info.emphasis = static_cast<uint8_t>(h & 3);
    return true;
}

void computeEstimates(StreamInfo& info) {
    const uint64_t product = uint64_t{info.inputSize} * ESTIMATE_RATIOS[info.bitrateIndex - 1];
    const uint64_t size = product >> 16;
    // Saturates rather than wrapping on inputs of more than about 257 MB.
    info.estimatedSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    info.estimatedFrames = info.estimatedSize / FRAME_OUTPUT_BYTES;
}

// Skips the zero bits after a frame's audio data; the first 1 bit must begin
// the next sync word, and the rest of that header is skipped unchecked. End
// of input at any read ends the stream, even on a read that got its bits.
FrameSearch findNextFrame(BitReader& reader) {
    const uint32_t bit = skipZeroBits(reader);
    uint32_t sync = 0;
    if (reader.state == READ_OK) sync = bit << 11 | readBits(reader, 11);
    if (reader.state == READ_OK && sync == SYNC_WORD) readBits(reader, 20);
    if (reader.state == READ_FAILED) return FRAME_SEARCH_FAILED;
    if (reader.state == READ_END_OF_INPUT || sync != SYNC_WORD) return FRAME_NOT_FOUND;
    return FRAME_FOUND;
}
