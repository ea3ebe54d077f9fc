// Decoding of one Layer II frame: the side information, then the twelve
// granules of sample codes, each requantized, scaled and synthesized before
// the next one is read.
#include "layer2/layer2.h"

namespace {

bool readFailed(const BitReader& reader) { return reader.state == READ_FAILED; }

// Position of the highest set bit: 1 for 3 levels, 2 for 5, 3 for 9 and 15.
unsigned highestBit(uint16_t value) {
    unsigned m = 0;
    while (value >> (m + 1)) ++m;
    return m;
}

void setScaleIndices(uint8_t index[3], uint8_t first, uint8_t second, uint8_t third) {
    index[0] = first;
    index[1] = second;
    index[2] = third;
}

bool readScaleIndex(BitReader& reader, uint8_t& index) {
    index = static_cast<uint8_t>(readBits(reader, 6));
    return !readFailed(reader);
}

}  // namespace

RunResult readAllocation(BitReader& reader, FrameData& frame, uint8_t subbandCount) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        frame.allocation[sb] = 0;
        if (sb >= subbandCount) continue;
        frame.allocation[sb] = static_cast<uint8_t>(readBits(reader, ALLOC_TABLE[sb][0].bits));
        if (readFailed(reader)) return RUN_READ_FAILED;
    }
    return RUN_OK;
}

RunResult readScfsi(BitReader& reader, FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        frame.scfsi[sb] = 0;
        if (frame.allocation[sb] == 0) continue;
        frame.scfsi[sb] = static_cast<uint8_t>(readTwoBits(reader));
        if (readFailed(reader)) return RUN_READ_FAILED;
    }
    return RUN_OK;
}

// scfsi 0 sends a, b, c; 1 sends a, b for a, a, b; 2 sends a for all three;
// 3 sends a, b for a, b, b.
RunResult readScaleFactors(BitReader& reader, FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        uint8_t* index = frame.scaleIndex[sb];
        if (frame.allocation[sb] == 0) {
            setScaleIndices(index, SILENT_SCALE_INDEX, SILENT_SCALE_INDEX, SILENT_SCALE_INDEX);
            continue;
        }
        const uint8_t scfsi = frame.scfsi[sb];
        uint8_t a = 0, b = 0, c = 0;
        if (!readScaleIndex(reader, a)) return RUN_READ_FAILED;
        if (scfsi != 2 && !readScaleIndex(reader, b)) return RUN_READ_FAILED;
        if (scfsi == 0 && !readScaleIndex(reader, c)) return RUN_READ_FAILED;
        switch (scfsi) {
        case 0: setScaleIndices(index, a, b, c); break;
        case 1: setScaleIndices(index, a, a, b); break;
        case 2: setScaleIndices(index, a, a, a); break;
        default: setScaleIndices(index, a, b, b); break;
        }
    }
    return RUN_OK;
}

// Values of levels^3 and above, which the code width allows, are split the
// same way; every code stays below levels.
void splitGroupedCode(uint32_t value, uint16_t levels, uint16_t codes[3]) {
    for (unsigned j = 0; j < 3; ++j) {
        codes[j] = static_cast<uint16_t>(value % levels);
        value /= levels;
    }
}

RunResult readSampleCodes(BitReader& reader, FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        uint16_t* codes = frame.codes[sb];
        if (frame.allocation[sb] == 0) {
            codes[0] = codes[1] = codes[2] = 0;
            continue;
        }
        const AllocEntry& quantizer = ALLOC_TABLE[sb][frame.allocation[sb]];
        if (quantizer.codesPerTriplet == 3) {
            for (unsigned j = 0; j < 3; ++j) {
                codes[j] = static_cast<uint16_t>(readBits(reader, quantizer.bits));
                if (readFailed(reader)) return RUN_READ_FAILED;
            }
        } else {
            const uint32_t grouped = readBits(reader, quantizer.bits);
            if (readFailed(reader)) return RUN_READ_FAILED;
            splitGroupedCode(grouped, quantizer.levels, codes);
        }
    }
    return RUN_OK;
}

// The code with its top bit (bit m) inverted, read as a two's-complement
// fraction of m fraction bits, plus D, times C. The product is rounded
// towards minus infinity.
Fix24 dequantizeSample(uint16_t code, const AllocEntry& quantizer) {
    const unsigned m = highestBit(quantizer.levels);
    Fix24 s = (code >> m) & 1u ? 0 : -FIX24_ONE;
    s += static_cast<Fix24>(code & ((1u << m) - 1u)) * (Fix24{1} << (24 - m));
    return fixMul(s + QUANT_D[quantizer.quantClass], QUANT_C[quantizer.quantClass]);
}

void dequantizeGranule(FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        const AllocEntry& quantizer = ALLOC_TABLE[sb][frame.allocation[sb]];
        for (unsigned j = 0; j < 3; ++j)
            frame.samples[sb][j] =
                frame.allocation[sb] == 0 ? 0 : dequantizeSample(frame.codes[sb][j], quantizer);
    }
}

// Subbands without samples are scaled too: 0 times the factor of index 63.
void scaleGranule(FrameData& frame, uint8_t part) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        const Fix24 factor = SCALE_FACTORS[frame.scaleIndex[sb][part]];
        for (unsigned j = 0; j < 3; ++j)
            frame.samples[sb][j] = fixMul(frame.samples[sb][j], factor);
    }
}

RunResult decodeFrame(BitReader& reader, FrameData& frame, uint8_t subbandCount,
                      SynthesisState& synthesis, PcmBuffer& pcm) {
    // decode bit allocations
    RunResult result = readAllocation(reader, frame, subbandCount);
    if (result != RUN_OK) return result;
    // decode scale factor selection information
    result = readScfsi(reader, frame);
    if (result != RUN_OK) return result;
    // decode scale factors
    result = readScaleFactors(reader, frame);
    if (result != RUN_OK) return result;
    // decode samples, granule by granule; each is synthesized before the next
    // one's codes overwrite it
    for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
        result = readSampleCodes(reader, frame);
        if (result != RUN_OK) return result;
        dequantizeGranule(frame);
        scaleGranule(frame, static_cast<uint8_t>(g / 4));
        result = synthesizeGranule(synthesis, frame.samples, pcm);
        if (result != RUN_OK) return result;
    }
    return RUN_OK;
}
