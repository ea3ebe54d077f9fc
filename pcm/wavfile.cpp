// The wave file: a 44-byte RIFF/WAVE header before the data, written with
// both sizes 0 when the file is created and again with the sizes at the end.
#include "pcm/pcm.h"

constexpr unsigned RIFF_SIZE_AT = 4;
constexpr unsigned DATA_SIZE_AT = 40;
// The RIFF size counts everything after its own field: the rest of the header
// (36 bytes) and the data.
constexpr uint32_t RIFF_SIZE_BEYOND_DATA = WAV_HEADER_SIZE - 8;

static void putTag(uint8_t* at, const char* tag) {
    for (unsigned i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(tag[i]);
}

static void putLittleEndian16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

static void putLittleEndian32(uint8_t* at, uint32_t value) {
    putLittleEndian16(at, static_cast<uint16_t>(value));
    putLittleEndian16(at + 2, static_cast<uint16_t>(value >> 16));
}

// A size field of the header; a size beyond 32 bits is stated as 0xFFFFFFFF,
// which readers take as "to the end of the file".
static uint32_t sizeField(uint64_t size) {
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

static void fillHeaderTemplate(WavHeader& header, uint32_t samplesPerSecond) {
    uint8_t* bytes = header.bytes;
    putTag(bytes, "RIFF");
    putLittleEndian32(bytes + RIFF_SIZE_AT, 0);
    putTag(bytes + 8, "WAVE");
    putTag(bytes + 12, "fmt ");
    putLittleEndian32(bytes + 16, 16);  // format chunk size
    putLittleEndian16(bytes + 20, 1);   // PCM
    putLittleEndian16(bytes + 22, 1);   // mono
    putLittleEndian32(bytes + 24, samplesPerSecond);
    putLittleEndian32(bytes + 28, 2 * samplesPerSecond);
    putLittleEndian16(bytes + 32, 2);   // bytes per sample
    putLittleEndian16(bytes + 34, 16);  // bits per sample
    putTag(bytes + 36, "data");
    putLittleEndian32(bytes + DATA_SIZE_AT, 0);
}

static RunResult writeHeader(PcmBuffer& pcm) {
    if (!pcm.host->writeFile(pcm.outputFile, pcm.header.bytes, WAV_HEADER_SIZE)) {
        return RUN_WRITE_FAILED;
    }
    return RUN_OK;
}

RunResult createWavFile(PcmBuffer& pcm, const char* name, uint32_t samplesPerSecond) {
    if (!pcm.host->createForWriting(name, pcm.outputFile)) return RUN_WRITE_FAILED;
    return writeWavHeader(pcm, samplesPerSecond);
}

RunResult writeWavHeader(PcmBuffer& pcm, uint32_t samplesPerSecond) {
    fillHeaderTemplate(pcm.header, samplesPerSecond);
    return writeHeader(pcm);
}

RunResult finishWavFile(PcmBuffer& pcm) {
    if (!pcm.host->seekToStart(pcm.outputFile)) return RUN_WRITE_FAILED;
    const uint64_t dataBytes = pcm.bytesWritten;
    putLittleEndian32(pcm.header.bytes + DATA_SIZE_AT, sizeField(dataBytes));
    putLittleEndian32(pcm.header.bytes + RIFF_SIZE_AT,
                      sizeField(dataBytes + RIFF_SIZE_BEYOND_DATA));
    // Only the first 44 bytes are written over; the file keeps its length.
    return writeHeader(pcm);
}

RunResult closeWavFile(PcmBuffer& pcm) {
    return pcm.host->closeFile(pcm.outputFile) ? RUN_OK : RUN_WRITE_FAILED;
}
