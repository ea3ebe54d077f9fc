// Bit reading and requantizing: a frame's side information and its twelve
// granules, then the sync search after it, frame after frame, with each
// kernel set this processor runs. Nothing is synthesized: each benchmark
// iteration is the frame decoder's own work on one frame.
//
// And the sync search over a long run of zero bytes, as after a stream whose
// file was padded or zeroed to a great length: the search as it is, beside
// the byte-at-a-time skip it replaced, in bytes per second.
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

// Chunks of zero bytes, 64 MiB of them, then the end of the file. The chunk
// buffer is zeroed once; each read only says it delivered a chunk, so the
// figures are the skip's alone, without the copy a real read makes.
class ZeroHost final : public FileServices {
public:
    static constexpr uint32_t CHUNKS = 1024;
    uint32_t chunksLeft = CHUNKS;
    bool openForReading(const char*, FileHandle&) override { return false; }
    bool createForWriting(const char*, FileHandle&) override { return false; }
    bool readFile(FileHandle, BufferPtr, uint16_t count, uint16_t& bytesRead) override {
        bytesRead = chunksLeft > 0 ? count : 0;
        if (chunksLeft > 0) --chunksLeft;
        return true;
    }
    bool writeFile(FileHandle, const uint8_t*, uint16_t) override { return false; }
    bool seekToStart(FileHandle) override { return false; }
    bool fileSize(FileHandle, uint32_t&) override { return false; }
    bool closeFile(FileHandle) override { return true; }
};

// The skip as it was: one byte at a time, the next chunk read as the last
// bit of the current one is taken.
uint32_t skipZeroBitsBytewise(BitReader& reader) {
    while (reader.state == READ_OK) {
        if (reader.bytePos >= reader.limit && refillInput(reader) != READ_OK) break;
        const unsigned untaken = reader.chunk[reader.bytePos] & (0xFFu >> reader.bitPos);
        if (untaken == 0) {
            reader.bitPos = 0;
            if (++reader.bytePos == reader.limit) refillInput(reader);
            continue;
        }
        const unsigned bitPos = static_cast<unsigned>(__builtin_clz(untaken)) - 24 + 1;
        if (bitPos < 8) {
            reader.bitPos = static_cast<uint8_t>(bitPos);
        } else {
            reader.bitPos = 0;
            if (++reader.bytePos == reader.limit) refillInput(reader);
        }
        return reader.state == READ_FAILED ? 0 : 1;
    }
    return 0;
}

template <uint32_t (*skip)(BitReader&)>
void SkipZeroBytes(benchmark::State& state) {
    std::vector<uint8_t> chunk(INPUT_CHUNK_SIZE, 0);
    for (auto _ : state) {
        ZeroHost host;
        BitReader reader{};
        reader.chunk = chunk.data();
        reader.host = &host;
        reader.state = READ_OK;
        refillInput(reader);
        if (skip(reader) != 0 || reader.state != READ_END_OF_INPUT) std::abort();
    }
    state.SetBytesProcessed(int64_t{state.iterations()} * ZeroHost::CHUNKS * INPUT_CHUNK_SIZE);
}

}  // namespace

int main(int argc, char** argv) {
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n) {
        const KernelSet& kernels = KERNEL_SETS[n];
        if ((kernels.needs & ~processorFeatures()) != 0) continue;
        const std::string name = std::string("ReadAndRequantize/") + kernels.name;
        benchmark::RegisterBenchmark(name.c_str(), ReadAndRequantize, &kernels);
    }
    benchmark::RegisterBenchmark("SkipZeroBytes/now", SkipZeroBytes<skipZeroBits>);
    benchmark::RegisterBenchmark("SkipZeroBytes/bytewise", SkipZeroBytes<skipZeroBitsBytewise>);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
