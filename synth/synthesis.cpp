// The polyphase synthesis filterbank of the twelve decoded subbands: each row
// of a granule is matrixed into the newest 64 entries of the V ring, then the
// 512-tap window over the ring's 16 rows makes 32 PCM samples.
//
// The portable kernels here are the reference: every product is rounded by
// fixMul on its own and every sum is a 32-bit two's-complement sum, in the
// order written here. A faster set must give the same ring and samples bit
// for bit.
#include "synth/synth.h"

namespace {

constexpr uint16_t RING_MASK = SYNTH_RING_SIZE - 1;

// A 32-bit two's-complement sum. Added as unsigned so that a wrap would be
// defined, though the ranges of the samples and tables keep every sum far
// from it.
Fix24 wrappingAdd(Fix24 sum, Fix24 term) {
    return static_cast<Fix24>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(term));
}

// V[i] = sum over k of N[i][k] * S[k][row] for the newest row, written at the
// ring's offset. The offset is a multiple of 64, so the row never wraps.
void matrixRow(SynthesisState& state, const GranuleSamples& samples, unsigned row) {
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
Fix24 windowSum(const SynthesisState& state, unsigned j) {
    Fix24 acc = 0;
    for (unsigned t = 0; t < SYNTH_WINDOW_TAPS; ++t) {
        const unsigned index = (state.offset + 32 * t + j + 64 * ((t + 1) / 2)) & RING_MASK;
        acc = wrappingAdd(acc, fixMul(SYNTH_WINDOW[32 * t + j], state.ring[index]));
    }
    return acc;
}

void windowRow(const SynthesisState& state, int16_t pcm[ROW_SAMPLES]) {
    for (unsigned j = 0; j < ROW_SAMPLES; ++j) pcm[j] = pcmFromAccumulator(windowSum(state, j));
}

}  // namespace

// The rows one by one, each matrixed then windowed. The ring alone carries
// over from one granule to the next.
void synthesizeGranulePortable(SynthesisState& state, const GranuleSamples& samples,
                               int16_t pcm[GRANULE_SAMPLES]) {
    for (unsigned row = 0; row < GRANULE_ROWS; ++row) {
        state.offset = offsetOfNextRow(state.offset);
        matrixRow(state, samples, row);
        windowRow(state, pcm + ROW_SAMPLES * row);
    }
}

void openSynthesis(SynthesisState& state, SynthesizeGranule synthesize) {
    state.synthesize = synthesize;
    state.areaHolds = nullptr;
}

void resetSynthesis(SynthesisState& state) {
    for (Fix24& value : state.ring) value = 0;
    state.areaHolds = nullptr;
    state.resetPending = true;
}

void synthesizeGranule(SynthesisState& state, const GranuleSamples& samples,
                       int16_t pcm[GRANULE_SAMPLES]) {
    // After a reset the first row lands at offset 0.
    if (state.resetPending) {
        state.offset = ROW_VALUES;
        state.resetPending = false;
    }
    state.synthesize(state, samples, pcm);
}

int16_t pcmFromAccumulator(Fix24 acc) {
    // acc * 32,768 / 2^24 rounded towards minus infinity, that is floor(acc / 512).
    const int64_t pcm = (static_cast<int64_t>(acc) * 32768) >> 24;
    if (pcm > 32767) return 32767;
    if (pcm < -32768) return -32768;
    return static_cast<int16_t>(pcm);
}
