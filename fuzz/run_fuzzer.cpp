// The whole program over the in-memory test host, with the input bytes as
// DEMO.MP2. Whatever the bytes, the run must end with exit code 0 or 1, print
// the message that goes with a failure, and never leave a DEMO.WAV whose header
// claims data the file does not hold. The same input is run a second time
// with the host delivering short reads, which must not change the result.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/support/test_host.h"

namespace {

struct RunOutcome {
    uint8_t exitCode;
    bool decodeRunStarted;
    uint32_t framesDecoded;
    std::string printed;
    std::vector<uint8_t> wav;
};

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "run fuzzer: %s\n", what);
    std::abort();
}

uint32_t littleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

bool endsWith(const std::string& text, const char* messageWithDollar) {
    std::string message(messageWithDollar);
    message.pop_back();
    return text.size() >= message.size() &&
           text.compare(text.size() - message.size(), message.size(), message) == 0;
}

RunOutcome runOnce(const uint8_t* data, size_t size, uint16_t readLimit) {
    TestHost host;
    host.readLimit = readLimit;
    host.putFile("DEMO.MP2", std::vector<uint8_t>(data, data + size));
    // Value-initialized: every field of the run's records starts at zero.
    auto program = std::make_unique<Program>();
    const uint8_t code = runProgram(host, *program);
    RunOutcome outcome{code,
                       host.count(HostCall::CreateForWriting) != 0,
                       program->framesDecoded,
                       host.printed,
                       {}};
    if (host.hasFile("DEMO.WAV")) outcome.wav = host.file("DEMO.WAV");
    return outcome;
}

void checkOutcome(const RunOutcome& run) {
    if (run.exitCode != EXIT_SUCCESS_CODE && run.exitCode != EXIT_FAILURE_CODE)
        fault("exit code neither 0 nor 1");
    if (!run.decodeRunStarted) {
        if (run.exitCode == EXIT_SUCCESS_CODE) fault("success without a decode run");
        if (!run.wav.empty()) fault("DEMO.WAV written before the decode run");
        if (!endsWith(run.printed, INVALID_DATA_MESSAGE) && !endsWith(run.printed, FILE_MESSAGE))
            fault("failure before the decode run without its message");
        return;
    }
    if (run.wav.size() < WAV_HEADER_SIZE) fault("DEMO.WAV shorter than its header");
    const uint32_t dataSize = littleEndian32(run.wav, 40);
    const uint32_t riffSize = littleEndian32(run.wav, 4);
    if (run.exitCode == EXIT_FAILURE_CODE) {
        if (!endsWith(run.printed, DATA_MESSAGE))
            fault("failed decode run without the data message");
        if (dataSize != 0 || riffSize != 0) fault("failed decode run left sizes in the header");
        return;
    }
    if (dataSize != run.wav.size() - WAV_HEADER_SIZE) fault("data size is not the file's length");
    if (riffSize != dataSize + 36) fault("RIFF size is not the data size + 36");
    if (dataSize != uint64_t{run.framesDecoded} * FRAME_OUTPUT_BYTES)
        fault("data size is not 2,304 bytes per decoded frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RunOutcome whole = runOnce(data, size, INPUT_CHUNK_SIZE);
    checkOutcome(whole);
    // Reads of 1 to 512 bytes: a delivery shorter than asked is not the end
    // of the input, so every chunk boundary, also one inside the first
    // header or a tag before it, must decode exactly as one chunk.
    const RunOutcome pieces = runOnce(data, size, static_cast<uint16_t>(1 + size % 512));
    if (pieces.exitCode != whole.exitCode || pieces.wav != whole.wav ||
        pieces.printed != whole.printed)
        fault("short reads changed the run");
    return 0;
}
