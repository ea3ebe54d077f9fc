// Synthesis and output: the polyphase synthesis filterbank that turns subband
// samples into 16-bit PCM, the PCM buffer and the wave file.
#pragma once

#include "input/input.h"
#include "runtime/runtime.h"

// ---------------------------------------------------------------------------
// PCM buffer and wave file
// ---------------------------------------------------------------------------

constexpr unsigned WAV_HEADER_SIZE = 44;

// The 44-byte RIFF/WAVE header, written once with both sizes 0 before any
// sample and once more at the end with the sizes.
struct WavHeader {
    uint8_t bytes[WAV_HEADER_SIZE];
};

// Samples not yet written to the file, as little-endian 16-bit words.
struct PcmBuffer {
    PcmBufferPtr storage;    // PCM_BUFFER_SIZE bytes
    uint16_t writeOffset;    // next sample; 0 means empty
    FileHandle outputFile;
    HostServices* host;
    StreamInfo* info;        // outputBytes counts the bytes written
    WavHeader header;
};

// Fills the header template (sizes 0) for a stream of the given rate and
// writes it to the output file.
RunResult writeWavHeader(PcmBuffer& pcm, uint32_t samplesPerSecond);
RunResult appendSample(PcmBuffer& pcm, int16_t sample);
RunResult flushPcmBuffer(PcmBuffer& pcm);
RunResult flushPcmRemainder(PcmBuffer& pcm);
RunResult finishWavFile(PcmBuffer& pcm);

constexpr unsigned ROW_SAMPLES = 32;  // PCM samples of one synthesis row

// Whether count more samples fit before the buffer's end, so that a synthesis
// row can be stored in place from storage + writeOffset, low byte first,
// without a call per sample. A row that does not fit goes through appendSample.
inline bool pcmRowFits(const PcmBuffer& pcm, unsigned count) {
    return PCM_BUFFER_SIZE - pcm.writeOffset >= 2 * count;
}
// Counts the count samples stored in place as appended: the same as count
// calls of appendSample, so the buffer is written out when the last one fills it.
inline RunResult commitPcmRow(PcmBuffer& pcm, unsigned count) {
    pcm.writeOffset = static_cast<uint16_t>(pcm.writeOffset + 2 * count);
    if (pcm.writeOffset == 0) return flushPcmBuffer(pcm);
    return RUN_OK;
}

// ---------------------------------------------------------------------------
// Polyphase synthesis
// ---------------------------------------------------------------------------

constexpr unsigned SYNTH_RING_SIZE = 1024;
constexpr unsigned SYNTH_MATRIX_ROWS = 64;
#if TRILVX_SYNTH_AVX2
// The AVX2 path keeps ring[0] to ring[895] a second time right after the
// ring, so that its windows read the ring's rows at fixed distances from the
// newest one, none wrapping.
constexpr unsigned SYNTH_RING_COPY = 896;
constexpr unsigned SYNTH_RING_STORAGE = SYNTH_RING_SIZE + SYNTH_RING_COPY;
#else
constexpr unsigned SYNTH_RING_STORAGE = SYNTH_RING_SIZE;
#endif

// The V vector held as a ring with a moving start: ring[0] to
// ring[SYNTH_RING_SIZE - 1].
struct SynthesisState {
    alignas(32) Fix24 ring[SYNTH_RING_STORAGE];  // aligned for whole-register loads
    uint16_t offset;       // where the newest 64 matrixed values begin
    bool resetPending;
    // Kept by the AVX2 path alone: how many more rows, the newest included,
    // window rows that it made from samples beyond AVX2_NARROW_SAMPLE_LIMIT.
    uint8_t wideRows;
};

// Row i, column k: cos((16 + i)(2k + 1)pi/64) in Fix24, row after row.
extern const Fix24 SYNTH_MATRIX[SYNTH_MATRIX_ROWS * SUBBAND_LIMIT];
// The 512-tap synthesis window D[0] to D[511] in Fix24.
extern const Fix24 SYNTH_WINDOW[512];

void resetSynthesis(SynthesisState& state);
// Turns one granule (three rows of SUBBAND_LIMIT subband samples, samples[k][r]
// is row r of subband k) into 96 PCM samples appended to pcm. Takes the
// fastest path this processor has; every path gives the same samples.
RunResult synthesizeGranule(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3],
                            PcmBuffer& pcm);
// The plain path, every product and sum as written: the reference of the
// others, and the one taken where no faster path exists.
RunResult synthesizeGranulePortable(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3],
                                    PcmBuffer& pcm);
// The two steps of a row in each path, for the stage benchmarks and the
// tests: the row's 64 matrixed values written at the ring's offset, then its
// 32 windowed samples appended to pcm.
void matrixRowPortable(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3], unsigned row);
RunResult windowRowPortable(const SynthesisState& state, PcmBuffer& pcm);
#if TRILVX_SYNTH_AVX2
// The AVX2 path of x86-64, four 64-bit products per instruction. Only for
// processors where synthesisAvx2Supported() holds.
bool synthesisAvx2Supported();
// The AVX2 path has a shorter form for granules whose samples all lie within
// plus or minus this (2.5; the frame decoder's stay within 32/15), and for the
// windows of rows made only from such granules; it takes its wide form for any
// other. A ring it did not make itself must hold values below 2^29 in
// magnitude, as every ring made from such samples does, or have wideRows set
// to 16; and it must be followed by its copy, which mirrorRingAvx2 makes.
constexpr Fix24 AVX2_NARROW_SAMPLE_LIMIT = 41943040;
void mirrorRingAvx2(SynthesisState& state);
RunResult synthesizeGranuleAvx2(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3],
                                PcmBuffer& pcm);
void matrixRowAvx2(SynthesisState& state, const Fix24 samples[SUBBAND_LIMIT][3], unsigned row);
RunResult windowRowAvx2(const SynthesisState& state, PcmBuffer& pcm);
#endif
// The PCM sample of a windowed sum: floor(acc / 512), clamped to 16 bits.
int16_t pcmFromAccumulator(Fix24 acc);
