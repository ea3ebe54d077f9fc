// Small operations on the core's records that the tests and the benchmarks
// use and the program itself never needs.
#pragma once

#include "input/input.h"
#include "pcm/pcm.h"

constexpr unsigned SAMPLES_PER_FRAME = 1152;

// Places the reader at a byte and bit of the current chunk.
inline void setReadPosition(BitReader& reader, uint16_t bytePos, uint8_t bitPos) {
    reader.bytePos = bytePos;
    reader.bitPos = bitPos;
}

inline uint32_t readTwoBits(BitReader& reader) { return readBits(reader, 2); }

// One sample stored as a run of one.
inline RunResult appendSample(PcmBuffer& pcm, int16_t sample) {
    return appendSamples(pcm, &sample, 1);
}
