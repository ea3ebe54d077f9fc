// Decoding of one Layer II frame: the side information, then the twelve
// granules of sample codes, each read, requantized and scaled when the caller
// asks for it.
#include "layer2/layer2.h"

namespace {

void setScaleIndices(uint8_t index[3], uint8_t first, uint8_t second, uint8_t third) {
    index[0] = first;
    index[1] = second;
    index[2] = third;
}

template <class Bits>
bool readAllocation(Bits& bits, FrameData& frame) {
    // Taken once: for all the compiler knows, storing an allocation could change it.
    const unsigned subbandCount = frame.subbandCount;
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        frame.allocation[sb] = 0;
        if (sb >= subbandCount) continue;
        frame.allocation[sb] = static_cast<uint8_t>(bits.take(ALLOC_TABLE[sb][0].bits));
        if (bits.failed()) return false;
    }
    return true;
}

template <class Bits>
bool readScfsi(Bits& bits, FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        frame.scfsi[sb] = 0;
        if (frame.allocation[sb] == 0) continue;
        frame.scfsi[sb] = static_cast<uint8_t>(bits.take(2));
        if (bits.failed()) return false;
    }
    return true;
}

template <class Bits>
bool readScaleIndex(Bits& bits, uint8_t& index) {
    index = static_cast<uint8_t>(bits.take(6));
    return !bits.failed();
}

// What each scfsi sends, as one read of its 6-bit values in order: how many
// there are, and where in the read each of the three indices stands.
struct ScfsiSpread {
    uint8_t count;
    uint8_t shift[3];
};
constexpr ScfsiSpread SCFSI_SPREADS[4] = {
    {3, {12, 6, 0}}, {2, {6, 6, 0}}, {1, {0, 0, 0}}, {2, {6, 0, 0}}};

// scfsi 0 sends a, b, c; 1 sends a, b for a, a, b; 2 sends a for all three;
// 3 sends a, b for a, b, b. Where a read takes far more than 18 bits at once
// (the cursor of 64-bit processors), a subband's values are one read, spread
// by SCFSI_SPREADS without a branch on the scfsi.
template <class Bits>
bool readScaleFactors(Bits& bits, FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        uint8_t* index = frame.scaleIndex[sb];
        if (frame.allocation[sb] == 0) {
            setScaleIndices(index, SILENT_SCALE_INDEX, SILENT_SCALE_INDEX, SILENT_SCALE_INDEX);
            continue;
        }
        const uint8_t scfsi = frame.scfsi[sb];
        if constexpr (Bits::jointBits > 32) {
            const ScfsiSpread& spread = SCFSI_SPREADS[scfsi];
            const auto values = bits.take(6u * spread.count);
            setScaleIndices(index, static_cast<uint8_t>((values >> spread.shift[0]) & 63u),
                            static_cast<uint8_t>((values >> spread.shift[1]) & 63u),
                            static_cast<uint8_t>((values >> spread.shift[2]) & 63u));
            continue;
        }
        uint8_t a = 0, b = 0, c = 0;
        if (!readScaleIndex(bits, a)) return false;
        if (scfsi != 2 && !readScaleIndex(bits, b)) return false;
        if (scfsi == 0 && !readScaleIndex(bits, c)) return false;
        switch (scfsi) {
        case 0: setScaleIndices(index, a, b, c); break;
        case 1: setScaleIndices(index, a, a, b); break;
        case 2: setScaleIndices(index, a, a, a); break;
        default: setScaleIndices(index, a, b, b); break;
        }
    }
    return true;
}

template <class Bits>
bool readSideInformation(Bits& bits, FrameData& frame) {
    // decode bit allocations
    if (!readAllocation(bits, frame)) return false;
    // decode scale factor selection information
    if (!readScfsi(bits, frame)) return false;
    // decode scale factors
    return readScaleFactors(bits, frame);
}

// The most bits the side information can take: nbal of every subband, then
// two bits of scfsi and three 6-bit scale-factor indices for each.
constexpr uint32_t SIDE_INFORMATION_BITS = 4 * 2 + 3 * 10 + SUBBAND_LIMIT * (2 + 3 * 6);

// Position of the highest set bit: 1 for 3 levels, 2 for 5, 3 for 9 and 15.
unsigned highestBit(uint16_t value) {
    return 31u - static_cast<unsigned>(__builtin_clz(value | 1u));
}

// The three codes of every grouped value of one quantizer, 4 bits each
// (element j in bits 4j to 4j + 3): the digits of the value in base levels,
// lowest first. The table holds every value of the code's width, so a value
// of levels^3 or more, which the width allows, is split by the same rule and
// every code stays below levels.
template <unsigned LEVELS, unsigned WIDTH>
struct GroupedCodes {
    static constexpr uint8_t width = WIDTH;
    uint16_t packed[1u << WIDTH];

    constexpr GroupedCodes() : packed() {
        for (unsigned v = 0; v < (1u << WIDTH); ++v)
            packed[v] = static_cast<uint16_t>(v % LEVELS | (v / LEVELS % LEVELS) << 4 |
                                              (v / LEVELS / LEVELS % LEVELS) << 8);
    }
};

// 5 bits for 3 levels, 7 for 5, 10 for 9.
constexpr GroupedCodes<3, 5> GROUPED_3;
constexpr GroupedCodes<5, 7> GROUPED_5;
constexpr GroupedCodes<9, 10> GROUPED_9;

