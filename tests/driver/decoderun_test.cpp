// The decode run over whole streams, through the test host.
#include <gtest/gtest.h>

#include <memory>

#include "driver/driver.h"
#include "tests/support/program_runs.h"

namespace {

constexpr size_t FRAME_BYTES = 144;  // 32 kbit/s at 32 kHz
const std::vector<uint8_t> HEADER{0xFF, 0xFD, 0x18, 0xC0};

// A frame whose allocations are all 0: the header, then zero bits only.
std::vector<uint8_t> silentFrames(size_t count, std::vector<uint8_t> header = HEADER) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.resize(bytes.size() + FRAME_BYTES - 4, 0);
    }
    return bytes;
}

// A successful run of silent frames: the file is the header and the data.
void expectSilentWav(const HostRun& run, uint32_t frames) {
    const uint32_t dataBytes = frames * 2304;
    EXPECT_EQ(run.exitCode, EXIT_SUCCESS_CODE);
    EXPECT_EQ(run.program->framesDecoded, frames);
    EXPECT_EQ(run.program->pcm.bytesWritten, dataBytes);
    ASSERT_EQ(run.wav().size(), 44u + dataBytes);
    EXPECT_EQ(le32(run.wav(), 4), dataBytes + 36);
    EXPECT_EQ(le32(run.wav(), 40), dataBytes);
    EXPECT_TRUE(
        std::all_of(run.wav().begin() + 44, run.wav().end(), [](uint8_t b) { return b == 0; }));
}

TEST(DecodeRun, StreamLengths) {
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        uint32_t frames;
    };
    std::vector<uint8_t> cutShort = silentFrames(3);
    cutShort.resize(2 * FRAME_BYTES + 20);
    const std::vector<Case> cases = {
        {"one frame", silentFrames(1), 1},
        {"only a header, decoded from zero bits", HEADER, 1},
        {"a last frame cut short", cutShort, 3},
        {"29 frames, the first full buffer inside", silentFrames(29), 29},
        {"256 frames, nine full buffers", silentFrames(256), 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostRun run(c.input);
        run.go();
        expectSilentWav(run, c.frames);
        EXPECT_EQ(run.host.callsAfterFailure().size(), 0u);
    }
}

TEST(DecodeRun, FullBuffersGoOutInTwoWritesAndAnEmptyRemainderInNone) {
    HostRun run(silentFrames(256));
    run.go();
    // The template, nine buffers of two writes each, no remainder, the rewrite.
    EXPECT_EQ(run.host.count(HostCall::WriteFile), 1u + 9 * 2 + 1);
    EXPECT_EQ(run.host.count(HostCall::SeekToStart), 1u);
}

// A set bit where the zero bits should run to the next header, and bytes
// that are no frame between two frames: the run goes on at the next header
// that matches the first, and counts only the bytes passed over after the
// frame's end.
TEST(DecodeRun, GoesOnAfterDamageAndCountsTheBytesPassedOver) {
    std::vector<uint8_t> strayBit = silentFrames(5);
    strayBit[3 * FRAME_BYTES - 1] = 0x10;  // in the last byte of the third frame
    std::vector<uint8_t> garbage = silentFrames(5);
    garbage.insert(garbage.begin() + 2 * FRAME_BYTES, {0x12, 0x34, 0xFF, 0xFE, 0x00, 0x56, 0x78});
    const struct {
        const char* what;
        std::vector<uint8_t> input;
        uint64_t skipped;
    } cases[] = {{"a stray bit", strayBit, 0}, {"seven bytes of garbage", garbage, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostRun run(c.input);
        run.go();
        expectSilentWav(run, 5);
        EXPECT_EQ(run.program->sync.bytesSkipped, c.skipped);
    }
}

TEST(DecodeRun, LaterHeadersAreDecodedLikeTheFirst) {
    std::vector<uint8_t> input = silentFrames(1);
    for (const std::vector<uint8_t>& header :
         {std::vector<uint8_t>{0xFF, 0xFC, 0x18, 0xC0},     // CRC
          std::vector<uint8_t>{0xFF, 0xFD, 0x58, 0xC0},     // 64 kbit/s
          std::vector<uint8_t>{0xFF, 0xFD, 0x18, 0x00}}) {  // stereo
        const std::vector<uint8_t> frame = silentFrames(1, header);
        input.insert(input.end(), frame.begin(), frame.end());
    }
    HostRun run(input);
    run.go();
    expectSilentWav(run, 4);
}

TEST(DecodeRun, FortyEightKilohertzStreamsGetTheirOwnRateInTheHeader) {
    // 32 kbit/s at 48 kHz: frames of 96 bytes.
    std::vector<uint8_t> input;
    for (int i = 0; i < 3; ++i) {
        input.insert(input.end(), {0xFF, 0xFD, 0x14, 0xC0});
        input.resize(input.size() + 92, 0);
    }
    HostRun run(input);
    run.go();
    expectSilentWav(run, 3);
    EXPECT_EQ(le32(run.wav(), 24), 48000u);
    EXPECT_EQ(le32(run.wav(), 28), 96000u);
}

TEST(DecodeRun, FailedWriteMidStreamLeavesZeroSizesAndTheDataFlushedBefore) {
    HostRun run(silentFrames(60));  // 60 frames fill two buffers
    // Write 1 is the template, 2 and 3 the first buffer, 4 the second buffer.
    run.host.failCall(HostCall::WriteFile, 4);
    run.go();
    EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE);
    EXPECT_TRUE(run.host.printed.ends_with(DATA_ERROR));
    ASSERT_EQ(run.wav().size(), 44u + 65536);
    EXPECT_EQ(le32(run.wav(), 4), 0u);
    EXPECT_EQ(le32(run.wav(), 40), 0u);
    // Nothing is read, written or closed after the failing write.
    for (HostCall call : run.host.callsAfterFailure()) {
        EXPECT_TRUE(call == HostCall::PrintText || call == HostCall::ExplainFailure ||
                    call == HostCall::ExitProgram)
            << hostCallName(call);
    }
}

