// Every host call that can fail, failed on its own: a successful run of a real
// stream is recorded once, then repeated once for each open, size, read,
// create, write, seek and close it made, with exactly that call failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tests/support/program_runs.h"

namespace faults {
namespace {

// 42 frames of 144 bytes (6,048 bytes): one full PCM buffer goes out in the
// middle of the stream, the rest at its end. Reads of at most 2,000 bytes
// make the bit reader fetch three chunks mid-stream and find the end in a
// fifth read.
const char* const STREAM = "speech-32k-32kbps.mp2";
constexpr uint16_t READ_LIMIT = 2000;
const std::vector<uint8_t> OLD_WAV{'n', 'o', 't', ' ', 'y', 'e', 't'};
// What follows a failed call: the message, then the host asked to explain it.
const std::vector<HostCall> MESSAGE_AND_ITS_CAUSE{HostCall::PrintText, HostCall::ExplainFailure};

// The kinds of call a run can see fail.
bool canFail(HostCall call) {
    switch (call) {
    case HostCall::AllocateBuffer:
    case HostCall::OpenForReading:
    case HostCall::FileSize:
    case HostCall::ReadFile:
    case HostCall::CreateForWriting:
    case HostCall::WriteFile:
    case HostCall::SeekToStart:
    case HostCall::CloseFile: return true;
    default: return false;
    }
}

// The test host, keeping besides what DEMO.WAV was handed: the bytes of every
// write and every seek, in order, so that the file a failed run should leave
// can be put together from a good run's log.
class RecordingHost : public TestHost {
public:
    struct OutputStep {
        bool seek;
        std::vector<uint8_t> bytes;
    };
    std::vector<OutputStep> outputLog;

    bool createForWriting(const char* name, FileHandle& handle) override {
        const bool created = TestHost::createForWriting(name, handle);
        if (created && std::strcmp(name, "DEMO.WAV") == 0) output_ = handle;
        return created;
    }
    bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) override {
        if (handle == output_) outputLog.push_back({false, {bytes, bytes + count}});
        return TestHost::writeFile(handle, bytes, count);
    }
    bool seekToStart(FileHandle handle) override {
        if (handle == output_) outputLog.push_back({true, {}});
        return TestHost::seekToStart(handle);
    }

private:
    FileHandle output_ = -1;
};

constexpr unsigned NO_FAILURE = 0;

struct InjectedRun {
    RecordingHost host;
    std::unique_ptr<Program> program = std::make_unique<Program>();
    uint8_t exitCode = 0xFF;

    InjectedRun(HostCall failing, unsigned occurrence, uint16_t storedByFailedWrite = 0) {
        host.readLimit = READ_LIMIT;
        host.putFile("DEMO.MP2", fixture(STREAM));
        host.putFile("DEMO.WAV", OLD_WAV);
        if (occurrence != NO_FAILURE) host.failCall(failing, occurrence);
        host.bytesStoredByFailedWrite = storedByFailedWrite;
        exitCode = runProgram(host, *program);
    }
    const std::vector<uint8_t>& wav() const { return host.file("DEMO.WAV"); }
};

// One call of the good run: its kind, which one of that kind it is (from 1),
// and whether the decode run had begun (DEMO.WAV created) before it.
struct RecordedCall {
    HostCall kind;
    unsigned occurrence;
    bool inDecodeRun;
    size_t outputSteps;  // writes and seeks of DEMO.WAV before it
};

std::string describe(const RecordedCall& call) {
    return std::string(hostCallName(call.kind)) + " #" + std::to_string(call.occurrence);
}

class FaultInjection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        good_ = new InjectedRun(HostCall::ReadFile, NO_FAILURE);
        std::map<HostCall, unsigned> seen;
        bool inDecodeRun = false;
        size_t outputSteps = 0;
        for (const HostCall call : good_->host.calls) {
            const unsigned occurrence = ++seen[call];
            if (call == HostCall::CreateForWriting) inDecodeRun = true;
            if (canFail(call)) calls_.push_back({call, occurrence, inDecodeRun, outputSteps});
            if (inDecodeRun && (call == HostCall::WriteFile || call == HostCall::SeekToStart))
                ++outputSteps;
        }
    }
    static void TearDownTestSuite() {
        delete good_;
        good_ = nullptr;
        calls_.clear();
    }

    // The file a run leaves that stopped at the given output step, that step
    // storing the first `stored` of its bytes: the good run's writes replayed.
    static std::vector<uint8_t> replayedOutput(size_t steps, size_t stored) {
        std::vector<uint8_t> file;
        size_t position = 0;
        const auto& log = good_->host.outputLog;
        for (size_t i = 0; i <= steps && i < log.size(); ++i) {
            if (log[i].seek) {
                if (i < steps) position = 0;
                continue;
            }
            const size_t count = i < steps ? log[i].bytes.size() : stored;
            if (file.size() < position + count) file.resize(position + count);
            std::copy_n(log[i].bytes.begin(), count, file.begin() + static_cast<long>(position));
            position += count;
        }
        return file;
    }

    static const RecordedCall& closeOf(unsigned occurrence) {
        for (const RecordedCall& call : calls_)
            if (call.kind == HostCall::CloseFile && call.occurrence == occurrence) return call;
        throw std::logic_error("no such close");
    }

    static InjectedRun* good_;
    static std::vector<RecordedCall> calls_;
};

