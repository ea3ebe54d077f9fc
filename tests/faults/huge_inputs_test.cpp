// Huge inputs: no counter wraps silently. The test host reports sizes and
// counts beyond 32 bits' worth instead of real files of 4 GiB.
#include <gtest/gtest.h>

#include "tests/support/core_extras.h"
#include "tests/support/program_runs.h"

namespace faults {
namespace {

constexpr uint64_t TWO_TO_32 = uint64_t{1} << 32;
constexpr uint32_t SATURATED = 0xFFFFFFFF;

std::vector<uint8_t> speech() { return fixture("speech-32k-32kbps.mp2"); }  // 42 frames

std::string printedValue(const std::string& printed, const std::string& label) {
    const size_t at = printed.find(label);
    if (at == std::string::npos) return "(no " + label + ")";
    const size_t start = at + label.size();
    return printed.substr(start, printed.find(' ', start) - start);
}

// The smallest input size whose estimate no longer fits 32 bits: the estimate
// is size x ratio / 65,536 with the ratio in 16.16, so it is size x ratio >= 2^48.
uint32_t firstSaturatingSize(uint32_t ratio) {
    return static_cast<uint32_t>(((uint64_t{1} << 48) + ratio - 1) / ratio);
}

TEST(HugeInputs, EstimatedSizeSaturatesForInputsNearFourGigabytes) {
    const uint32_t ratio32 = 0x0010A8F6;  // 16.66 for 32 kbit/s
    const uint32_t edge = firstSaturatingSize(ratio32);
    for (const uint32_t size : {edge - 1, edge, edge + 1000, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        SCOPED_TRACE("input size " + std::to_string(size));
        HostRun run(speech());
        run.host.reportedSizes["DEMO.MP2"] = size;
        run.go();
        ASSERT_EQ(run.exitCode, EXIT_SUCCESS_CODE);
        const uint64_t exact = uint64_t{size} * ratio32 >> 16;
        const uint64_t shown = exact > SATURATED ? SATURATED : exact;
        EXPECT_EQ(printedValue(run.host.printed, "   ESTM SIZE: "), std::to_string(shown));
        EXPECT_EQ(printedValue(run.host.printed, " ESTM FRAMES: "), std::to_string(shown / 2304));
        // Far from the estimate, the bar has not moved.
        EXPECT_EQ(run.program->framesDecoded, 42u);
        expectConsistentWav(run.wav(), 42);
    }
    EXPECT_LE(uint64_t{edge - 1} * ratio32 >> 16, SATURATED);
}

TEST(HugeInputs, EstimatedSizeSaturatesAtFortyEightKilobits) {
    HostRun run(fixture("speech-32k-48kbps.mp2"));
    run.host.reportedSizes["DEMO.MP2"] = firstSaturatingSize(0x000AA8F6);
    run.go();
    ASSERT_EQ(run.exitCode, EXIT_SUCCESS_CODE);
    EXPECT_EQ(printedValue(run.host.printed, "   ESTM SIZE: "), "4294967295");
    EXPECT_EQ(printedValue(run.host.printed, " ESTM FRAMES: "), "1864135");
}

// A host that lets the run believe it has already written most of 4 GiB when
// the header template has gone out, so that the count passes 2^32 during the
// run's flushes.
class NearlyFullCountHost : public TestHost {
public:
    PcmBuffer* pcm = nullptr;
    uint64_t startCount = 0;
    bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) override {
        const bool written = TestHost::writeFile(handle, bytes, count);
        if (first_ && pcm != nullptr) pcm->bytesWritten = startCount;
        first_ = false;
        return written;
    }

private:
    bool first_ = true;
};

TEST(HugeInputs, OutputBeyondFourGigabytesSaturatesTheHeaderAndTheSummaryShowsTheTrueCount) {
    for (const uint64_t startCount : {TWO_TO_32 - 1000, TWO_TO_32 - 96768 - 36, TWO_TO_32 + 5}) {
        SCOPED_TRACE("count " + std::to_string(startCount) + " after the header");
        NearlyFullCountHost host;
        auto program = std::make_unique<Program>();
        host.pcm = &program->pcm;
        host.startCount = startCount;
        host.putFile("DEMO.MP2", speech());
        ASSERT_EQ(runProgram(host, *program), EXIT_SUCCESS_CODE);

        const uint64_t total = startCount + 42 * 2304;
        EXPECT_EQ(program->pcm.bytesWritten, total);
        const std::vector<uint8_t>& wav = host.file("DEMO.WAV");
        EXPECT_EQ(wav.size(), 44u + 42 * 2304) << "only the real data is in the file";
        const uint64_t riff = total + 36;
        EXPECT_EQ(le32(wav, 40), total > SATURATED ? SATURATED : total) << "data size";
        EXPECT_EQ(le32(wav, 4), riff > SATURATED ? SATURATED : riff) << "RIFF size";
        EXPECT_EQ(printedValue(host.printed, " ACTUAL SIZE: "), std::to_string(total));
        const uint64_t input = speech().size();
        EXPECT_EQ(printedValue(host.printed, "       RATIO: "),
                  std::to_string((2 * total + input) / (2 * input)) + ":1");
    }
}

// The header's sizes at the edges of 32 bits, written straight by the wave
// file's last step.
TEST(HugeInputs, HeaderSizesSaturateAtTheEdgeOfThirtyTwoBits) {
    struct Case {
        uint64_t outputBytes;
        uint32_t dataSize;
        uint32_t riffSize;
    };
    const Case cases[] = {
        {0xFFFFFFDBu, 0xFFFFFFDBu, SATURATED},  // RIFF size exactly 2^32 - 1
        {0xFFFFFFDCu, 0xFFFFFFDCu, SATURATED},  // RIFF size would be 2^32
        {0xFFFFFFFFu, SATURATED, SATURATED},
        {TWO_TO_32, SATURATED, SATURATED},  // would wrap to 0
        {TWO_TO_32 + 2304, SATURATED, SATURATED},
        {uint64_t{1} << 40, SATURATED, SATURATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("outputBytes " + std::to_string(c.outputBytes));
        TestHost host;
        std::vector<uint8_t> storage(PCM_BUFFER_SIZE);
        PcmBuffer pcm{};
        openPcmOutput(pcm, host, storage.data());
        ASSERT_EQ(createWavFile(pcm, "DEMO.WAV", 32000), RUN_OK);
        pcm.bytesWritten = c.outputBytes;
        ASSERT_EQ(finishWavFile(pcm), RUN_OK);
        const std::vector<uint8_t>& wav = host.file("DEMO.WAV");
        EXPECT_EQ(le32(wav, 40), c.dataSize);
        EXPECT_EQ(le32(wav, 4), c.riffSize);
    }
}

// A full buffer that takes the count past 2^32 adds its 65,536 bytes in 64 bits.
TEST(HugeInputs, BufferFlushCountsPastThirtyTwoBits) {
    TestHost host;
    std::vector<uint8_t> storage(PCM_BUFFER_SIZE);
    PcmBuffer pcm{};
    openPcmOutput(pcm, host, storage.data());
    pcm.bytesWritten = TWO_TO_32 - 65536 + 2;
    ASSERT_TRUE(host.createForWriting("DEMO.WAV", pcm.outputFile));
    for (uint32_t i = 0; i < PCM_BUFFER_SIZE / 2; ++i) ASSERT_EQ(appendSample(pcm, 1), RUN_OK);
    EXPECT_EQ(pcm.bytesWritten, TWO_TO_32 + 2);
    pcm.writeOffset = 100;
    ASSERT_EQ(flushPcmRemainder(pcm), RUN_OK);
    EXPECT_EQ(pcm.bytesWritten, TWO_TO_32 + 102);
}

// The progress bar as the screen shows it: the percentage text from cell 9
// and the filled cells outside it.
struct BarView {
    unsigned percent;
    unsigned filledOutsideText;
};

class ProgressFixture {
public:
    explicit ProgressFixture(uint32_t estimatedFrames) : estimates_{0, estimatedFrames} {
        showInformation(host_, host_, bar_, 1, 2, estimates_);
    }
    BarView after(uint32_t framesDecoded) {
        updateProgress(host_, bar_, framesDecoded, estimates_.estimatedFrames);
        const unsigned row = bar_.cursorRow - 1u;
        BarView view{0, 0};
        unsigned cell = PERCENT_CELL;
        for (; cell < BAR_CELLS; ++cell) {
            const uint8_t c = host_.screenCharAt(row, 1 + cell);
            if (c < '0' || c > '9') break;
            view.percent = view.percent * 10 + (c - '0');
        }
        EXPECT_EQ(host_.screenCharAt(row, 1 + cell), '%');
        for (unsigned i = 0; i < BAR_CELLS; ++i)
            if ((i < PERCENT_CELL || i > cell) && host_.screenCharAt(row, 1 + i) == BAR_FILL_GLYPH)
                ++view.filledOutsideText;
        return view;
    }

private:
    TestHost host_;
    Estimates estimates_;
    ProgressBar bar_{};
};

// F x 1024 outgrows 32 bits from F = 4,194,304 on; a 32-bit product would
// wrap there and the bar would fall back to 0%.
TEST(HugeInputs, ProgressNeverFallsBackPastFourMillionFrames) {
    ProgressFixture bar(8388608);
    const BarView half = bar.after(4194304);
    EXPECT_EQ(half.percent, 50u);
    EXPECT_EQ(half.filledOutsideText, 9u);  // cells 0 to 8; the text covers 9 to 11
    unsigned last = 0;
    for (const uint32_t frames :
         {4194303u, 4194304u, 4194305u, 6000000u, 8388607u, 8388608u, 8388609u, 0xFFFFFFFFu}) {
        const BarView view = bar.after(frames);
        EXPECT_GE(view.percent, last) << frames << " frames";
        last = view.percent;
    }
    EXPECT_EQ(last, 100u);
}

TEST(HugeInputs, ProgressAgainstTheLargestEstimate) {
    ProgressFixture bar(0xFFFFFFFF);
    struct Case {
        uint32_t frames;
        unsigned percent;
    };
    // p = floor(F x 1024 / E); the percentage is floor(p x 100 / 1024).
    const Case cases[] = {
        {4194304, 0},
        {0x80000000u, 50},
        {0xFFFFFFFEu, 99},
        {0xFFFFFFFFu, 100},
    };
    for (const Case& c : cases) EXPECT_EQ(bar.after(c.frames).percent, c.percent) << c.frames;
    const BarView full = bar.after(0xFFFFFFFF);
    EXPECT_EQ(full.filledOutsideText, 16u);  // all 20 but the four cells of "100%"
}

}  // namespace
}  // namespace faults
