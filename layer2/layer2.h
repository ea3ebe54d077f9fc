// Layer II decoding: the quantization tables, and the decoding of one frame
// into requantized, scaled subband samples, one granule at a time: first the
// frame's side information, then each granule's codes. What becomes of the
// samples is the caller's affair.
#pragma once

#include "input/input.h"
#include "runtime/constants.h"
#include "runtime/fixed.h"

// One quantizer choice of the allocation table.
struct AllocEntry {
    uint16_t levels;           // quantization levels; 0 in entry 0 and empty entries
    uint16_t bits;             // entry 0: nbal; else width of one code read
    uint16_t codesPerTriplet;  // 3 separate codes, or 1 grouped code
    uint16_t quantClass;       // index into QUANT_C and QUANT_D
};

constexpr unsigned ALLOC_ROW_LENGTH = 16;
constexpr unsigned QUANT_CLASS_COUNT = 17;
constexpr uint8_t SILENT_SCALE_INDEX = 63;

// The largest magnitude of a scaled sample, 32/15 (35,791,394 in Fix24): the
// highest code of 15 levels, 16/15, at the largest scale factor, 2.0.
// tables.cpp checks that no quantizer of the table, no code of its width and
// no scale factor makes a sample beyond it.
constexpr Fix24 LARGEST_SCALED_SAMPLE = 35791394;

extern const AllocEntry ALLOC_TABLE[SUBBAND_LIMIT][ALLOC_ROW_LENGTH];
extern const Fix24 QUANT_C[QUANT_CLASS_COUNT];
extern const Fix24 QUANT_D[QUANT_CLASS_COUNT];
extern const Fix24 SCALE_FACTORS[64];

constexpr unsigned GRANULE_VALUES = 3 * SUBBAND_LIMIT;  // samples of one granule

// How the codes of a subband with samples are read in each granule: one
// grouped code of width bits, split by its table (three 4-bit codes packed
// lowest first), or three codes of width bits each.
struct PlannedSubband {
    const uint16_t* grouped;  // the grouped quantizer's table; null for three codes
    uint8_t width;
    uint8_t subband;
};

// The subbands with samples in the frame, in order, and the bits of one
// granule's codes.
struct FramePlan {
    PlannedSubband subbands[SUBBAND_LIMIT];
    uint8_t count;
    uint32_t granuleBits;
};

// What each of a granule's samples (subband by subband, element n = 3 sb + j)
// is made of in the current part of the frame: its code c becomes
// ((c << shift) + offset) times c, then times factor, each product rounded
// by fixMul. With m the highest bit of the quantizer's levels, c << (24 - m)
// is the code as a fraction of m bits, and offset is D - 1.0: a code read
// with its quantizer's width has no bit above bit m, so this is the code with
// bit m inverted read as a two's-complement fraction, plus D. The three
// samples of a subband have the same steps; a subband without samples has
// everything 0, so its samples are 0.
struct SampleSteps {
    int32_t shift[GRANULE_VALUES];
    Fix24 offset[GRANULE_VALUES];
    Fix24 c[GRANULE_VALUES];
    Fix24 factor[GRANULE_VALUES];  // the scale factor of the part
};

// The requantization and scaling of one granule: samples[n] from codes[n] as
// the steps say. The samples of a subband without samples are 0 already
// (decodeSideInformation makes them so); a kernel may leave them. Kernels are chosen once for the
// processor (kernels/); every one gives the same samples as requantizeGranulePortable.
typedef void (*RequantizeGranule)(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                                  Fix24 samples[GRANULE_VALUES]);

// The Layer II data of the frame being decoded.
struct FrameData {
    uint8_t allocation[SUBBAND_LIMIT];
    uint8_t scfsi[SUBBAND_LIMIT];
    uint8_t scaleIndex[SUBBAND_LIMIT][3];
    uint16_t codes[SUBBAND_LIMIT][3];
    Fix24 samples[SUBBAND_LIMIT][3];
    // Worked out from the side information for the frame's granules.
    FramePlan plan;
    SampleSteps steps;
    // Wired by openFrame for the whole stream.
    uint8_t subbandCount;  // subbands the stream carries; the others are silent
    RequantizeGranule requantize;
};

// Wires the record for a stream carrying subbandCount subbands (subbandsOf).
void openFrame(FrameData& frame, uint8_t subbandCount, RequantizeGranule requantize);
// The side information of one frame, the reader standing just after its
// header: allocation, scfsi and scale factors, and from them the frame's plan
// and steps. RUN_READ_FAILED at a failed read; at the end of the input the
// bits that were there are used, and zeros for the rest.
RunResult decodeSideInformation(BitReader& reader, FrameData& frame);
// Granule 0 to 11 of the frame, in order after decodeSideInformation: its
// codes read, requantized and scaled into samples. RUN_READ_FAILED at a
// failed read.
RunResult decodeGranule(BitReader& reader, FrameData& frame, unsigned granule);

// The kernels, each in a file of its own; kernels/ lists the ones a build has.
void requantizeGranulePortable(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                               Fix24 samples[GRANULE_VALUES]);
// x86-64 processors with AVX2.
void requantizeGranuleAvx2(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                           Fix24 samples[GRANULE_VALUES]);
// 64-bit ARM, with NEON.
void requantizeGranuleNeon(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                           Fix24 samples[GRANULE_VALUES]);
// The 386: the DOS program, and 32-bit x86.
void requantizeGranuleI386(const uint16_t codes[GRANULE_VALUES], const SampleSteps& steps,
                           Fix24 samples[GRANULE_VALUES]);
