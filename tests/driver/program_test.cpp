// The real program on this system, run in a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "driver/driver.h"
#include "tests/posix/fifo_run.h"
#include "tests/support/id3v2_tag.h"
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

// After the message, standard error names the fields of the first header
// that were refused, every one of them.
TEST(Program, BadHeadersGiveTheInvalidDataMessageAndTheFieldsRefused) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string why;
    };
    const std::string BAD_TAG = "an ID3 tag whose header is not that of ID3v2.2 to 2.4";
    const std::vector<Case> cases = {
        {{}, "shorter than a frame header (4 bytes)"},
        {{0xFF, 0xFD, 0x18}, "shorter than a frame header (4 bytes)"},
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x21}, "no frame header after its ID3v2 tag"},
        {{0xFF, 0xF5, 0x18, 0xC0}, "not MPEG-1 audio (ID bit 0)"},
        {{0xFF, 0xFF, 0x18, 0xC0}, "not Layer II"},
        {{0xFF, 0xFC, 0x18, 0xC0}, "CRC-protected"},
        {{0xFF, 0xFD, 0x38, 0xC0}, "bit rate not 32 or 48 kbit/s"},
        {{0xFF, 0xFD, 0x10, 0xC0}, "sampling frequency not 32 or 48 kHz"},
        {{0xFF, 0xFD, 0x18, 0x00}, "stereo or dual channel, not single channel"},
        {readBinaryFile(TRILVX_SOURCE_DIR "/tests/fixtures/refused/stereo-32k-128kbps.mp2"),
         "bit rate not 32 or 48 kbit/s, stereo or dual channel, not single channel"},
        {{0xFF, 0xFC, 0xF4, 0x40},
         "CRC-protected, bit rate not 32 or 48 kbit/s, stereo or dual channel, not single "
         "channel"},
        {{'I', 'D', '3', 5, 0, 0, 0, 0, 0, 0x21, 0xFF, 0xFD, 0x18, 0xC0}, BAD_TAG},
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0, 0xFF, 0xFD, 0x18, 0xC0}, BAD_TAG},
        // The header of a wave file such as the program writes, and its first samples.
        {{'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W', 'A',  'V', 'E', 'f',  'm',  't',  ' ',
          16,  0,   0,   0,   1,   0,   1,   0,   0,   0x7D, 0,   0,   0,    0xFA, 0,    0,
          2,   0,   16,  0,   'd', 'a', 't', 'a', 4,   0,    0,   0,   0x12, 0x34, 0x56, 0x78},
         "a RIFF/WAVE file (such as a DEMO.WAV), not an MPEG audio stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScratchDir dir;
        dir.write("DEMO.MP2", c.bytes);
        const ScratchDir::Result run = dir.run();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.output.ends_with(INVALID_DATA));
        EXPECT_EQ(run.errors, "trilvx: DEMO.MP2: " + c.why + "\n");
        EXPECT_FALSE(fs::exists(dir.path() / "DEMO.WAV"));
    }
}

// What the program printed, but the decoding time.
std::string withoutDecodingTime(const std::string& output) {
    const size_t at = output.find(" DECOMP TIME: ");
    if (at == std::string::npos) return output;
    return output.substr(0, at) + output.substr(output.find("\r\n", at));
}

