// The frame decoding rules written out plainly, one step after another, as
// the reference the decoder is held against: every field read on its own
// through readBits, grouped codes split by division, every sample
// requantized and then scaled by its own fixMul. None of it shares code with
// the decoder's plans, tables, joined reads or kernels.
//
// The read steps return RUN_READ_FAILED at the first failed read. At the end
// of the input they go on with whatever readBits gives: the bits that were
// there, zeros for the rest.
#pragma once

#include "input/input.h"
#include "layer2/layer2.h"
#include "runtime/constants.h"
#include "runtime/fixed.h"
#include "tests/support/core_extras.h"

namespace reference {

inline bool failed(const BitReader& reader) { return reader.state == READ_FAILED; }

// allocation[sb] for every subband: nbal bits each below subbandCount, 0 above.
inline RunResult readAllocation(BitReader& reader, FrameData& frame, uint8_t subbandCount) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) frame.allocation[sb] = 0;
    for (unsigned sb = 0; sb < subbandCount; ++sb) {
        frame.allocation[sb] = static_cast<uint8_t>(readBits(reader, ALLOC_TABLE[sb][0].bits));
        if (failed(reader)) return RUN_READ_FAILED;
    }
    return RUN_OK;
}

// scfsi[sb]: two bits for each subband with samples, else 0.
inline RunResult readScfsi(BitReader& reader, FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        frame.scfsi[sb] = 0;
        if (frame.allocation[sb] == 0) continue;
        frame.scfsi[sb] = static_cast<uint8_t>(readTwoBits(reader));
        if (failed(reader)) return RUN_READ_FAILED;
    }
    return RUN_OK;
}

// scaleIndex[sb][0..2]: 63 in all three for a subband without samples; else
// as scfsi says, from the 6-bit values a, b, c sent: 0 sends a, b, c; 1 sends
// a, b for a, a, b; 2 sends a for a, a, a; 3 sends a, b for a, b, b.
inline RunResult readScaleFactors(BitReader& reader, FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        uint8_t* index = frame.scaleIndex[sb];
        if (frame.allocation[sb] == 0) {
            index[0] = index[1] = index[2] = SILENT_SCALE_INDEX;
            continue;
        }
        const unsigned sent = frame.scfsi[sb] == 0 ? 3 : frame.scfsi[sb] == 2 ? 1 : 2;
        uint8_t value[3] = {0, 0, 0};
        for (unsigned n = 0; n < sent; ++n) {
            value[n] = static_cast<uint8_t>(readBits(reader, 6));
            if (failed(reader)) return RUN_READ_FAILED;
        }
        // Where each element's index comes from, by scfsi.
        static constexpr uint8_t FROM[4][3] = {{0, 1, 2}, {0, 0, 1}, {0, 0, 0}, {0, 1, 1}};
        for (unsigned j = 0; j < 3; ++j) index[j] = value[FROM[frame.scfsi[sb]][j]];
    }
    return RUN_OK;
}

// The three codes of a grouped code: its digits in base levels, lowest first.
// A value of levels^3 or more is split by the same rule.
inline void splitGroupedCode(uint32_t value, uint16_t levels, uint16_t codes[3]) {
    codes[0] = static_cast<uint16_t>(value % levels);
    codes[1] = static_cast<uint16_t>(value / levels % levels);
    codes[2] = static_cast<uint16_t>(value / levels / levels % levels);
}

// codes[sb][0..2] of one granule: for a subband with samples, three codes of
// the quantizer's width, or one grouped code of that width split; 0 for the
// others.
inline RunResult readSampleCodes(BitReader& reader, FrameData& frame) {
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
                if (failed(reader)) return RUN_READ_FAILED;
            }
        } else {
            const uint32_t value = readBits(reader, quantizer.bits);
            if (failed(reader)) return RUN_READ_FAILED;
            splitGroupedCode(value, quantizer.levels, codes);
        }
    }
    return RUN_OK;
}

// The requantized value of one code of the given quantizer (not entry 0):
// with m the position of the highest set bit of levels, bit m of the code
// inverted is the sign, the m bits below it the fraction; then D added and
// the sum times C.
inline Fix24 dequantizeSample(uint16_t code, const AllocEntry& quantizer) {
    unsigned m = 0;
    while (quantizer.levels >> (m + 1) != 0) ++m;
    Fix24 s = (code >> m & 1u) ? 0 : -FIX24_ONE;
    s += static_cast<Fix24>(code & ((1u << m) - 1u)) << (24 - m);
    return fixMul(s + QUANT_D[quantizer.quantClass], QUANT_C[quantizer.quantClass]);
}

// samples[sb][j] from codes[sb][j]; 0 for subbands without samples.
inline void dequantizeGranule(FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        for (unsigned j = 0; j < 3; ++j) {
            frame.samples[sb][j] =
                frame.allocation[sb] == 0
                    ? 0
                    : dequantizeSample(frame.codes[sb][j], ALLOC_TABLE[sb][frame.allocation[sb]]);
        }
    }
}

// samples[sb][j] times the scale factor of scaleIndex[sb][part], part 0 to 2.
inline void scaleGranule(FrameData& frame, uint8_t part) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb)
        for (unsigned j = 0; j < 3; ++j)
            frame.samples[sb][j] =
                fixMul(frame.samples[sb][j], SCALE_FACTORS[frame.scaleIndex[sb][part]]);
}

// The side information, the reader standing just after the frame's header.
inline RunResult decodeSideInformationBySteps(BitReader& reader, FrameData& frame,
                                              uint8_t subbandCount) {
    RunResult result = readAllocation(reader, frame, subbandCount);
    if (result == RUN_OK) result = readScfsi(reader, frame);
    if (result == RUN_OK) result = readScaleFactors(reader, frame);
    return result;
}

// Granule 0 to 11: its codes, requantized, scaled with the scale factors of
// its third of the frame.
inline RunResult decodeGranuleBySteps(BitReader& reader, FrameData& frame, unsigned granule) {
    const RunResult result = readSampleCodes(reader, frame);
    if (result != RUN_OK) return result;
    dequantizeGranule(frame);
    scaleGranule(frame, static_cast<uint8_t>(granule / 4));
    return RUN_OK;
}

// A whole frame by these steps: onGranule(g) is called with each granule's
// samples in frame.samples, before the next granule is read. Ends at the
// first failed read.
template <class OnGranule>
RunResult decodeFrameBySteps(BitReader& reader, FrameData& frame, uint8_t subbandCount,
                             OnGranule onGranule) {
    RunResult result = decodeSideInformationBySteps(reader, frame, subbandCount);
    for (unsigned g = 0; g < GRANULES_PER_FRAME && result == RUN_OK; ++g) {
        result = decodeGranuleBySteps(reader, frame, g);
        if (result == RUN_OK) onGranule(g);
    }
    return result;
}

}  // namespace reference
