// What the benchmarks share: the stream they decode, held in memory, and a
// host that serves it and drops whatever is written.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/input.h"
#include "layer2/layer2.h"

namespace bench {

// Serves one input file from memory and drops whatever is written.
class MemoryHost final : public FileServices {
public:
    explicit MemoryHost(const std::vector<uint8_t>& input) : input_(input) {}
    uint64_t bytesWritten = 0;

    void rewind() { position_ = 0; }
    bool openForReading(const char*, FileHandle& handle) override {
        handle = 3;
        position_ = 0;
        return true;
    }
    bool createForWriting(const char*, FileHandle& handle) override {
        handle = 4;
        return true;
    }
    bool readFile(FileHandle, BufferPtr buffer, uint16_t count, uint16_t& bytesRead) override {
        const size_t left = input_.size() - position_;
        bytesRead = static_cast<uint16_t>(left < count ? left : count);
        std::memcpy(buffer, input_.data() + position_, bytesRead);
        position_ += bytesRead;
        return true;
    }
    bool writeFile(FileHandle, const uint8_t*, uint16_t count) override {
        bytesWritten += count;
        return true;
    }
    bool seekToStart(FileHandle) override { return true; }
    bool fileSize(FileHandle, uint32_t& size) override {
        size = static_cast<uint32_t>(input_.size());
        return true;
    }
    bool closeFile(FileHandle) override { return true; }

private:
    const std::vector<uint8_t>& input_;
    size_t position_ = 0;
};

inline std::vector<uint8_t> readStream() {
    const char* chosen = std::getenv("TRILVX_BENCH_STREAM");
    const std::string path = chosen ? chosen : TRILVX_SOURCE_DIR "/examples/DEMO.MP2";
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
    }
    if (bytes.size() < 4) {
        std::fprintf(stderr, "stage_bench: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return bytes;
}

inline const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes = readStream();
    return bytes;
}

// The input opened, standing after the first header; again from the start
// whenever the stream is over.
struct Input {
    MemoryHost host{stream()};
    std::vector<uint8_t> chunk = std::vector<uint8_t>(INPUT_CHUNK_SIZE);
    StreamInfo info{};
    BitReader reader{};
    FrameSync sync{};
    uint8_t subbands = SUBBAND_LIMIT;

    Input() { restart(); }

    void restart() {
        if (openInput(host, reader, info, "DEMO.MP2", chunk.data()) != RUN_OK) std::abort();
        subbands = subbandsOf(info);
        openFrameSync(sync, info);
    }

    // After a frame: on to the next header, or back to the first frame.
    void next() {
        if (findNextFrame(reader, sync) != FRAME_FOUND) restart();
    }
};

}  // namespace bench