PlannedSubband plannedSubband(const AllocEntry& quantizer, unsigned sb) {
    const uint8_t subband = static_cast<uint8_t>(sb);
    if (quantizer.codesPerTriplet != 3) {
        switch (quantizer.levels) {
        case 3: return {GROUPED_3.packed, GROUPED_3.width, subband};
        case 5: return {GROUPED_5.packed, GROUPED_5.width, subband};
        default: return {GROUPED_9.packed, GROUPED_9.width, subband};
        }
    }
    return {nullptr, static_cast<uint8_t>(quantizer.bits), subband};
}

// The three values of a subband from its first, 3 sb, on.
template <class Value>
void setThree(Value* values, Value value) {
    values[0] = values[1] = values[2] = value;
}

// The plan and the steps of every sample but the scale factors, which change
// with the part: a subband without samples has codes, samples and steps of 0
// for the whole frame. What a subband's three samples share is worked out
// once for the three.
void planFrame(FrameData& frame) {
    FramePlan& plan = frame.plan;
    SampleSteps& steps = frame.steps;
    plan.count = 0;
    plan.granuleBits = 0;
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        const unsigned first = 3 * sb;
        setThree(frame.codes[sb], uint16_t{0});
        setThree(frame.samples[sb], Fix24{0});
        setThree(steps.factor + first, Fix24{0});
        if (frame.allocation[sb] == 0) {
            setThree(steps.shift + first, int32_t{0});
            setThree(steps.offset + first, Fix24{0});
            setThree(steps.c + first, Fix24{0});
            continue;
        }
        const AllocEntry& quantizer = ALLOC_TABLE[sb][frame.allocation[sb]];
        setThree(steps.shift + first, static_cast<int32_t>(24 - highestBit(quantizer.levels)));
        setThree(steps.offset + first, QUANT_D[quantizer.quantClass] - FIX24_ONE);
        setThree(steps.c + first, QUANT_C[quantizer.quantClass]);
        const PlannedSubband planned = plannedSubband(quantizer, sb);
        plan.subbands[plan.count] = planned;
        ++plan.count;
        plan.granuleBits += planned.grouped ? planned.width : 3u * planned.width;
    }
}

// The scale factors of granules 4 part to 4 part + 3.
void planPart(FrameData& frame, unsigned part) {
    const unsigned count = frame.plan.count;  // taken once, as in readGranuleCodes
    for (unsigned n = 0; n < count; ++n) {
        const unsigned sb = frame.plan.subbands[n].subband;
        setThree(frame.steps.factor + 3 * sb, SCALE_FACTORS[frame.scaleIndex[sb][part]]);
    }
}

// The three codes of one subband. Three codes that fit one read of the source
// are taken in one read of their joint width: the same bits in the same
// order, and at the end of the input the same zeros in place of the missing
// ones.
template <class Bits>
bool readSubbandCodes(Bits& bits, PlannedSubband reading, uint16_t codes[3]) {
    const unsigned width = reading.width;
    if (reading.grouped) {
        const uint16_t packed = reading.grouped[bits.take(width)];
        if (bits.failed()) return false;
        codes[0] = packed & 15u;
        codes[1] = (packed >> 4) & 15u;
        codes[2] = packed >> 8;
        return true;
    }
    if (3 * width <= Bits::jointBits) {
        const auto three = bits.take(3 * width);
        if (bits.failed()) return false;
        const unsigned mask = (1u << width) - 1u;
        codes[0] = static_cast<uint16_t>(three >> (2 * width));
        codes[1] = static_cast<uint16_t>((three >> width) & mask);
        codes[2] = static_cast<uint16_t>(three & mask);
        return true;
    }
    for (unsigned j = 0; j < 3; ++j) {
        codes[j] = static_cast<uint16_t>(bits.take(width));
        if (bits.failed()) return false;
    }
    return true;
}

template <class Bits>
bool readGranuleCodes(Bits& bits, FrameData& frame) {
    const FramePlan& plan = frame.plan;
    uint16_t* const codes = &frame.codes[0][0];
    // Taken once: for all the compiler knows, storing a code could change it.
    const unsigned count = plan.count;
    for (unsigned n = 0; n < count; ++n) {
        const PlannedSubband planned = plan.subbands[n];
        if (!readSubbandCodes(bits, planned, codes + 3 * planned.subband)) return false;
    }
    return true;
}

}  // namespace

void openFrame(FrameData& frame, uint8_t subbandCount, RequantizeGranule requantize) {
    frame.subbandCount = subbandCount;
    frame.requantize = requantize;
}

RunResult decodeSideInformation(BitReader& reader, FrameData& frame) {
    const RunResult result = readRun(reader, SIDE_INFORMATION_BITS,
                                     [&](auto& bits) { return readSideInformation(bits, frame); });
    if (result != RUN_OK) return result;
    planFrame(frame);
    return RUN_OK;
}

// decode samples
RunResult decodeGranule(BitReader& reader, FrameData& frame, unsigned granule) {
    if (granule % 4 == 0) planPart(frame, granule / 4);
    const RunResult result = readRun(reader, frame.plan.granuleBits,
                                     [&](auto& bits) { return readGranuleCodes(bits, frame); });
    if (result != RUN_OK) return result;
    frame.requantize(&frame.codes[0][0], frame.steps, &frame.samples[0][0]);
    return RUN_OK;
}