InjectedRun* FaultInjection::good_ = nullptr;
std::vector<RecordedCall> FaultInjection::calls_;

// The sweep below means something only if the good run makes every kind of
// call it is about, reads mid-stream included.
TEST_F(FaultInjection, GoodRunMakesEveryKindOfCall) {
    ASSERT_EQ(good_->exitCode, EXIT_SUCCESS_CODE);
    expectConsistentWav(good_->wav(), good_->program->framesDecoded);
    EXPECT_EQ(good_->program->framesDecoded, 42u);
    EXPECT_EQ(good_->host.count(HostCall::ReadFile), 5u);
    // Header, a full buffer in two writes, the remainder, the header again.
    EXPECT_EQ(good_->host.count(HostCall::WriteFile), 5u);
    EXPECT_EQ(good_->host.count(HostCall::SeekToStart), 1u);
    EXPECT_EQ(good_->host.count(HostCall::CloseFile), 2u);
    for (HostCall kind : {HostCall::OpenForReading, HostCall::FileSize, HostCall::CreateForWriting})
        EXPECT_EQ(good_->host.count(kind), 1u) << hostCallName(kind);
    EXPECT_EQ(good_->host.count(HostCall::ExplainFailure), 0u);
}

// Exit code 1, the message of the stage it failed in, and nothing after the
// failing call but the message and the host's explaining of its own failed
// call. The first read belongs to opening the input.
TEST_F(FaultInjection, EveryFailingCallEndsTheRunAtOnceWithItsMessage) {
    for (const RecordedCall& call : calls_) {
        if (call.kind == HostCall::CloseFile && call.occurrence == 2) continue;  // DEMO.MP2
        SCOPED_TRACE(describe(call));
        const InjectedRun run(call.kind, call.occurrence);
        EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE);
        const std::string message = call.kind == HostCall::AllocateBuffer
                                        ? "\r\n\r\n*** RAM Memory error!  Program aborted ***\r\n"
                                    : call.inDecodeRun ? DATA_ERROR
                                                       : FILE_ERROR;
        EXPECT_TRUE(run.host.printed.ends_with(message)) << run.host.printed.substr(
            run.host.printed.size() > 60 ? run.host.printed.size() - 60 : 0);
        EXPECT_EQ(run.host.callsAfterFailure(), MESSAGE_AND_ITS_CAUSE);
        EXPECT_EQ(run.host.explanations, std::vector<HeaderCheck>{HEADER_VALID});
    }
}

TEST_F(FaultInjection, FailureBeforeTheDecodeRunLeavesDemoWavUntouched) {
    unsigned checked = 0;
    for (const RecordedCall& call : calls_) {
        if (call.inDecodeRun) continue;
        SCOPED_TRACE(describe(call));
        const InjectedRun run(call.kind, call.occurrence);
        EXPECT_EQ(run.host.count(HostCall::CreateForWriting), 0u);
        EXPECT_EQ(run.wav(), OLD_WAV);
        ++checked;
    }
    // Two buffers, open, size and the first read.
    EXPECT_EQ(checked, 5u);
}

