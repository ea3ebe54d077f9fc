// Streams cut short at every byte and streams with random bit flips: the run
// always ends with exit code 0 or 1, and a DEMO.WAV left by a successful run
// has a header whose sizes state the data it holds. The bulk runs in-process
// over the test host; a sample goes through the real program.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/program_runs.h"

namespace faults {
namespace {

constexpr size_t FRAME_BYTES = 144;  // 32 kbit/s at 32 kHz
constexpr size_t HEADER_BYTES = 4;

std::vector<uint8_t> threeFrames() {
    return firstFrames(fixture("speech-32k-32kbps.mp2"), 3, FRAME_BYTES);
}

// A frame after the first counts once its whole 4-byte header is there and
// at least one byte follows it: a read that takes the last bit of the input
// reports the end, and the end ends the search.
uint32_t framesOfPrefix(size_t length) {
    uint32_t frames = 1;
    for (size_t start = FRAME_BYTES; start < 3 * FRAME_BYTES; start += FRAME_BYTES)
        if (length > start + HEADER_BYTES) ++frames;
    return frames;
}

void expectOutcomeOfPrefix(size_t length, int exitCode, const std::string& output) {
    if (length < HEADER_BYTES) {
        EXPECT_EQ(exitCode, 1);
        EXPECT_TRUE(output.ends_with(INVALID_DATA));
    } else {
        EXPECT_EQ(exitCode, 0);
    }
}

TEST(DamagedStreams, CutAtEveryByteInProcess) {
    const std::vector<uint8_t> stream = threeFrames();
    for (size_t length = 0; length <= stream.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        HostRun run({stream.begin(), stream.begin() + static_cast<long>(length)});
        run.go();
        expectOutcomeOfPrefix(length, run.exitCode, run.host.printed);
        if (run.exitCode != 0) {
            EXPECT_FALSE(run.wrote());
            continue;
        }
        EXPECT_EQ(run.program->framesDecoded, framesOfPrefix(length));
        expectConsistentWav(run.wav(), run.program->framesDecoded);
    }
}

TEST(DamagedStreams, CutShortThroughTheRealProgram) {
    const std::vector<uint8_t> stream = threeFrames();
    // Around every header, and a spread of offsets inside the frames.
    std::vector<size_t> lengths{0, 3, 4, 5, 143, 144, 147, 148, 149, 150, 288, 292, 293, 431, 432};
    for (size_t length = 7; length < stream.size(); length += 37) lengths.push_back(length);
    for (const size_t length : lengths) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        ScratchDir dir;
        dir.write("DEMO.MP2", {stream.begin(), stream.begin() + static_cast<long>(length)});
        const ScratchDir::Result result = dir.run();
        EXPECT_EQ(result.signal, 0);
        expectOutcomeOfPrefix(length, result.exitCode, result.output);
        if (result.exitCode != 0) continue;
        const std::vector<uint8_t> wav = readBinaryFile(dir / "DEMO.WAV");
        expectConsistentWav(wav, framesOfPrefix(length));
    }
}

// Damage between whole frames: the run goes on at the next frame and loses
// nothing. Each stream is decoded in-process, damaged and clean, and the
// samples compared: byte for byte where no frame was lost, and past the
// synthesis history (one frame) after a frame that was.
constexpr size_t PCM_FRAME_BYTES = 2304;
constexpr size_t WAV_HEADER_BYTES = 44;

std::vector<uint8_t> demo() {
    return readBinaryFile(std::string(TRILVX_SOURCE_DIR "/examples/DEMO.MP2"));  // 593 frames
}

std::vector<uint8_t> inserted(std::vector<uint8_t> stream, size_t at,
                              const std::vector<uint8_t>& bytes) {
    stream.insert(stream.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
    return stream;
}

// Bytes that hold no header matching the stream's and no zero run.
std::vector<uint8_t> garbage(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(0x5A + 37 * i);
    return bytes;
}

struct DecodedRun {
    uint8_t exitCode;
    uint32_t frames;
    uint64_t skipped;
    std::vector<uint8_t> pcm;  // the wave file's data
    std::string printed;
};

DecodedRun decoded(const std::vector<uint8_t>& stream) {
    HostRun run(stream);
    run.go();
    const std::vector<uint8_t>& wav = run.wav();
    return {run.exitCode,
            run.program->framesDecoded,
            run.program->sync.bytesSkipped,
            {wav.begin() + WAV_HEADER_BYTES, wav.end()},
            run.host.printed};
}

// The PCM of frames first to last - 1 of a decoded run.
std::vector<uint8_t> framesOf(const DecodedRun& run, size_t first, size_t last) {
    return {run.pcm.begin() + static_cast<long>(first * PCM_FRAME_BYTES),
            run.pcm.begin() + static_cast<long>(last * PCM_FRAME_BYTES)};
}

TEST(DamagedStreams, GarbageBetweenFramesLosesNothing) {
    const std::vector<uint8_t> clean = demo();
    const DecodedRun reference = decoded(clean);
    ASSERT_EQ(reference.frames, 593u);
    const struct {
        const char* what;
        size_t at;
        size_t length;
    } cases[] = {
        {"37 bytes after frame 100", 100 * FRAME_BYTES, 37},
        {"one byte after the first frame", FRAME_BYTES, 1},
        {"across the end of the first chunk", 455 * FRAME_BYTES, 30},
        {"a whole frame's worth", 400 * FRAME_BYTES, FRAME_BYTES},
        {"after the last frame, to the end of the input", clean.size(), 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodedRun run = decoded(inserted(clean, c.at, garbage(c.length)));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.frames, reference.frames);
        EXPECT_TRUE(run.pcm == reference.pcm);
        // Bytes looked at to the end of the input without a header are not counted.
        EXPECT_EQ(run.skipped, c.at == clean.size() ? 0 : c.length);
    }
}

// A frame cut short and followed by whole ones: the cut frame is decoded from
// the bits that follow it, the search goes on from where it should have
// ended, which lies inside the next frame, and finds the one after that.
TEST(DamagedStreams, ACutFrameCostsTheFrameAfterIt) {
    const std::vector<uint8_t> clean = demo();
    const DecodedRun reference = decoded(clean);
    for (const size_t kept : {size_t{20}, size_t{70}, size_t{140}}) {
        SCOPED_TRACE(testing::Message() << "frame 50 cut to " << kept << " bytes");
        std::vector<uint8_t> stream = clean;
        stream.erase(stream.begin() + static_cast<long>(50 * FRAME_BYTES + kept),
                     stream.begin() + static_cast<long>(51 * FRAME_BYTES));
        const DecodedRun run = decoded(stream);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.frames, reference.frames - 1);
        EXPECT_EQ(run.skipped, kept);
        EXPECT_TRUE(framesOf(run, 0, 50) == framesOf(reference, 0, 50));
        // Ours from frame 52 on are the stream's from 53 on.
        EXPECT_TRUE(framesOf(run, 52, run.frames) == framesOf(reference, 53, reference.frames));
    }
}

// A run that passed over bytes says how many after FRAMES, on standard
// output, and still ends with 0.
TEST(DamagedStreams, TheRealProgramShowsTheSkippedBytes) {
    ScratchDir dir;
    dir.write("DEMO.MP2", inserted(demo(), 100 * FRAME_BYTES, garbage(37)));
    const ScratchDir::Result result = dir.run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("      FRAMES: 593            \r\n"
                                 "     SKIPPED: 37            \r\n"
                                 "       RATIO: "),
              std::string::npos)
        << result.output;
}

