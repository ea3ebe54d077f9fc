// PCM output: the samples the synthesis makes, gathered in one 65,536-byte
// buffer as little-endian 16-bit words and written out each time it is full,
// behind a 44-byte RIFF/WAVE header whose two sizes are written last. The
// stage counts the bytes it has written.
#pragma once

#include "runtime/constants.h"
#include "runtime/host.h"

constexpr unsigned WAV_HEADER_SIZE = 44;

// The 44-byte RIFF/WAVE header, written once with both sizes 0 before any
// sample and once more at the end with the sizes.
struct WavHeader {
    uint8_t bytes[WAV_HEADER_SIZE];
};

// The most samples a place (samplesPlace) holds: one granule's.
constexpr unsigned PCM_PLACE_SAMPLES = 96;

// Samples not yet written to the file, as little-endian 16-bit words.
struct PcmBuffer {
    PcmBufferPtr storage;   // PCM_BUFFER_SIZE bytes
    uint16_t writeOffset;   // next sample; 0 means empty
    uint64_t bytesWritten;  // PCM data bytes gone to the file (header not counted)
    FileHandle outputFile;
    FileServices* host;
    WavHeader header;
    int16_t staging[PCM_PLACE_SAMPLES];  // a place where the buffer cannot lend one
};

// Wires the buffer to its storage and host: empty, nothing written.
void openPcmOutput(PcmBuffer& pcm, FileServices& host, PcmBufferPtr storage);

// The wave file. createWavFile creates the file (or empties it) and writes
// the header template, sizes 0, for a stream of the given rate; finishWavFile
// writes the header again over the first 44 bytes with the sizes of the data
// written; closeWavFile closes the file, failing when the close fails (the
// data may not be on disk).
RunResult createWavFile(PcmBuffer& pcm, const char* name, uint32_t samplesPerSecond);
RunResult writeWavHeader(PcmBuffer& pcm, uint32_t samplesPerSecond);
RunResult finishWavFile(PcmBuffer& pcm);
RunResult closeWavFile(PcmBuffer& pcm);

// The buffer. Each sample is stored in turn, and the buffer is written out
// (flushPcmBuffer, two writes) right after the sample that fills it; a failed
// write ends appendSamples there. flushPcmRemainder writes what is left.
RunResult appendSamples(PcmBuffer& pcm, const int16_t* samples, unsigned count);
RunResult flushPcmBuffer(PcmBuffer& pcm);
RunResult flushPcmRemainder(PcmBuffer& pcm);

// Where the next count (at most PCM_PLACE_SAMPLES) samples may be made: in
// the buffer itself where it is ordinary memory, little-endian and has room
// for them, else in a staging area. appendPlacedSamples then takes the
// samples made there as appendSamples takes them: the same bytes, the same
// writes at the same sample, the same failures.
inline int16_t* samplesPlace(PcmBuffer& pcm, unsigned count) {
#if !defined(TRILVX_BUFFER_POINTER) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (PCM_BUFFER_SIZE - pcm.writeOffset >= 2 * count)
        return reinterpret_cast<int16_t*>(pcm.storage + pcm.writeOffset);
#else
    (void)count;
#endif
    return pcm.staging;
}

inline RunResult appendPlacedSamples(PcmBuffer& pcm, const int16_t* place, unsigned count) {
    if (place == pcm.staging) return appendSamples(pcm, place, count);
    // Made in place: stored already, and they fit before the buffer's end.
    pcm.writeOffset = static_cast<uint16_t>(pcm.writeOffset + 2 * count);
    if (pcm.writeOffset == 0) return flushPcmBuffer(pcm);
    return RUN_OK;
}
