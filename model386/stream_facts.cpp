// The facts of the stream a run decoded, read from the files in the
// model's DOS directory after the run.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "run_facts.h"

namespace {

// The rate of the first frame header in the file's first 4 KiB.
void readRate(const std::string& path, StreamFacts& stream) {
    std::ifstream mp2(path, std::ios::binary);
    if (!mp2) return;
    std::vector<uint8_t> head(4096);
    mp2.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(mp2.gcount()));
    for (size_t i = 0; i + 3 < head.size(); ++i) {
        if (head[i] == 0xFF && (head[i + 1] & 0xF0) == 0xF0) {
            const unsigned index = (head[i + 2] >> 2) & 3;
            const unsigned rates[] = {44100, 48000, 32000, 0};
            stream.rate = rates[index];
            stream.haveStream = true;
            return;
        }
    }
}

// The rate in the wave file's header and the frames in its data chunk,
// 2,304 bytes a frame.
void readWave(const std::string& path, StreamFacts& stream) {
    std::ifstream wav(path, std::ios::binary);
    if (!wav) return;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return;
    auto word = [&](size_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = word(at + 4);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 16 <= bytes.size())
            stream.waveRate = word(at + 12);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            stream.haveWave = true;
            stream.waveDataBytes = std::min<uint64_t>(size, bytes.size() - (at + 8));
            stream.frames = stream.waveDataBytes / 2304;
            return;
        }
        at += 8 + size + (size & 1);
    }
}

}  // namespace

void readStreamFacts(const std::string& directory, StreamFacts& stream) {
    readRate(directory + "/DEMO.MP2", stream);
    readWave(directory + "/DEMO.WAV", stream);
}