TEST(DecodeRun, FailedReadMidStreamGivesTheDataMessage) {
    HostRun run(silentFrames(10));
    // Chunks of 1,000 bytes: the refill at byte 1,000 comes while the search
    // skips the zero bits after the seventh frame.
    run.host.readLimit = 1000;
    run.host.failCall(HostCall::ReadFile, 2);
    run.go();
    EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE);
    EXPECT_TRUE(run.host.printed.ends_with(DATA_ERROR));
    EXPECT_EQ(run.program->framesDecoded, 7u);
    EXPECT_EQ(le32(run.wav(), 40), 0u);
}

TEST(DecodeRun, FailedCloseOfTheOutputFailsTheRun) {
    HostRun run(silentFrames(2));
    run.host.failCall(HostCall::CloseFile, 1);  // DEMO.WAV is closed first
    run.go();
    EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE);
    EXPECT_TRUE(run.host.printed.ends_with(DATA_ERROR));
}

TEST(DecodeRun, FrameCountStopsAtItsLargestValue) {
    uint32_t framesDecoded = 0xFFFFFFFEu;
    countFrame(framesDecoded);
    EXPECT_EQ(framesDecoded, 0xFFFFFFFFu);
    countFrame(framesDecoded);
    EXPECT_EQ(framesDecoded, 0xFFFFFFFFu);
}

TEST(DecodeRun, InputReadInSmallChunksDecodesTheSame) {
    HostRun whole(silentFrames(40));
    HostRun pieces(silentFrames(40));
    pieces.host.readLimit = 7;
    whole.go();
    pieces.go();
    expectSilentWav(pieces, 40);
    EXPECT_EQ(whole.wav(), pieces.wav());
}

// The decode run defers interrupts before anything else, asks once whether
// one came before it creates DEMO.WAV, then once after every frame's search
// for the next; a run without an interrupt is otherwise as it was.
TEST(DecodeRun, AsksForAnInterruptBeforeTheOutputAndAfterEveryFrame) {
    HostRun run(silentFrames(3));
    run.go();
    expectSilentWav(run, 3);
    const std::vector<HostCall>& calls = run.host.calls;
    const auto at = [&calls](HostCall call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    ASSERT_EQ(run.host.count(HostCall::DeferInterrupts), 1u);
    EXPECT_EQ(at(HostCall::InterruptRequested), at(HostCall::DeferInterrupts) + 1);
    EXPECT_EQ(at(HostCall::CreateForWriting), at(HostCall::InterruptRequested) + 1);
    EXPECT_EQ(run.host.count(HostCall::InterruptRequested), 1u + 3);
    // Nothing before the decode run asks.
    EXPECT_LT(at(HostCall::OpenForReading), at(HostCall::DeferInterrupts));
}

// An interrupt noted at the n-th question: the first question finds it
// before DEMO.WAV is created, which is left as it was; a later one after the
// frame in hand, and the file is finished with the frames decoded by then,
// the remainder of the buffer written and both files closed. Either way the
// run ends with the interrupt's exit code and no summary.
TEST(DecodeRun, AnInterruptEndsTheRunAtAFrameBoundaryWithTheFileFinished) {
    struct Case {
        const char* what;
        unsigned question;
        size_t frames;  // in the stream
        uint32_t framesDecoded;
    };
    const Case cases[] = {
        {"before the output is created", 1, 5, 0},
        {"after the first frame", 2, 5, 1},
        {"after the 30th frame, past a full buffer", 31, 60, 30},
        {"after the last frame", 6, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostRun run(silentFrames(c.frames));
        run.host.putFile("DEMO.WAV", {'o', 'l', 'd'});
        run.host.interruptFromRequest = c.question;
        run.go();
        EXPECT_EQ(run.exitCode, EXIT_INTERRUPTED_CODE);
        EXPECT_EQ(run.host.printed.find("ACTUAL SIZE"), std::string::npos);
        EXPECT_EQ(run.host.count(HostCall::InterruptRequested), c.question);
        if (c.question == 1) {
            EXPECT_EQ(run.wav(), (std::vector<uint8_t>{'o', 'l', 'd'}));
            EXPECT_EQ(run.host.count(HostCall::CreateForWriting), 0u);
            continue;
        }
        EXPECT_EQ(run.program->framesDecoded, c.framesDecoded);
        expectConsistentWav(run.wav(), c.framesDecoded);
        EXPECT_EQ(run.program->pcm.bytesWritten, c.framesDecoded * 2304u);
        EXPECT_EQ(run.host.count(HostCall::CloseFile), 2u);
        EXPECT_EQ(run.host.calls.back(), HostCall::CloseFile);
    }
}

}  // namespace
