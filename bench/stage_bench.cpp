// The decoder's stages one by one, each benchmark iteration being one frame,
// so that Google Benchmark's time column reads as nanoseconds per frame
// (bit reading and dequantizing are in frame_bench.cpp):
//   Matrixing          36 rows of 64 matrixed values, one row at a time
//   Windowing          36 rows of 32 windowed samples, stored in the buffer,
//                      one row at a time
//   Output             1,152 samples through appendSample, with its flushes
//   Synthesis          the 12 granules through each synthesis path (the AVX2
//                      one windows a granule's three rows together)
//   DecodeFrame        all of it, as the decode run calls it
// The stream is TRILVX_BENCH_STREAM (bench/run-bench.sh passes its 60-minute
// stream) or else examples/DEMO.MP2; the synthesis stages replay the granules
// of its first frames.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "synth/synth.h"

namespace {

using namespace bench;

struct Granule {
    Fix24 samples[SUBBAND_LIMIT][3];
};

// The scaled granules of the stream's first frames, as the synthesis gets them.
const std::vector<Granule>& granules() {
    static const std::vector<Granule> all = [] {
        constexpr size_t FRAME_LIMIT = 8400;  // five minutes at 32 kHz
        Input input;
        FrameData frame{};
        std::vector<Granule> out;
        for (size_t f = 0; f < FRAME_LIMIT; ++f) {
            if (readAllocation(input.reader, frame, input.subbands) != RUN_OK) std::abort();
            if (readScfsi(input.reader, frame) != RUN_OK) std::abort();
            if (readScaleFactors(input.reader, frame) != RUN_OK) std::abort();
            for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
                if (readSampleCodes(input.reader, frame) != RUN_OK) std::abort();
                dequantizeGranule(frame);
                scaleGranule(frame, static_cast<uint8_t>(g / 4));
                Granule granule;
                std::memcpy(granule.samples, frame.samples, sizeof granule.samples);
                out.push_back(granule);
            }
            if (findNextFrame(input.reader) != FRAME_FOUND) break;
        }
        return out;
    }();
    return all;
}

// A synthesis writing into a PCM buffer whose flushes go nowhere.
struct Output {
    MemoryHost host{stream()};
    std::vector<uint8_t> storage = std::vector<uint8_t>(PCM_BUFFER_SIZE);
    StreamInfo info{};
    PcmBuffer pcm{};
    std::unique_ptr<SynthesisState> state = std::make_unique<SynthesisState>();

    Output() {
        pcm.storage = storage.data();
        pcm.host = &host;
        pcm.info = &info;
        host.createForWriting("DEMO.WAV", pcm.outputFile);
        resetSynthesis(*state);
        state->offset = 0;
        state->resetPending = false;
    }

    void stepRow() { state->offset = static_cast<uint16_t>((state->offset - 64) & 1023); }
};

typedef void (*MatrixStep)(SynthesisState&, const Fix24[SUBBAND_LIMIT][3], unsigned);
typedef RunResult (*WindowStep)(const SynthesisState&, PcmBuffer&);
typedef RunResult (*GranuleStep)(SynthesisState&, const Fix24[SUBBAND_LIMIT][3], PcmBuffer&);

void Matrixing(benchmark::State& state, MatrixStep matrix) {
    const std::vector<Granule>& all = granules();
    Output out;
    size_t n = 0;
    for (auto _ : state) {
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            for (unsigned row = 0; row < 3; ++row) {
                out.stepRow();
                matrix(*out.state, all[n].samples, row);
            }
            if (++n == all.size()) n = 0;
        }
        benchmark::DoNotOptimize(out.state->ring);
    }
}

// The ring holds real matrixed rows; the window rereads them frame after frame.
void Windowing(benchmark::State& state, MatrixStep matrix, WindowStep window) {
    const std::vector<Granule>& all = granules();
    Output out;
    for (unsigned row = 0; row < 16; ++row) {
        out.stepRow();
        matrix(*out.state, all[row / 3].samples, row % 3);
    }
    for (auto _ : state) {
        out.pcm.writeOffset = 0;
        for (unsigned row = 0; row < 3 * GRANULES_PER_FRAME; ++row) {
            out.stepRow();
            window(*out.state, out.pcm);
        }
        benchmark::DoNotOptimize(out.storage.data());
    }
}

void OutputSamples(benchmark::State& state) {
    Output out;
    int16_t sample = 0;
    for (auto _ : state) {
        for (unsigned n = 0; n < SAMPLES_PER_FRAME; ++n) appendSample(out.pcm, sample++);
        benchmark::DoNotOptimize(out.storage.data());
    }
}

// The synthesis paths store whole rows in place: 36 of them per frame.
void OutputRows(benchmark::State& state) {
    Output out;
    uint8_t value = 0;
    for (auto _ : state) {
        for (unsigned row = 0; row < 3 * GRANULES_PER_FRAME; ++row) {
            if (!pcmRowFits(out.pcm, ROW_SAMPLES)) std::abort();
            std::memset(out.pcm.storage + out.pcm.writeOffset, value++, 2 * ROW_SAMPLES);
            commitPcmRow(out.pcm, ROW_SAMPLES);
        }
        benchmark::DoNotOptimize(out.storage.data());
    }
}

void Synthesis(benchmark::State& state, GranuleStep synthesize) {
    const std::vector<Granule>& all = granules();
    Output out;
    size_t n = 0;
    for (auto _ : state) {
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            synthesize(*out.state, all[n].samples, out.pcm);
            if (++n == all.size()) n = 0;
        }
    }
}

void DecodeFrame(benchmark::State& state) {
    Input input;
    Output out;
    FrameData frame{};
    for (auto _ : state) {
        if (decodeFrame(input.reader, frame, input.subbands, *out.state, out.pcm) != RUN_OK)
            std::abort();
        input.next();
    }
}

}  // namespace

int main(int argc, char** argv) {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("Matrixing/portable", Matrixing, matrixRowPortable);
    RegisterBenchmark("Windowing/portable", Windowing, matrixRowPortable, windowRowPortable);
#if TRILVX_SYNTH_AVX2
    if (synthesisAvx2Supported()) {
        RegisterBenchmark("Matrixing/avx2", Matrixing, matrixRowAvx2);
        RegisterBenchmark("Windowing/avx2", Windowing, matrixRowAvx2, windowRowAvx2);
    }
#endif
    RegisterBenchmark("Output/appendSample", OutputSamples);
    RegisterBenchmark("Output/rows", OutputRows);
    RegisterBenchmark("Synthesis/portable", Synthesis, synthesizeGranulePortable);
#if TRILVX_SYNTH_AVX2
    if (synthesisAvx2Supported())
        RegisterBenchmark("Synthesis/avx2", Synthesis, synthesizeGranuleAvx2);
#endif
    RegisterBenchmark("Synthesis/chosen", Synthesis, synthesizeGranule);
    RegisterBenchmark("DecodeFrame", DecodeFrame);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
