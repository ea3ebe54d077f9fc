// The whole decoder on every bundled stream: the real program against
// Debian's mpg123, its DEMO.WAV read back by sox and ffprobe, and every
// granule of the frame decoder's output through a double-precision
// filterbank. The peer tools are required (tools/run-tests installs them);
// a missing one fails the test with the package to install.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/support/core_extras.h"
#include "tests/support/program_runs.h"
#include "tests/support/stream_granules.h"
#include "tests/support/test_host.h"
#include "tests/synth/reference_synthesis.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned GRANULE_BYTES = 2 * GRANULE_SAMPLES;

std::string testNameOf(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.stem().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// What the first header of a bundled stream says. The streams carry no
// padding, so every frame has the same length.
struct StreamFacts {
    uint32_t rate;
    uint32_t frameBytes;
    uint32_t frames;
};

StreamFacts factsOf(const std::vector<uint8_t>& stream) {
    const uint32_t rate = ((stream[2] >> 2) & 3) == 1 ? 48000 : 32000;
    const uint32_t bitRate = (stream[2] >> 4) == 1 ? 32000 : 48000;
    const uint32_t frameBytes = 144 * bitRate / rate;
    return {rate, frameBytes, static_cast<uint32_t>(stream.size() / frameBytes)};
}

void writeBinaryFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string name = (fs::temp_directory_path() / "trilvx-endtoend-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = name;
    }
    ~TemporaryDirectory() { fs::remove_all(path); }
    fs::path path;
};

// Runs a shell command in dir; its standard output, and its exit status.
std::string runIn(const fs::path& dir, const std::string& command, int& status) {
    const std::string line = "cd '" + dir.string() + "' && " + command + " </dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return "";
    }
    std::string output;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

