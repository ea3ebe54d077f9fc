// Layer II decoding: the quantization tables and the decoding of one frame
// into requantized, scaled subband samples, handed granule by granule to the
// synthesis.
#pragma once

#include "input/input.h"
#include "runtime/runtime.h"
#include "synth/synth.h"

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

// Subbands used by 48 kHz streams at 32 and 48 kbit/s: the first eight rows
// of the same table; the other subbands carry nothing.
constexpr uint8_t SUBBAND_LIMIT_48K = 8;

extern const AllocEntry ALLOC_TABLE[SUBBAND_LIMIT][ALLOC_ROW_LENGTH];
extern const Fix24 QUANT_C[QUANT_CLASS_COUNT];
extern const Fix24 QUANT_D[QUANT_CLASS_COUNT];
extern const Fix24 SCALE_FACTORS[64];

// The Layer II data of the frame being decoded.
struct FrameData {
    uint8_t allocation[SUBBAND_LIMIT];
    uint8_t scfsi[SUBBAND_LIMIT];
    uint8_t scaleIndex[SUBBAND_LIMIT][3];
    uint16_t codes[SUBBAND_LIMIT][3];
    Fix24 samples[SUBBAND_LIMIT][3];
};

// Decodes the body of one frame, the reader standing just after its header,
// and synthesizes its twelve granules into pcm. subbandCount is the number of
// subbands the stream carries (SUBBAND_LIMIT, or SUBBAND_LIMIT_48K for 48 kHz
// streams); the others are silent. Fails at once on a failed read or write.
RunResult decodeFrame(BitReader& reader, FrameData& frame, uint8_t subbandCount,
                      SynthesisState& synthesis, PcmBuffer& pcm);

// The steps of decodeFrame, in stream order. The read steps return
// RUN_READ_FAILED at the first failed read; at the end of the input they go
// on with the bits that were there and zeros for the rest.

// allocation[sb] for every subband: nbal bits each below subbandCount, 0 above.
RunResult readAllocation(BitReader& reader, FrameData& frame, uint8_t subbandCount);
// scfsi[sb]: two bits for each subband with samples, else 0.
RunResult readScfsi(BitReader& reader, FrameData& frame);
// scaleIndex[sb][0..2] from one, two or three 6-bit values as scfsi says;
// 63 in all three for a subband without samples.
RunResult readScaleFactors(BitReader& reader, FrameData& frame);
// codes[sb][0..2] of one granule: three codes or one grouped code per subband.
RunResult readSampleCodes(BitReader& reader, FrameData& frame);
// samples[sb][j] from codes[sb][j]; 0 for subbands without samples.
void dequantizeGranule(FrameData& frame);
// samples[sb][j] times the scale factor of scaleIndex[sb][part], part 0 to 2.
void scaleGranule(FrameData& frame, uint8_t part);

// The three codes of a grouped code: its digits in base levels, lowest first.
void splitGroupedCode(uint32_t value, uint16_t levels, uint16_t codes[3]);
// The requantized value of one code of the given quantizer (not entry 0).
Fix24 dequantizeSample(uint16_t code, const AllocEntry& quantizer);
