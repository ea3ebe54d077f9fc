// The requantization and scaling of a granule's samples on x86-64 processors
// with AVX2: the same samples as dequantizeSample and scaleGranule, eight at
// a time. Taken by decodeFrame where layer2Avx2Supported() holds.
#pragma once

#include "runtime/runtime.h"

constexpr unsigned GRANULE_VALUES = 3 * SUBBAND_LIMIT;  // samples of one granule
constexpr unsigned PADDED_VALUES = 40;                  // whole registers of eight

// What each of the granule's 36 samples (subband by subband, as in
// FrameData) is made with, scaled so that every product keeps its result in
// the high half of the 64-bit lane: a code c becomes
// (c << shift) + offset, which is 64 times its fraction plus D - 1.0; that
// times 4 C, and then 32 times the result times 8 times the scale factor.
// A subband without samples has everything 0.
struct SampleScales {
    alignas(32) int32_t shift[PADDED_VALUES];
    alignas(32) int32_t offset[PADDED_VALUES];
    alignas(32) int32_t c[PADDED_VALUES];
    alignas(32) int32_t factor[PADDED_VALUES];
};

bool layer2Avx2Supported();
// decodeFrame with the portable requantization and scaling, whatever the
// processor: for the tests, which hold the two side by side.
struct BitReader;
struct FrameData;
struct SynthesisState;
struct PcmBuffer;
RunResult decodeFramePortable(BitReader& reader, FrameData& frame, uint8_t subbandCount,
                              SynthesisState& synthesis, PcmBuffer& pcm);
void scaleSamplesAvx2(const uint16_t codes[GRANULE_VALUES], const SampleScales& scales,
                      Fix24 samples[GRANULE_VALUES]);
