// The real program on this system, run in a scratch directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "driver/driver.h"
#include "runtime/posix/cp437.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace {

std::string utf8(const std::string& cp437) {
    std::string out;
    for (char c : cp437) appendCp437AsUtf8(static_cast<uint8_t>(c), out);
    return out;
}

struct ProgramRun {
    std::string output;
    int exitCode = -1;
};

class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/trilvx-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ProgramRun run() const {
        const std::string command = "cd '" + path_.string() + "' && '" TRILVX_BINARY_DIR "/trilvx' </dev/null";
        ProgramRun result;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
        const int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

private:
    fs::path path_;
};

const char* const BANNER_START_UTF8 = "\r\n┌─────────────────────────────────────┐\r\n│▒              TRILVAX";
const std::string FILE_MESSAGE = "\r\n\r\n*** File error!  Program aborted ***\r\n";
const std::string INVALID_START = "\r\n\r\n*** Invalid data error!  Program aborted          ***\r\n";

TEST(Program, WithoutInputPrintsTheBannerAndTheFileMessage) {
    ScratchDir dir;
    dir.write("DEMO.WAV", {'k', 'e', 'e', 'p'});
    const ProgramRun run = dir.run();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.starts_with(BANNER_START_UTF8));
    EXPECT_TRUE(run.output.ends_with(" ---- INFORMATION ----\r\n" + FILE_MESSAGE));
    EXPECT_EQ(readBinaryFile((dir.path() / "DEMO.WAV").string()), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST(Program, InputThatIsADirectoryGivesTheFileMessage) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "DEMO.MP2");
    const ProgramRun run = dir.run();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.ends_with(FILE_MESSAGE));
    EXPECT_FALSE(fs::exists(dir.path() / "DEMO.WAV"));
}

TEST(Program, BadHeadersGiveTheInvalidDataMessage) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {}, {0xFF, 0xFD, 0x18}, {0xFF, 0xFD, 0x18, 0x00}, {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x21},
    };
    for (const auto& bytes : inputs) {
        ScratchDir dir;
        dir.write("DEMO.MP2", bytes);
        const ProgramRun run = dir.run();
        EXPECT_EQ(run.exitCode, 1) << bytes.size();
        EXPECT_NE(run.output.find(INVALID_START), std::string::npos) << bytes.size();
        EXPECT_TRUE(run.output.ends_with("*** options (CRC, etc.)                            ***\r\n"));
        EXPECT_FALSE(fs::exists(dir.path() / "DEMO.WAV")) << bytes.size();
    }
}

TEST(Program, OutputIsTheCp437TextsAsUtf8) {
    ScratchDir dir;
    const ProgramRun run = dir.run();
    std::string banner(BANNER_TEXT);
    banner.pop_back();  // the '$'
    banner = utf8(banner);
    EXPECT_EQ(run.output, banner + FILE_MESSAGE);
    EXPECT_EQ(run.output.find('\x1B'), std::string::npos);
}

}  // namespace