// DEMO.MP2 with byte 8 turned over: the first frame's allocation grows, its
// audio data runs a few bits into the second frame's header, and the search
// finds that header in the byte the data ended in. No frame is lost and no
// byte passed over; past the synthesis history the samples are the clean
// stream's.
TEST(DamagedStreams, AFrameWhoseDataRunsIntoTheNextHeaderLosesNoFrame) {
    const std::vector<uint8_t> clean = demo();
    std::vector<uint8_t> stream = clean;
    stream[8] ^= 1;
    const DecodedRun run = decoded(stream);
    const DecodedRun reference = decoded(clean);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.frames, 593u);
    EXPECT_EQ(run.skipped, 0u);
    EXPECT_TRUE(framesOf(run, 2, run.frames) == framesOf(reference, 2, reference.frames));

    ScratchDir dir;
    dir.write("DEMO.MP2", stream);
    const ScratchDir::Result result = dir.run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("      FRAMES: 593            \r\n"
                                 "       RATIO: "),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("SKIPPED"), std::string::npos) << result.output;
}

// One bit flipped anywhere after the first header: the run goes on to the end
// of the stream, losing at most the frame the bit fell in and the one after.
TEST(DamagedStreams, ASingleFlippedBitLosesAtMostTwoFrames) {
    const std::vector<uint8_t> clean =
        firstFrames(fixture("speech-32k-32kbps.mp2"), 12, FRAME_BYTES);
    std::mt19937 random{20261225};
    for (int i = 0; i < 600; ++i) {
        std::vector<uint8_t> stream = clean;
        const size_t bit = 32 + random() % (stream.size() * 8 - 32);
        stream[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        SCOPED_TRACE(testing::Message() << "bit " << bit);
        const DecodedRun run = decoded(stream);
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_GE(run.frames, 10u);
        EXPECT_LE(run.frames, 13u);
    }
}

// Streams of every rate and bit rate, ten frames each, with one to eight bits
// flipped anywhere.
class BitFlips {
public:
    BitFlips() {
        const struct {
            const char* name;
            size_t frameBytes;
        } sources[] = {
            {"speech-32k-32kbps.mp2", 144},
            {"tones-32k-48kbps.mp2", 216},
            {"noise-48k-32kbps.mp2", 96},
            {"clipped-48k-48kbps.mp2", 144},
        };
        for (const auto& source : sources)
            streams_.push_back(firstFrames(fixture(source.name), 10, source.frameBytes));
    }

    struct Damaged {
        std::vector<uint8_t> bytes;
        bool headerTouched = false;  // a flip fell into the first 4 bytes
    };
    Damaged next() {
        Damaged damaged{streams_[random_() % streams_.size()]};
        const unsigned flips = 1 + random_() % 8;
        for (unsigned i = 0; i < flips; ++i) {
            const size_t bit = random_() % (damaged.bytes.size() * 8);
            damaged.bytes[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            if (bit < HEADER_BYTES * 8) damaged.headerTouched = true;
        }
        return damaged;
    }

private:
    std::vector<std::vector<uint8_t>> streams_;
    std::mt19937 random_{20240606};
};

TEST(DamagedStreams, RandomBitFlipsInProcess) {
    BitFlips flips;
    for (int i = 0; i < 400; ++i) {
        const BitFlips::Damaged damaged = flips.next();
        SCOPED_TRACE("stream " + std::to_string(i));
        HostRun run(damaged.bytes);
        run.go();
        if (run.exitCode == 1) {
            // Only the first header can make a stream fail.
            EXPECT_TRUE(damaged.headerTouched);
            EXPECT_TRUE(run.host.printed.ends_with(INVALID_DATA));
            EXPECT_FALSE(run.wrote());
            continue;
        }
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_GE(run.program->framesDecoded, 1u);
        expectConsistentWav(run.wav(), run.program->framesDecoded);
    }
}

TEST(DamagedStreams, RandomBitFlipsThroughTheRealProgram) {
    BitFlips flips;
    for (int i = 0; i < 40; ++i) {
        const BitFlips::Damaged damaged = flips.next();
        SCOPED_TRACE("stream " + std::to_string(i));
        ScratchDir dir;
        dir.write("DEMO.MP2", damaged.bytes);
        const ScratchDir::Result result = dir.run();
        EXPECT_EQ(result.signal, 0);
        ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode;
        if (result.exitCode == 1) {
            EXPECT_TRUE(result.output.ends_with(INVALID_DATA));
            EXPECT_FALSE(std::filesystem::exists(dir / "DEMO.WAV"));
            continue;
        }
        const std::vector<uint8_t> wav = readBinaryFile(dir / "DEMO.WAV");
        ASSERT_GE(wav.size(), 44u);
        expectConsistentWav(wav, (wav.size() - 44) / 2304);
    }
}

}  // namespace
}  // namespace faults
