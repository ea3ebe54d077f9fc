// Bit reading and dequantizing: decodeFrame and the sync search after it,
// frame after frame, with the synthesis left out. This program has its own
// synthesizeGranule, which takes the granule and makes nothing of it, so each
// benchmark iteration is the frame decoder's own work on one frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/bench_support.h"
#include "synth/synth.h"

RunResult synthesizeGranule(SynthesisState&, const Fix24 samples[SUBBAND_LIMIT][3], PcmBuffer&) {
    benchmark::DoNotOptimize(samples[0][0]);
    return RUN_OK;
}

namespace {

using namespace bench;

void ReadAndDequantize(benchmark::State& state) {
    Input input;
    FrameData frame{};
    auto synthesis = std::make_unique<SynthesisState>();
    PcmBuffer pcm{};
    for (auto _ : state) {
        if (decodeFrame(input.reader, frame, input.subbands, *synthesis, pcm) != RUN_OK)
            std::abort();
        input.next();
    }
}

}  // namespace

BENCHMARK(ReadAndDequantize);

BENCHMARK_MAIN();
