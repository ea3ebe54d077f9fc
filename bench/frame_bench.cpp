// Bit reading and requantizing: a frame's side information and its twelve
// granules, then the sync search after it, frame after frame, with each
// kernel set this processor runs. Nothing is synthesized: each benchmark
// iteration is the frame decoder's own work on one frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "kernels/kernels.h"

namespace {

using namespace bench;

void ReadAndRequantize(benchmark::State& state, const KernelSet* kernels) {
    Input input;
    FrameData frame{};
    openFrame(frame, input.subbands, kernels->requantizeGranule);
    for (auto _ : state) {
        if (decodeSideInformation(input.reader, frame) != RUN_OK) std::abort();
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            if (decodeGranule(input.reader, frame, g) != RUN_OK) std::abort();
            // Where the synthesis would take the granule.
            benchmark::DoNotOptimize(frame.samples);
        }
        input.next();
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n) {
        const KernelSet& kernels = KERNEL_SETS[n];
        if ((kernels.needs & ~processorFeatures()) != 0) continue;
        const std::string name = std::string("ReadAndRequantize/") + kernels.name;
        benchmark::RegisterBenchmark(name.c_str(), ReadAndRequantize, &kernels);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
