// The decoder's stages one by one, each benchmark iteration being one frame,
// so that Google Benchmark's time column reads as nanoseconds per frame
// (bit reading and requantizing are in frame_bench.cpp). The synthesis
// stages run once for each kernel set this processor has, the set's name in
// the benchmark's name:
//   Synthesis/SET      the 12 granules through synthesizeGranule, the one
//                      function of a set's synthesis: each row matrixed and
//                      windowed as the set does it (the AVX2 set windows a
//                      granule's three rows together)
//   Output/appendSamples  12 granules of 96 samples into the PCM buffer, with
//                      its flushes, as the decode run hands them on
//   Output/appendSample   the same 1,152 samples one by one
//   DecodeFrame/SET    all of it, as the decode run does it: the side
//                      information, then for each granule its codes and its
//                      synthesis straight into the place the buffer lends
//   Clock              1,000 additions, each waiting for the one before, a
//                      cycle each: its items per second are the clock rate
//                      at which the times above are so many cycles
// The stream is TRILVX_BENCH_STREAM (bench/run-bench.sh passes its 60-minute
// stream) or else examples/DEMO.MP2; the synthesis stages replay the granules
// of its first frames.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kernels/kernels.h"
#include "pcm/pcm.h"
#include "synth/synth.h"
#include "tests/support/core_extras.h"

namespace {

using namespace bench;

struct Granule {
    GranuleSamples samples;
};

// The scaled granules of the stream's first frames, as the synthesis gets them.
const std::vector<Granule>& granules() {
    static const std::vector<Granule> all = [] {
        constexpr size_t FRAME_LIMIT = 8400;  // five minutes at 32 kHz
        Input input;
        auto frame = std::make_unique<FrameData>();
        openFrame(*frame, input.subbands, requantizeGranulePortable);
        std::vector<Granule> out;
        for (size_t f = 0; f < FRAME_LIMIT; ++f) {
            if (decodeSideInformation(input.reader, *frame) != RUN_OK) std::abort();
            for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
                if (decodeGranule(input.reader, *frame, g) != RUN_OK) std::abort();
                Granule granule;
                std::memcpy(granule.samples, frame->samples, sizeof granule.samples);
                out.push_back(granule);
            }
            if (findNextFrame(input.reader, input.sync) != FRAME_FOUND) break;
        }
        return out;
    }();
    return all;
}

// A synthesis with one kernel set, from a reset.
struct Synthesizer {
    std::unique_ptr<SynthesisState> state = std::make_unique<SynthesisState>();

    explicit Synthesizer(SynthesizeGranule synthesize) {
        openSynthesis(*state, synthesize);
        resetSynthesis(*state);
    }
};

// A PCM buffer whose flushes go nowhere.
struct Output {
    MemoryHost host{stream()};
    std::vector<uint8_t> storage = std::vector<uint8_t>(PCM_BUFFER_SIZE);
    PcmBuffer pcm{};

    Output() {
        openPcmOutput(pcm, host, storage.data());
        host.createForWriting("DEMO.WAV", pcm.outputFile);
    }
};

void Synthesis(benchmark::State& state, SynthesizeGranule synthesize) {
    const std::vector<Granule>& all = granules();
    Synthesizer synth(synthesize);
    int16_t pcm[GRANULE_SAMPLES];
    size_t n = 0;
    for (auto _ : state) {
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            synthesizeGranule(*synth.state, all[n].samples, pcm);
            benchmark::DoNotOptimize(pcm);
            if (++n == all.size()) n = 0;
        }
    }
}

// A frame's samples, different in every frame so that nothing is hoisted.
std::vector<int16_t> frameSamples(unsigned frame) {
    std::vector<int16_t> samples(SAMPLES_PER_FRAME);
    for (unsigned n = 0; n < SAMPLES_PER_FRAME; ++n)
        samples[n] = static_cast<int16_t>(frame * 7919 + n * 40503);
    return samples;
}

void OutputSamples(benchmark::State& state) {
    Output out;
    const std::vector<int16_t> samples = frameSamples(1);
    for (auto _ : state) {
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            if (appendSamples(out.pcm, samples.data() + GRANULE_SAMPLES * g, GRANULE_SAMPLES) !=
                RUN_OK)
                std::abort();
        }
        benchmark::DoNotOptimize(out.storage.data());
    }
}

void OutputSampleBySample(benchmark::State& state) {
    Output out;
    const std::vector<int16_t> samples = frameSamples(1);
    for (auto _ : state) {
        for (int16_t sample : samples) {
            if (appendSample(out.pcm, sample) != RUN_OK) std::abort();
        }
        benchmark::DoNotOptimize(out.storage.data());
    }
}

void DecodeFrame(benchmark::State& state, const KernelSet* set) {
    Input input;
    Output out;
    auto frame = std::make_unique<FrameData>();
    openFrame(*frame, input.subbands, set->requantizeGranule);
    Synthesizer synth(set->synthesizeGranule);
    for (auto _ : state) {
        if (decodeSideInformation(input.reader, *frame) != RUN_OK) std::abort();
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            if (decodeGranule(input.reader, *frame, g) != RUN_OK) std::abort();
            // Made where the output stage lends the place, as the decode run does.
            int16_t* const place = samplesPlace(out.pcm, GRANULE_SAMPLES);
            synthesizeGranule(*synth.state, frame->samples, place);
            if (appendPlacedSamples(out.pcm, place, GRANULE_SAMPLES) != RUN_OK) std::abort();
        }
        input.next();
    }
}

// One addition after another, each waiting for the one before: a clock
// cycle each on every processor this runs on at speed (x86-64, ARMv8), so
// that 1,000 of them take 1,000 cycles at whatever clock the core runs just
// then. The empty asm keeps the compiler from folding them into one.
inline void dependentAdd(uint64_t& value) {
    value += 1;
    __asm__ volatile("" : "+r"(value));
}

void Clock(benchmark::State& state) {
    uint64_t value = 0;
    for (auto _ : state) {
#pragma GCC unroll 10
        for (unsigned n = 0; n < 1000; ++n) dependentAdd(value);
    }
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(int64_t{state.iterations()} * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    using benchmark::RegisterBenchmark;
    // The sets this processor runs, fastest first.
    std::vector<const KernelSet*> sets;
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n) {
        if ((KERNEL_SETS[n].needs & ~processorFeatures()) == 0) sets.push_back(&KERNEL_SETS[n]);
    }
    for (const KernelSet* set : sets)
        RegisterBenchmark((std::string("Synthesis/") + set->name).c_str(), Synthesis,
                          set->synthesizeGranule);
    RegisterBenchmark("Output/appendSamples", OutputSamples);
    RegisterBenchmark("Output/appendSample", OutputSampleBySample);
    for (const KernelSet* set : sets)
        RegisterBenchmark((std::string("DecodeFrame/") + set->name).c_str(), DecodeFrame, set);
    RegisterBenchmark("Clock", Clock);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
