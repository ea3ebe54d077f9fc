// Decoding of one Layer II frame: the side information, then the twelve
// granules of sample codes, each requantized, scaled and synthesized before
// the next one is read.
#include "layer2/layer2.h"
#if TRILVX_LAYER2_AVX2
#include "layer2/dequant_avx2.h"
#endif

namespace {

bool readFailed(const BitReader& reader) { return reader.state == READ_FAILED; }

// Position of the highest set bit: 1 for 3 levels, 2 for 5, 3 for 9 and 15.
unsigned highestBit(uint16_t value) {
    return 31u - static_cast<unsigned>(__builtin_clz(value | 1u));
}

void setScaleIndices(uint8_t index[3], uint8_t first, uint8_t second, uint8_t third) {
    index[0] = first;
    index[1] = second;
    index[2] = third;
}

// The two sources of bits the frame is read from: the reader itself, each
// read a readBits with its refills and its end-of-input rule, and where the
// build has it, a cursor over bits known to lie inside the chunk. Both take
// the same bits; only the reader can fail. jointBits is the widest read each
// takes at once.
struct ReaderBits {
    static constexpr unsigned jointBits = 24;
    BitReader& reader;

    uint32_t take(unsigned count) { return readBits(reader, count); }
    bool failed() const { return readFailed(reader); }
};

#if TRILVX_BIT_CURSOR
struct CursorBits {
    static constexpr unsigned jointBits = 57;
    BitCursor cursor;

    uint64_t take(unsigned count) { return takeBits(cursor, count); }
    static constexpr bool failed() { return false; }
};
#endif

// A run of reads of at most mostBits bits, read(bits) taking them: through a
// cursor when they all lie well inside the chunk, else read by read.
template <class Read>
RunResult readRun(BitReader& reader, uint32_t mostBits, Read read) {
#if TRILVX_BIT_CURSOR
    CursorBits bits;
    if (openCursor(reader, mostBits, bits.cursor)) {
        read(bits);
        closeCursor(reader, bits.cursor);
        return RUN_OK;
    }
#else
    (void)mostBits;
#endif
    ReaderBits each{reader};
    return read(each) ? RUN_OK : RUN_READ_FAILED;
}

template <class Bits>
bool readAllocationFrom(Bits& bits, FrameData& frame, uint8_t subbandCount) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        frame.allocation[sb] = 0;
        if (sb >= subbandCount) continue;
        frame.allocation[sb] = static_cast<uint8_t>(bits.take(ALLOC_TABLE[sb][0].bits));
        if (bits.failed()) return false;
    }
    return true;
}

