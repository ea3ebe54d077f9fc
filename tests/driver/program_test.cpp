// The real program on this system, run in a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/driver.h"
#include "tests/support/program_runs.h"

namespace fs = std::filesystem;

namespace {

const char* const BANNER_START_UTF8 =
    "\r\n┌─────────────────────────────────────┐\r\n│▒              TRILVAX";

TEST(Program, WithoutInputPrintsTheBannerAndTheFileMessage) {
    ScratchDir dir;
    dir.write("DEMO.WAV", {'k', 'e', 'e', 'p'});
    const ScratchDir::Result run = dir.run();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.starts_with(BANNER_START_UTF8));
    EXPECT_TRUE(run.output.ends_with(" ---- INFORMATION ----\r\n" + FILE_ERROR));
    EXPECT_EQ(readBinaryFile((dir.path() / "DEMO.WAV").string()),
              (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST(Program, InputThatIsADirectoryGivesTheFileMessage) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "DEMO.MP2");
    const ScratchDir::Result run = dir.run();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.ends_with(FILE_ERROR));
    EXPECT_FALSE(fs::exists(dir.path() / "DEMO.WAV"));
}

TEST(Program, BadHeadersGiveTheInvalidDataMessage) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {0xFF, 0xFD, 0x18},
        {0xFF, 0xFD, 0x18, 0x00},
        {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x21},
    };
    for (const auto& bytes : inputs) {
        ScratchDir dir;
        dir.write("DEMO.MP2", bytes);
        const ScratchDir::Result run = dir.run();
        EXPECT_EQ(run.exitCode, 1) << bytes.size();
        EXPECT_TRUE(run.output.ends_with(INVALID_DATA)) << bytes.size();
        EXPECT_FALSE(fs::exists(dir.path() / "DEMO.WAV")) << bytes.size();
    }
}

TEST(Program, OutputIsTheCp437TextsAsUtf8) {
    ScratchDir dir;
    const ScratchDir::Result run = dir.run();
    std::string banner(BANNER_TEXT);
    banner.pop_back();  // the '$'
    banner = utf8(banner);
    EXPECT_EQ(run.output, banner + FILE_ERROR);
    EXPECT_EQ(run.output.find('\x1B'), std::string::npos);
}

}  // namespace
