// The PCM buffer: samples stored low byte first in one 65,536-byte buffer
// that goes to the file each time it is full.
#include "pcm/pcm.h"

constexpr uint16_t LARGEST_WRITE = 65535;

void openPcmOutput(PcmBuffer& pcm, FileServices& host, PcmBufferPtr storage) {
    pcm.storage = storage;
    pcm.host = &host;
    pcm.writeOffset = 0;
    pcm.bytesWritten = 0;
}

// Samples stored as little-endian 16-bit words. Where the buffer is ordinary
// memory and the processor little-endian, that is a copy of their bytes;
// where the host gives the buffer a word pointer of its own, its copy of
// words.
static void storeSamples(PcmBufferPtr at, const int16_t* samples, unsigned count) {
#if !defined(TRILVX_BUFFER_POINTER) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    __builtin_memcpy(at, samples, 2 * count);
#elif defined(TRILVX_PCM_WORDS) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    copyPcmWords(reinterpret_cast<PcmWordPtr>(at), samples, count);
#else
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t word = static_cast<uint16_t>(samples[i]);
        at[2 * i] = static_cast<uint8_t>(word);
        at[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
#endif
}

RunResult appendSamples(PcmBuffer& pcm, const int16_t* samples, unsigned count) {
    while (count > 0) {
        // As many as fit before the buffer's end, then the buffer written out
        // if they filled it: it is full exactly when the 16-bit offset wraps
        // back to 0.
        const uint32_t room = (PCM_BUFFER_SIZE - pcm.writeOffset) / 2;
        const unsigned n = count < room ? count : static_cast<unsigned>(room);
        storeSamples(pcm.storage + pcm.writeOffset, samples, n);
        pcm.writeOffset = static_cast<uint16_t>(pcm.writeOffset + 2 * n);
        samples += n;
        count -= n;
        if (pcm.writeOffset == 0) {
            const RunResult result = flushPcmBuffer(pcm);
            if (result != RUN_OK) return result;
        }
    }
    return RUN_OK;
}

RunResult flushPcmBuffer(PcmBuffer& pcm) {
    // One write takes at most 65,535 bytes, so the full buffer takes two.
    if (!pcm.host->writeFile(pcm.outputFile, pcm.storage, LARGEST_WRITE)) return RUN_WRITE_FAILED;
    if (!pcm.host->writeFile(pcm.outputFile, pcm.storage + LARGEST_WRITE, 1)) {
        return RUN_WRITE_FAILED;
    }
    pcm.bytesWritten += PCM_BUFFER_SIZE;
    return RUN_OK;
}

RunResult flushPcmRemainder(PcmBuffer& pcm) {
    const uint16_t count = pcm.writeOffset;
    pcm.bytesWritten += count;
    if (count == 0) return RUN_OK;
    if (!pcm.host->writeFile(pcm.outputFile, pcm.storage, count)) return RUN_WRITE_FAILED;
    return RUN_OK;
}