template <class Bits>
bool readScfsiFrom(Bits& bits, FrameData& frame) {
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

// scfsi 0 sends a, b, c; 1 sends a, b for a, a, b; 2 sends a for all three;
// 3 sends a, b for a, b, b.
template <class Bits>
bool readScaleFactorsFrom(Bits& bits, FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        uint8_t* index = frame.scaleIndex[sb];
        if (frame.allocation[sb] == 0) {
            setScaleIndices(index, SILENT_SCALE_INDEX, SILENT_SCALE_INDEX, SILENT_SCALE_INDEX);
            continue;
        }
        const uint8_t scfsi = frame.scfsi[sb];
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
bool readSideInformationFrom(Bits& bits, FrameData& frame, uint8_t subbandCount) {
    // decode bit allocations
    if (!readAllocationFrom(bits, frame, subbandCount)) return false;
    // decode scale factor selection information
    if (!readScfsiFrom(bits, frame)) return false;
    // decode scale factors
    return readScaleFactorsFrom(bits, frame);
}

// readAllocation, readScfsi and readScaleFactors, through a cursor when the
// most that they can take lies well inside the chunk.
RunResult readSideInformation(BitReader& reader, FrameData& frame, uint8_t subbandCount) {
    // The most bits the side information can take: nbal of every subband,
    // then two bits of scfsi and three 6-bit scale-factor indices for each.
    constexpr uint32_t SIDE_INFORMATION_BITS = 4 * 2 + 3 * 10 + SUBBAND_LIMIT * (2 + 3 * 6);
    return readRun(reader, SIDE_INFORMATION_BITS, [&](auto& bits) {
        return readSideInformationFrom(bits, frame, subbandCount);
    });
}

// What the requantization of one quantizer needs, worked out once: bit m of
// a code, the m bits below it, and the class's D and C.
struct Requantizer {
    uint16_t topBit;
    uint16_t fractionMask;
    uint8_t fractionShift;  // 24 - m: the m bits as a fraction of Fix24
    Fix24 d;
    Fix24 c;
};

Requantizer requantizerOf(const AllocEntry& quantizer) {
    const unsigned m = highestBit(quantizer.levels);
    return {static_cast<uint16_t>(1u << m), static_cast<uint16_t>((1u << m) - 1u),
            static_cast<uint8_t>(24 - m), QUANT_D[quantizer.quantClass],
            QUANT_C[quantizer.quantClass]};
}

// The code with its top bit inverted, read as a two's-complement fraction of
// m fraction bits, plus D, times C. The product is rounded towards minus
// infinity.
Fix24 requantize(uint16_t code, const Requantizer& r) {
    Fix24 s = code & r.topBit ? 0 : -FIX24_ONE;
    s += static_cast<Fix24>(code & r.fractionMask) << r.fractionShift;
    return fixMul(s + r.d, r.c);
}

// The three codes of every grouped value of one quantizer, 4 bits each
// (element j in bits 4j to 4j + 3): the digits of the value in base levels,
// lowest first, as splitGroupedCode makes them. The table holds every value
// of the code's width, so any value read with that width has its entry.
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

// How the three codes of a subband are read, worked out from its quantizer:
// one grouped code of width bits, split by its table, or three codes of width
// bits each.
struct CodeReading {
    const uint16_t* grouped;  // the grouped quantizer's table; null for three codes
    uint8_t width;
};

CodeReading codeReadingOf(const AllocEntry& quantizer) {
    if (quantizer.codesPerTriplet != 3) {
        switch (quantizer.levels) {
        case 3: return {GROUPED_3.packed, GROUPED_3.width};
        case 5: return {GROUPED_5.packed, GROUPED_5.width};
        default: return {GROUPED_9.packed, GROUPED_9.width};
        }
    }
    return {nullptr, static_cast<uint8_t>(quantizer.bits)};
}

// The three codes of one subband. Three codes that fit one read of the source
// are taken in one read of their joint width: the same bits in the same
// order, and at the end of the input the same zeros in place of the missing
// ones.
template <class Bits>
bool readSubbandCodes(Bits& bits, CodeReading reading, uint16_t codes[3]) {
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

// The subbands with samples in the frame being decoded, each with its
// quantizer and requantization worked out once per frame rather than once
// per granule. The others keep codes and samples of 0 for the whole frame.
struct SubbandPlan {
    uint8_t subband;
    uint8_t fractionShift;  // 24 - m
    CodeReading reading;
    Fix24 offset;  // D - 1.0
    Fix24 c;
};

struct FramePlan {
    SubbandPlan subbands[SUBBAND_LIMIT];
    unsigned count;
    uint32_t granuleBits;  // the bits of one granule's codes
#if TRILVX_LAYER2_AVX2
    bool avx2;
    SampleScales scales;  // for the AVX2 path: the same per sample
#endif
};

#if TRILVX_LAYER2_AVX2
// The AVX2 path's factors, scaled as SampleScales says.
void planScales(FramePlan& plan) {
    SampleScales& scales = plan.scales;
    for (unsigned n = 0; n < PADDED_VALUES; ++n)
        scales.shift[n] = scales.offset[n] = scales.c[n] = scales.factor[n] = 0;
    for (unsigned i = 0; i < plan.count; ++i) {
        const SubbandPlan& p = plan.subbands[i];
        for (unsigned j = 0; j < 3; ++j) {
            const unsigned n = 3 * p.subband + j;
            scales.shift[n] = p.fractionShift + 6;
            scales.offset[n] = p.offset * 64;
            scales.c[n] = p.c * 4;
        }
    }
}
#endif

void planFrame(FrameData& frame, FramePlan& plan, bool avx2) {
    plan.count = 0;
    plan.granuleBits = 0;
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        if (frame.allocation[sb] == 0) {
            for (unsigned j = 0; j < 3; ++j) {
                frame.codes[sb][j] = 0;
                frame.samples[sb][j] = 0;  // 0 times the factor of index 63
            }
            continue;
        }
        const AllocEntry& quantizer = ALLOC_TABLE[sb][frame.allocation[sb]];
        const Requantizer r = requantizerOf(quantizer);
        const CodeReading reading = codeReadingOf(quantizer);
        plan.subbands[plan.count++] = {static_cast<uint8_t>(sb), r.fractionShift, reading,
                                       r.d - FIX24_ONE, r.c};
        plan.granuleBits += reading.grouped ? reading.width : 3u * reading.width;
    }
#if TRILVX_LAYER2_AVX2
    plan.avx2 = avx2;
    if (avx2) planScales(plan);
#else
    (void)avx2;
#endif
}

#if TRILVX_LAYER2_AVX2
// The AVX2 path's scale factors for granules 4 * part to 4 * part + 3.
void planPart(const FrameData& frame, FramePlan& plan, uint8_t part) {
    if (!plan.avx2) return;
    for (unsigned n = 0; n < plan.count; ++n) {
        const SubbandPlan& p = plan.subbands[n];
        const Fix24 factor = SCALE_FACTORS[frame.scaleIndex[p.subband][part]] * 8;
        for (unsigned j = 0; j < 3; ++j) plan.scales.factor[3 * p.subband + j] = factor;
    }
}
#endif

template <class Bits>
bool readPlannedCodes(Bits& bits, FrameData& frame, const FramePlan& plan) {
    for (unsigned n = 0; n < plan.count; ++n) {
        const SubbandPlan& p = plan.subbands[n];
        if (!readSubbandCodes(bits, p.reading, frame.codes[p.subband])) return false;
    }
    return true;
}

// The codes of one granule, through a cursor when all of them lie well inside
// the chunk, else read by read.
RunResult readGranuleCodes(BitReader& reader, FrameData& frame, const FramePlan& plan) {
    return readRun(reader, plan.granuleBits,
                   [&](auto& bits) { return readPlannedCodes(bits, frame, plan); });
}

// readSampleCodes, then dequantizeGranule and scaleGranule in one pass over
// the subbands with samples. A code read with its quantizer's width has no bit
// above bit m, so the code with bit m inverted as a fraction, plus D, is
// code * 2^(24 - m) + D - 1.0.
RunResult decodeGranule(BitReader& reader, FrameData& frame, const FramePlan& plan, uint8_t part) {
    const RunResult result = readGranuleCodes(reader, frame, plan);
    if (result != RUN_OK) return result;
#if TRILVX_LAYER2_AVX2
    if (plan.avx2) {
        scaleSamplesAvx2(&frame.codes[0][0], plan.scales, &frame.samples[0][0]);
        return RUN_OK;
    }
#endif
    for (unsigned n = 0; n < plan.count; ++n) {
        const SubbandPlan& p = plan.subbands[n];
        const Fix24 factor = SCALE_FACTORS[frame.scaleIndex[p.subband][part]];
        for (unsigned j = 0; j < 3; ++j) {
            const Fix24 s = (Fix24{frame.codes[p.subband][j]} << p.fractionShift) + p.offset;
            frame.samples[p.subband][j] = fixMul(fixMul(s, p.c), factor);
        }
    }
    return RUN_OK;
}

}  // namespace

RunResult readAllocation(BitReader& reader, FrameData& frame, uint8_t subbandCount) {
    ReaderBits each{reader};
    return readAllocationFrom(each, frame, subbandCount) ? RUN_OK : RUN_READ_FAILED;
}

RunResult readScfsi(BitReader& reader, FrameData& frame) {
    ReaderBits each{reader};
    return readScfsiFrom(each, frame) ? RUN_OK : RUN_READ_FAILED;
}

RunResult readScaleFactors(BitReader& reader, FrameData& frame) {
    ReaderBits each{reader};
    return readScaleFactorsFrom(each, frame) ? RUN_OK : RUN_READ_FAILED;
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
        ReaderBits each{reader};
        if (!readSubbandCodes(each, codeReadingOf(ALLOC_TABLE[sb][frame.allocation[sb]]), codes))
            return RUN_READ_FAILED;
    }
    return RUN_OK;
}