// A stream behind an ID3v2 tag, as tag editors write it, decodes as the
// stream alone: the same DEMO.WAV, and the same figures in the information
// block and the summary, which count the stream without its tag.
TEST(Program, ALeadingId3v2TagIsPassedOver) {
    const std::vector<uint8_t> stream = readBinaryFile(TRILVX_SOURCE_DIR "/examples/DEMO.MP2");
    ScratchDir plain;
    plain.write("DEMO.MP2", stream);
    const ScratchDir::Result reference = plain.run();
    ASSERT_EQ(reference.exitCode, 0);
    const std::vector<uint8_t> wav = readBinaryFile(plain / "DEMO.WAV");
    const struct {
        const char* what;
        std::vector<uint8_t> tag;
    } cases[] = {
        {"ID3v2.3", id3v2Tag(3, 2048)},
        {"ID3v2.4 with a footer", id3v2Tag(4, 517, ID3V2_FOOTER_FLAG)},
        {"a tag larger than a chunk", id3v2Tag(3, 100000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("DEMO.MP2", tagged(c.tag, stream));
        const ScratchDir::Result run = dir.run();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(readBinaryFile(dir / "DEMO.WAV") == wav);
        EXPECT_EQ(withoutDecodingTime(run.output), withoutDecodingTime(reference.output));
    }
}

// DEMO.MP2 a FIFO whose writer sends the first bytes on their own, which the
// program's first read takes alone: the check of the first header reads on
// for the rest of its four bytes (and of a tag), and the run decodes as it
// does the file.
TEST(Program, AFifoWhoseFirstReadIsShortDecodesAsTheFile) {
    const std::vector<uint8_t> stream = firstFrames(
        readBinaryFile(TRILVX_SOURCE_DIR "/tests/fixtures/speech-32k-32kbps.mp2"), 10, 144);
    ScratchDir reference;
    reference.write("DEMO.MP2", stream);
    ASSERT_EQ(reference.run().exitCode, 0);
    const std::vector<uint8_t> wav = readBinaryFile(reference / "DEMO.WAV");
    const struct {
        const char* what;
        std::vector<uint8_t> input;
        std::vector<size_t> firstWrites;  // each taken by a read of its own
    } cases[] = {
        {"two bytes first", stream, {2}},
        {"three bytes first", stream, {3}},
        {"a byte at a time", stream, {1, 1, 1, 1}},
        {"a tag in pieces",
         tagged(id3v2Tag(4, 200, ID3V2_FOOTER_FLAG), stream),
         {2, 5, 100, 120, 3}},
    };
    // A program that ended early fails the writes after, rather than the test.
    struct IgnoredPipeSignal {
        void (*before)(int) = ::signal(SIGPIPE, SIG_IGN);
        ~IgnoredPipeSignal() { ::signal(SIGPIPE, before); }
    } ignored;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        FifoRun run(dir, Screen::Pipe);
        run.openInput();
        size_t sent = 0;
        for (const size_t count : c.firstWrites) {
            run.feed({c.input.begin() + static_cast<long>(sent),
                      c.input.begin() + static_cast<long>(sent + count)});
            sent += count;
            ASSERT_TRUE(run.waitUntilTaken()) << run.output;
        }
        run.feed({c.input.begin() + static_cast<long>(sent), c.input.end()});
        run.closeInput();
        const int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
        EXPECT_TRUE(readBinaryFile(dir / "DEMO.WAV") == wav);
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

// The directory's names and contents, to show that a run touched nothing.
std::map<std::string, std::vector<uint8_t>> contentsOf(const ScratchDir& dir) {
    std::map<std::string, std::vector<uint8_t>> contents;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        contents[entry.path().filename().string()] = readBinaryFile(entry.path().string());
    return contents;
}

// The version the banner shows, without its beta sign: "1.1".
std::string bannerVersion() {
    const std::string banner(BANNER_TEXT);
    const size_t at = banner.find("Version ") + 8;
    return banner.substr(at, banner.find('\xE1', at) - at);
}

// --help and --version answer on standard output with exit code 0; any other
// argument, or more than one, is refused in one line on standard error with
// exit code 1. None of them reads DEMO.MP2 or writes DEMO.WAV.
TEST(Program, ArgumentsAreAnsweredWithoutTouchingAFile) {
    const std::string usageError =
        "trilvx: unexpected argument; usage: trilvx [--help | --version]\n";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string outputStart;  // what standard output starts with
        std::string errors;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: trilvx [--help | --version]\n\nDecodes DEMO.MP2", ""},
        {{"--version"}, 0, "trilvx (TRILVX) " + bannerVersion() + "\n", ""},
        {{"-h"}, 1, "", usageError},
        {{"--HELP"}, 1, "", usageError},
        {{"--version=1"}, 1, "", usageError},
        {{"DEMO.MP2"}, 1, "", usageError},
        {{""}, 1, "", usageError},
        {{"--help", "--version"}, 1, "", usageError},
        {{"--version", "extra"}, 1, "", usageError},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& argument : c.arguments) what += "[" + argument + "]";
        SCOPED_TRACE(what);
        ScratchDir dir;
        dir.write("DEMO.MP2", readBinaryFile(TRILVX_SOURCE_DIR "/examples/DEMO.MP2"));
        dir.write("DEMO.WAV", {'k', 'e', 'e', 'p'});
        const auto before = contentsOf(dir);
        ScratchDir::Options options;
        options.arguments = c.arguments;
        const ScratchDir::Result run = dir.run(options);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.output.starts_with(c.outputStart)) << run.output;
        if (c.outputStart.empty()) {
            EXPECT_EQ(run.output, "");
        }
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(contentsOf(dir), before);
    }
}

// An answer that cannot be written fails, as with the GNU tools: exit code
// 1 and the cause on standard error.
TEST(Program, AnswersThatCannotBeWrittenFail) {
    struct Case {
        const char* argument;
        ScratchDir::Output output;
        const char* errors;
    };
    const Case cases[] = {
        {"--help", ScratchDir::Output::FullDevice,
         "trilvx: write error: No space left on device\n"},
        {"--version", ScratchDir::Output::FullDevice,
         "trilvx: write error: No space left on device\n"},
        {"--help", ScratchDir::Output::ClosedPipe, "trilvx: write error: Broken pipe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        ScratchDir dir;
        ScratchDir::Options options;
        options.arguments = {c.argument};
        options.output = c.output;
        const ScratchDir::Result run = dir.run(options);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, c.errors);
    }
}

// The usage text names every argument it takes and ends with a line break;
// every line fits 80 columns.
TEST(Program, TheUsageTextNamesItsArgumentsAndFitsAScreen) {
    ScratchDir dir;
    ScratchDir::Options options;
    options.arguments = {"--help"};
    const std::string text = dir.run(options).output;
    for (const char* name : {"--help", "--version", "DEMO.MP2", "DEMO.WAV", "TRILVX.DOC"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    ASSERT_TRUE(text.ends_with("\n"));
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
}

}  // namespace
