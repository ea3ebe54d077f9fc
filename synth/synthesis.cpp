// The polyphase synthesis filterbank of the twelve decoded subbands: each row
// of a granule is matrixed into the newest 64 entries of the V ring, then the
// 512-tap window over the ring's 16 rows makes 32 PCM samples.
//
// This is the plain reference path: every product is rounded by fixMul on its
// own and every sum is a 32-bit two's-complement sum, in the order written
// here. A faster path must give the same samples bit for bit.
#include "synth/synth.h"

constexpr uint16_t RING_MASK = SYNTH_RING_SIZE - 1;
constexpr uint16_t ROW_VALUES = 64;   // matrixed values per row
constexpr unsigned WINDOW_TAPS = 16;  // window taps per PCM sample
constexpr unsigned GRANULE_ROWS = 3;

void resetSynthesis(SynthesisState& state) { state.resetPending = true; }

// A 32-bit two's-complement sum. Added as unsigned so that a wrap would be
// defined, though the ranges of the samples and tables keep every sum far
// from it.
static Fix24 wrappingAdd(Fix24 sum, Fix24 term) {
    return static_cast<Fix24>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(term));
}

// V[i] = sum over k of N[i][k] * S[k][row] for the newest row, written at the
// ring's offset. The offset is a multiple of 64, so the row never wraps.
void matrixRowPortable(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3], unsigned row) {
    Fix24* newest = state.ring + state.offset;
    for (unsigned i = 0; i < ROW_VALUES; ++i) {
        const Fix24* coefficients = SYNTH_MATRIX + i * SUBBAND_LIMIT;
        Fix24 sum = 0;
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
            sum = wrappingAdd(sum, fixMul(coefficients[k], samples[k][row]));
        }
        newest[i] = sum;
    }
}

// The windowed sum of output position j. Tap t reads the row of age t (0 is
// the newest): the first half of it for even t, the second half for odd t.
// That is the standard's U[32t + j] = V[32t + j + 64 * floor((t + 1) / 2)],
// with V[n] at ring[(offset + n) mod 1024].
static Fix24 windowSum(const SynthesisState& state, unsigned j) {
    Fix24 acc = 0;
    for (unsigned t = 0; t < WINDOW_TAPS; ++t) {
        const unsigned index = (state.offset + 32 * t + j + 64 * ((t + 1) / 2)) & RING_MASK;
        acc = wrappingAdd(acc, fixMul(SYNTH_WINDOW[32 * t + j], state.ring[index]));
    }
    return acc;
}

int16_t pcmFromAccumulator(Fix24 acc) {
    // acc * 32,768 / 2^24 rounded towards minus infinity, that is floor(acc / 512).
    const int64_t pcm = (static_cast<int64_t>(acc) * 32768) >> 24;
    if (pcm > 32767) return 32767;
    if (pcm < -32768) return -32768;
    return static_cast<int16_t>(pcm);
}

// The 32 samples of the newest row, each stored as soon as it is made: in
// place when the whole row fits in the buffer, else one by one, so that the
// buffer is written out right after the sample that fills it.
RunResult windowRowPortable(const SynthesisState& state, PcmBuffer& pcm) {
    if (pcmRowFits(pcm, ROW_SAMPLES)) {
        PcmBufferPtr out = pcm.storage + pcm.writeOffset;
        for (unsigned j = 0; j < ROW_SAMPLES; ++j) {
            const uint16_t word = static_cast<uint16_t>(pcmFromAccumulator(windowSum(state, j)));
            out[2 * j] = static_cast<uint8_t>(word);
            out[2 * j + 1] = static_cast<uint8_t>(word >> 8);
        }
        return commitPcmRow(pcm, ROW_SAMPLES);
    }
    for (unsigned j = 0; j < ROW_SAMPLES; ++j) {
        const RunResult result = appendSample(pcm, pcmFromAccumulator(windowSum(state, j)));
        if (result != RUN_OK) return result;
    }
    return RUN_OK;
}

RunResult synthesizeGranulePortable(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3],
                                    PcmBuffer& pcm) {
    // After a reset the first row lands at offset 0.
    if (state.resetPending) {
        state.offset = ROW_VALUES;
        state.resetPending = false;
    }
    for (unsigned row = 0; row < GRANULE_ROWS; ++row) {
        // The new row takes the place of the oldest: the ring's start moves
        // back by one row instead of the whole V vector moving forward.
        state.offset = static_cast<uint16_t>((state.offset - ROW_VALUES) & RING_MASK);
        matrixRowPortable(state, samples, row);
        const RunResult result = windowRowPortable(state, pcm);
        if (result != RUN_OK) return result;
    }
    return RUN_OK;
}

#if TRILVX_SYNTH_AVX2
typedef RunResult (*SynthesisPath)(SynthesisState&, const Fix24[SUBBAND_LIMIT][3], PcmBuffer&);

static RunResult choosePath(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3],
                            PcmBuffer& pcm);

// Chosen at the first granule: the processor is asked once.
static SynthesisPath chosenPath = choosePath;

static RunResult choosePath(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3],
                            PcmBuffer& pcm) {
    chosenPath = synthesisAvx2Supported() ? synthesizeGranuleAvx2 : synthesizeGranulePortable;
    return chosenPath(state, samples, pcm);
}

RunResult synthesizeGranule(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3],
                            PcmBuffer& pcm) {
    return chosenPath(state, samples, pcm);
}
#else
RunResult synthesizeGranule(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3],
                            PcmBuffer& pcm) {
    return synthesizeGranulePortable(state, samples, pcm);
}
#endif