// The header keeps its zero sizes, and the file holds exactly what went out
// before the failing call. A failed create leaves the old file as it was.
TEST_F(FaultInjection, FailureDuringTheDecodeRunLeavesZeroSizesAndTheDataFlushedBefore) {
    for (const RecordedCall& call : calls_) {
        if (!call.inDecodeRun || call.kind == HostCall::CloseFile) continue;
        SCOPED_TRACE(describe(call));
        const InjectedRun run(call.kind, call.occurrence);
        if (call.kind == HostCall::CreateForWriting) {
            EXPECT_EQ(run.wav(), OLD_WAV);
            continue;
        }
        const std::vector<uint8_t>& wav = run.wav();
        EXPECT_EQ(wav, replayedOutput(call.outputSteps, 0));
        // Only a failed write of the header template leaves no header.
        if (call.outputSteps == 0) {
            EXPECT_TRUE(wav.empty());
            continue;
        }
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(le32(wav, 4), 0u) << "RIFF size";
        EXPECT_EQ(le32(wav, 40), 0u) << "data size";
    }
}

// A write that stores only part of its bytes (a full disk) fails like any
// other: nothing more is written and the header never claims the data.
TEST_F(FaultInjection, ShortWritesFailTheRunAndLeaveOnlyWhatWasStored) {
    for (const RecordedCall& call : calls_) {
        if (call.kind != HostCall::WriteFile) continue;
        const size_t count = good_->host.outputLog[call.outputSteps].bytes.size();
        for (const size_t stored : {size_t{1}, count / 2, count - 1}) {
            if (stored == 0 || stored >= count) continue;
            SCOPED_TRACE(describe(call) + " of " + std::to_string(count) + " bytes storing " +
                         std::to_string(stored));
            const InjectedRun run(call.kind, call.occurrence, static_cast<uint16_t>(stored));
            EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE);
            EXPECT_TRUE(run.host.printed.ends_with(DATA_ERROR));
            EXPECT_EQ(run.host.callsAfterFailure(), MESSAGE_AND_ITS_CAUSE);
            const std::vector<uint8_t>& wav = run.wav();
            EXPECT_EQ(wav, replayedOutput(call.outputSteps, stored));
            if (wav.size() >= 44) {
                // Only a part of the final header rewrite can have reached
                // the size fields, and then the data is all there.
                const uint32_t dataSize = le32(wav, 40);
                EXPECT_TRUE(dataSize == 0 || dataSize == wav.size() - 44);
                EXPECT_LE(le32(wav, 4), wav.size() - 8);
            }
        }
    }
}

// The input is closed last; its close failing changes nothing.
TEST_F(FaultInjection, FailedCloseOfTheInputIsIgnored) {
    const InjectedRun run(HostCall::CloseFile, closeOf(2).occurrence);
    EXPECT_EQ(run.exitCode, EXIT_SUCCESS_CODE);
    EXPECT_EQ(run.host.printed, good_->host.printed);
    EXPECT_EQ(run.wav(), good_->wav());
}

// The data may not be on disk until the output's close succeeds: the run
// fails with the data message, and the input is not closed after it.
TEST_F(FaultInjection, FailedCloseOfTheOutputFailsTheRun) {
    const RecordedCall& close = closeOf(1);
    ASSERT_TRUE(close.inDecodeRun);
    EXPECT_EQ(close.outputSteps, good_->host.outputLog.size()) << "DEMO.WAV is closed first";
    const InjectedRun run(HostCall::CloseFile, close.occurrence);
    EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE);
    EXPECT_TRUE(run.host.printed.ends_with(DATA_ERROR));
    EXPECT_EQ(run.host.callsAfterFailure(), MESSAGE_AND_ITS_CAUSE);
    EXPECT_EQ(run.wav(), good_->wav()) << "everything was handed to the host before the close";
}

// A failed read mid-stream, and the empty read that finds the end failing:
// the data message, not the file message, since the decode run has begun.
TEST_F(FaultInjection, ReadFailuresAfterTheFirstGiveTheDataMessage) {
    unsigned reads = 0;
    for (const RecordedCall& call : calls_) {
        if (call.kind != HostCall::ReadFile) continue;
        ++reads;
        EXPECT_EQ(call.inDecodeRun, call.occurrence > 1) << describe(call);
    }
    EXPECT_EQ(reads, 5u);
    const InjectedRun run(HostCall::ReadFile, 5);
    EXPECT_TRUE(run.host.printed.ends_with(DATA_ERROR));
    // By then every frame was decoded, but no remainder and no header rewrite
    // followed: only the full buffer is in the file.
    EXPECT_EQ(run.program->framesDecoded, 42u);
    EXPECT_EQ(run.wav().size(), 44u + 65536u);
}

}  // namespace
}  // namespace faults