Fix24 dequantizeSample(uint16_t code, const AllocEntry& quantizer) {
    return requantize(code, requantizerOf(quantizer));
}

void dequantizeGranule(FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        Fix24* samples = frame.samples[sb];
        if (frame.allocation[sb] == 0) {
            samples[0] = samples[1] = samples[2] = 0;
            continue;
        }
        const Requantizer r = requantizerOf(ALLOC_TABLE[sb][frame.allocation[sb]]);
        for (unsigned j = 0; j < 3; ++j) samples[j] = requantize(frame.codes[sb][j], r);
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

namespace {

RunResult decodeFrameWith(BitReader& reader, FrameData& frame, uint8_t subbandCount,
                          SynthesisState& synthesis, PcmBuffer& pcm, bool avx2) {
    RunResult result = readSideInformation(reader, frame, subbandCount);
    if (result != RUN_OK) return result;
    // decode samples, granule by granule; each is synthesized before the next
    // one's codes overwrite it
    FramePlan plan;
    planFrame(frame, plan, avx2);
    for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
#if TRILVX_LAYER2_AVX2
        if (g % 4 == 0) planPart(frame, plan, static_cast<uint8_t>(g / 4));
#endif
        result = decodeGranule(reader, frame, plan, static_cast<uint8_t>(g / 4));
        if (result != RUN_OK) return result;
        result = synthesizeGranule(synthesis, frame.samples, pcm);
        if (result != RUN_OK) return result;
    }
    return RUN_OK;
}

}  // namespace

RunResult decodeFrame(BitReader& reader, FrameData& frame, uint8_t subbandCount,
                      SynthesisState& synthesis, PcmBuffer& pcm) {
#if TRILVX_LAYER2_AVX2
    const bool avx2 = layer2Avx2Supported();
#else
    const bool avx2 = false;
#endif
    return decodeFrameWith(reader, frame, subbandCount, synthesis, pcm, avx2);
}

#if TRILVX_LAYER2_AVX2
RunResult decodeFramePortable(BitReader& reader, FrameData& frame, uint8_t subbandCount,
                              SynthesisState& synthesis, PcmBuffer& pcm) {
    return decodeFrameWith(reader, frame, subbandCount, synthesis, pcm, false);
}
#endif