bool haveTool(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

#define REQUIRE_TOOL(tool, package) \
    ASSERT_TRUE(haveTool(tool)) << tool << " is missing: install Debian's package " << package

// A RIFF/WAVE file as any reader takes it: the fmt and data chunks found by
// walking the chunk list.
struct Wave {
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    std::vector<int16_t> samples;
};

bool parseWave(const std::vector<uint8_t>& bytes, Wave& wave) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = le32(bytes, at + 4);
        const size_t body = at + 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
            wave.format = le16(bytes, body);
            wave.channels = le16(bytes, body + 2);
            wave.rate = le32(bytes, body + 4);
            wave.bits = le16(bytes, body + 14);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const size_t end = std::min<size_t>(bytes.size(), body + size);
            for (size_t i = body; i + 1 < end; i += 2) {
                wave.samples.push_back(static_cast<int16_t>(le16(bytes, i)));
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

// DEMO.MP2 in a directory of its own, decoded by the real program.
class BundledStream : public ::testing::TestWithParam<fs::path> {
protected:
    TemporaryDirectory dir;
    std::vector<uint8_t> stream;
    StreamFacts facts{};
    std::vector<uint8_t> wav;

    void SetUp() override {
        stream = readBinaryFile(GetParam().string());
        ASSERT_GE(stream.size(), 4u);
        facts = factsOf(stream);
        ASSERT_EQ(stream.size() % facts.frameBytes, 0u) << "a bundled stream without padding";
        fs::copy_file(GetParam(), dir.path / "DEMO.MP2");
        int status = 0;
        const std::string screen = runIn(dir.path, "'" TRILVX_BINARY_DIR "/trilvx' 2>&1", status);
        ASSERT_EQ(status, 0) << screen;
        wav = readBinaryFile((dir.path / "DEMO.WAV").string());
    }

    uint32_t samples() const { return facts.frames * SAMPLES_PER_FRAME; }
};

TEST_P(BundledStream, WaveFileHasTheStreamsRateAndLength) {
    const uint32_t dataBytes = 2 * samples();
    ASSERT_EQ(wav.size(), WAV_HEADER_SIZE + dataBytes);
    EXPECT_EQ(le32(wav, 4), dataBytes + 36);
    EXPECT_EQ(le32(wav, 24), facts.rate);
    EXPECT_EQ(le32(wav, 28), 2 * facts.rate);
    EXPECT_EQ(le32(wav, 40), dataBytes);
    Wave ours;
    ASSERT_TRUE(parseWave(wav, ours));
    EXPECT_EQ(ours.format, 1);
    EXPECT_EQ(ours.channels, 1);
    EXPECT_EQ(ours.bits, 16);
}

// The program's DEMO.WAV is byte for byte what the decoder writes through
// the scriptable host, whose writes go to the file just as they are made,
// also over an older, longer DEMO.WAV.
TEST_P(BundledStream, WaveFileIsWhatThePlainWritesMake) {
    HostRun plainRun(stream);
    ASSERT_EQ(plainRun.go().exitCode, EXIT_SUCCESS_CODE);
    const std::vector<uint8_t>& plain = plainRun.wav();
    EXPECT_EQ(wav, plain);

    writeBinaryFile(dir.path / "DEMO.WAV", std::vector<uint8_t>(plain.size() + 100000, 0xA5));
    int status = 0;
    const std::string screen = runIn(dir.path, "'" TRILVX_BINARY_DIR "/trilvx' 2>&1", status);
    ASSERT_EQ(status, 0) << screen;
    EXPECT_EQ(readBinaryFile((dir.path / "DEMO.WAV").string()), plain);
}

// Every sample within one step of mpg123's. mpg123 decodes a frame only once
// it has seen the next header, so a one-frame stream goes to it with its
// frame twice and the first frame's samples are compared.
TEST_P(BundledStream, WithinOneOfMpg123) {
    REQUIRE_TOOL("mpg123", "mpg123");
    std::vector<uint8_t> peerInput = stream;
    if (facts.frames == 1) peerInput.insert(peerInput.end(), stream.begin(), stream.end());
    writeBinaryFile(dir.path / "peer.mp2", peerInput);
    int status = 0;
    const std::string said = runIn(dir.path, "mpg123 -q -w peer.wav peer.mp2 2>&1", status);
    ASSERT_EQ(status, 0) << said;

    Wave peer;
    ASSERT_TRUE(parseWave(readBinaryFile((dir.path / "peer.wav").string()), peer));
    EXPECT_EQ(peer.format, 1);
    EXPECT_EQ(peer.channels, 1) << "mpg123 keeps a mono stream mono";
    EXPECT_EQ(peer.bits, 16);
    EXPECT_EQ(peer.rate, facts.rate) << "mpg123 does not resample";
    const size_t peerFrames = facts.frames == 1 ? 2 : facts.frames;
    ASSERT_EQ(peer.samples.size(), peerFrames * SAMPLES_PER_FRAME);

    Wave ours;
    ASSERT_TRUE(parseWave(wav, ours));
    ASSERT_EQ(ours.samples.size(), samples());
    int largest = 0;
    size_t differing = 0;
    for (size_t n = 0; n < ours.samples.size(); ++n) {
        const int difference = std::abs(ours.samples[n] - peer.samples[n]);
        largest = std::max(largest, difference);
        if (difference != 0) ++differing;
        ASSERT_LE(difference, 1) << "sample " << n << ": ours " << ours.samples[n] << ", mpg123 "
                                 << peer.samples[n];
    }
    std::cout << GetParam().filename().string() << ": " << ours.samples.size()
              << " samples, largest difference from mpg123 " << largest << ", " << differing
              << " differ\n";
    RecordProperty("largest_difference", largest);
    RecordProperty("differing_samples", static_cast<int>(differing));
}

TEST_P(BundledStream, SoxAndFfprobeReadRateAndDuration) {
    REQUIRE_TOOL("sox", "sox");
    REQUIRE_TOOL("ffprobe", "ffmpeg");
    const std::string rate = std::to_string(facts.rate);
    const std::string count = std::to_string(samples());
    int status = 0;
    EXPECT_EQ(runIn(dir.path, "sox --i -r DEMO.WAV", status), rate + "\n");
    EXPECT_EQ(runIn(dir.path, "sox --i -s DEMO.WAV", status), count + "\n");
    EXPECT_EQ(runIn(dir.path, "sox --i -c DEMO.WAV", status), "1\n");
    EXPECT_NEAR(std::stod(runIn(dir.path, "sox --i -D DEMO.WAV", status)),
                static_cast<double>(samples()) / facts.rate, 1e-6);

    const std::string probed = runIn(dir.path,
                                     "ffprobe -v error -select_streams a:0 -show_entries "
                                     "stream=codec_name,sample_rate,channels,duration_ts "
                                     "-of default=noprint_wrappers=1 DEMO.WAV",
                                     status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(probed, "codec_name=pcm_s16le\nsample_rate=" + rate +
                          "\nchannels=1\nduration_ts=" + count + "\n");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, BundledStream, ::testing::ValuesIn(bundledStreams()),
                         testNameOf);

// Every granule of the stream as the decode run makes it, with the kernel set
// the program chooses on this processor.
class DecodedGranules : public ::testing::TestWithParam<fs::path> {
protected:
    std::vector<uint8_t> stream;
    std::vector<DecodedGranule> granules;

    void SetUp() override {
        stream = readBinaryFile(GetParam().string());
        DecodedStream decoded = decodeStreamGranules(stream, chooseKernelSet(processorFeatures()));
        ASSERT_EQ(decoded.frames, factsOf(stream).frames);
        granules = std::move(decoded.granules);
    }
};

// The frame decoder's real granules: our PCM within 2 of the exact
// filterbank, and equal to the shifted-vector model bit for bit.
TEST_P(DecodedGranules, StayWithinTwoOfTheExactFilterbank) {
    ReferenceSynthesis reference;
    ShiftedIntegerSynthesis shifted;
    double largest = 0;
    size_t compared = 0;
    for (size_t n = 0; n < granules.size(); ++n) {
        const DecodedGranule& g = granules[n];
        for (unsigned r = 0; r < 3; ++r) {
            const ReferenceSynthesis::Row exact =
                reference.synthesize(ReferenceSynthesis::rowOf(g.samples, r));
            const std::array<int16_t, 32> model = shifted.synthesize(g.samples, r);
            for (unsigned j = 0; j < 32; ++j) {
                const int16_t ours = g.pcm[r * 32 + j];
                ASSERT_EQ(ours, model[j]) << "granule " << n << " row " << r << " position " << j;
                if (!withinPcmRange(exact[j])) continue;
                const double difference = std::fabs(ours - exact[j]);
                largest = std::max(largest, difference);
                ++compared;
                ASSERT_LT(difference, 2.0) << "granule " << n << " row " << r << " position " << j
                                           << ": ours " << ours << ", exact " << exact[j];
            }
        }
    }
    std::cout << GetParam().filename().string() << ": " << compared
              << " samples compared, largest difference from the exact filterbank " << largest
              << "\n";
}

// The granules are the program's own output: the whole program, run
// on the same stream, writes exactly their samples to DEMO.WAV.
TEST_P(DecodedGranules, AreWhatTheProgramWrites) {
    TestHost host;
    host.putFile("DEMO.MP2", stream);
    auto program = std::make_unique<Program>();
    ASSERT_EQ(runProgram(host, *program), EXIT_SUCCESS_CODE);
    const std::vector<uint8_t>& wav = host.file("DEMO.WAV");
    ASSERT_EQ(wav.size(), WAV_HEADER_SIZE + granules.size() * GRANULE_BYTES);
    for (size_t n = 0; n < granules.size(); ++n) {
        for (unsigned s = 0; s < GRANULE_SAMPLES; ++s) {
            const size_t at = WAV_HEADER_SIZE + n * GRANULE_BYTES + 2 * s;
            ASSERT_EQ(static_cast<int16_t>(le16(wav, at)), granules[n].pcm[s])
                << "granule " << n << " sample " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, DecodedGranules, ::testing::ValuesIn(bundledStreams()),
                         testNameOf);

}  // namespace
