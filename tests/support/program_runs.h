// Whole runs of the program for the tests: over the test host, or the real
// program in a scratch directory; the messages they end with, written out
// here on their own rather than taken from the program; and what a DEMO.WAV
// left behind must satisfy.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/support/test_host.h"

// Standard output shows code page 437 as UTF-8.
std::string utf8(const std::string& cp437);

inline const std::string FILE_ERROR = "\r\n\r\n*** File error!  Program aborted ***\r\n";
inline const std::string DATA_ERROR = "\r\n\r\n*** DATA ERROR!  Program aborted ***\r\n";
inline const std::string INVALID_DATA =
    "\r\n\r\n"
    "*** Invalid data error!  Program aborted          ***\r\n"
    "*** Input file must be a single channel, Level 2, ***\r\n"
    "*** 32kbs or 48kbs, 32/16khz file wiht no other   ***\r\n"
    "*** options (CRC, etc.)                            ***\r\n";

inline uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

inline std::vector<uint8_t> fixture(const std::string& name) {
    return readBinaryFile(std::string(TRILVX_SOURCE_DIR "/tests/fixtures/") + name);
}

// The bundled streams: examples/DEMO.MP2, then every test stream in name order.
inline std::vector<std::filesystem::path> bundledStreams() {
    namespace fs = std::filesystem;
    std::vector<fs::path> streams;
    for (const auto& entry : fs::directory_iterator(fs::path(TRILVX_SOURCE_DIR) / "tests/fixtures"))
        if (entry.path().extension() == ".mp2") streams.push_back(entry.path());
    std::sort(streams.begin(), streams.end());
    streams.insert(streams.begin(), fs::path(TRILVX_SOURCE_DIR) / "examples/DEMO.MP2");
    return streams;
}

// The first frames of a stream whose frames are all frameBytes long.
inline std::vector<uint8_t> firstFrames(const std::vector<uint8_t>& stream, size_t frames,
                                        size_t frameBytes) {
    return {stream.begin(), stream.begin() + static_cast<long>(frames * frameBytes)};
}

// The whole program over the test host, as the POSIX entry point runs it.
struct HostRun {
    TestHost host;
    std::unique_ptr<Program> program = std::make_unique<Program>();
    uint8_t exitCode = 0xFF;

    explicit HostRun(std::vector<uint8_t> input) { host.putFile("DEMO.MP2", std::move(input)); }
    HostRun& go() {
        exitCode = runProgram(host, *program);
        return *this;
    }
    bool wrote() const { return host.hasFile("DEMO.WAV"); }
    const std::vector<uint8_t>& wav() const { return host.file("DEMO.WAV"); }
};

// What a successful run must leave: a header whose sizes state the data that
// follows it, 2,304 bytes for every frame decoded.
inline void expectConsistentWav(const std::vector<uint8_t>& wav, uint64_t framesDecoded) {
    ASSERT_GE(wav.size(), 44u);
    const uint32_t dataSize = le32(wav, 40);
    EXPECT_EQ(dataSize, wav.size() - 44) << "data size";
    EXPECT_EQ(le32(wav, 4), uint64_t{dataSize} + 36) << "RIFF size";
    EXPECT_EQ(dataSize, framesDecoded * 2304) << "data size per frame";
}

// The real program, build/trilvx, run in a directory of its own.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;

    struct Result {
        std::string output;  // standard output, which is not a terminal here
        std::string errors;  // standard error
        int exitCode = -1;   // -1 unless the program exited normally
        int signal = 0;      // the signal that ended it, if one did
    };
    // Where the program's standard output goes.
    enum class Output {
        Pipe,        // read by the test into Result::output
        ClosedPipe,  // a pipe whose reader has gone before the program starts
        FullDevice,  // /dev/full: every write fails with ENOSPC
    };
    struct Options {
        std::vector<std::string> arguments;
        Output output = Output::Pipe;
        int asUser = -1;  // a user id to run as (the caller must be root)
        // Descriptors among 0 to 2 that the program is started with closed.
        std::vector<int> closed;
        // The largest file it may write, with SIGXFSZ ignored, so that a
        // write beyond it fails with EFBIG; 0 for no limit.
        uint64_t fileSizeLimit = 0;
    };
    // Runs the program in the directory; with a user id, as that user (the
    // caller must be root).
    Result run(int asUser = -1) const;
    Result run(const Options& options) const;

private:
    std::filesystem::path path_;
};
