// The order of a run and its failure paths, through the test host.
#include <gtest/gtest.h>

#include <memory>

#include "driver/driver.h"
#include "tests/support/test_host.h"

namespace {

// The banner, put together from its description rather than copied.
std::string expectedBanner() {
    auto framed = [](const std::string& text, int before, int after) {
        return "\xB3\xB1" + std::string(before, ' ') + text + std::string(after, ' ') +
               "\xB1\xB3\r\n";
    };
    const std::string stars(33, '*');
    return std::string("\r\n\xDA") + std::string(37, '\xC4') + "\xBF\r\n" +
           framed("TRILVAX", 14, 14) + framed("Audio MPEG decoder demo", 6, 6) +
           framed("Audio Layer II", 10, 11) + framed("Version 1.1\xE1", 11, 12) +
           framed(stars, 1, 1) + framed("*     Read TRILVX.DOC file      *", 1, 1) +
           framed(stars, 1, 1) + "\xC0" + std::string(37, '\xC4') + "\xD9\r\n" + "\r\n" +
           " ---- INFORMATION ----\r\n";
}

// The lines follow two line breaks and close with one of their own, so a message can be appended
// directly to whatever was printed before it.
std::string message(std::initializer_list<const char*> lines) {
    std::string text = "\r\n\r\n";
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

const std::string PROCESSOR = message({"*** Requires a 386 or better processor! ***"});
const std::string MEMORY = message({"*** Not enough memory available!  150K required ***"});
const std::string RAM = message({"*** RAM Memory error!  Program aborted ***"});
const std::string FILE_ERROR = message({"*** File error!  Program aborted ***"});
// Compared byte for byte with the printed text, so the spelling and the padding before the closing
// stars are part of what is checked.
const std::string INVALID = message({
    "*** Invalid data error!  Program aborted          ***",
    "*** Input file must be a single channel, Level 2, ***",
    "*** 32kbs or 48kbs, 32/16khz file wiht no other   ***",
    "*** options (CRC, etc.)                            ***",
});

const std::vector<uint8_t> VALID_HEADER{0xFF, 0xFD, 0x18, 0xC0};

// One run of the program on a host of its own. A test sets up the host's files, limits and failing
// calls first, then calls go() once; the host's recorded calls and the program's state stay
// readable afterwards.
struct DriverRun {
    TestHost host;
    std::unique_ptr<Program> program = std::make_unique<Program>();
    uint8_t exitCode = 0xFF;
    void go() { exitCode = runProgram(host, *program); }
    // The message was the last text printed, and the host was asked once,
    // right after it, to explain it: with the header field refused, or with
    // HEADER_VALID for its own last failed call.
    void expectExplainedAs(HeaderCheck refusal) const {
        // Comparing with a list of one element checks the number of explanations and the cause
        // together.
        EXPECT_EQ(host.explanations, std::vector<HeaderCheck>{refusal});
        // Guards the index size() - 2 below. A failure here leaves only this helper, and the
        // calling test goes on.
        ASSERT_GE(host.calls.size(), 2u);
        EXPECT_EQ(host.calls.back(), HostCall::ExplainFailure);
        EXPECT_EQ(host.calls[host.calls.size() - 2], HostCall::PrintText);
    }
};

TEST(Driver, BannerLinesAreThirtyNineCharactersWide) {
    const std::string banner = expectedBanner();
    size_t start = 2;  // after the empty first line
    for (int line = 0; line < 9; ++line) {
        const size_t end = banner.find("\r\n", start);
        EXPECT_EQ(end - start, 39u) << "line " << line;
        start = end + 2;
    }
    // The program's constant carries a closing "$", the end mark of DOS's print-string call; the
    // printed text the other tests compare has none.
    EXPECT_EQ(std::string(BANNER_TEXT), banner + "$");
}

TEST(Driver, ProcessorBelow386StopsAfterTheBanner) {
    for (uint8_t processor : {0, 1}) {
        DriverRun run;
        run.host.processor = processor;
        run.go();
        EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE);
        EXPECT_EQ(run.host.printed, expectedBanner() + PROCESSOR);
        run.expectExplainedAs(HEADER_VALID);
        // Neither call may have happened: the processor is checked before the memory, and both
        // before the input is touched.
        EXPECT_EQ(run.host.count(HostCall::AvailableParagraphs), 0u);
        EXPECT_EQ(run.host.count(HostCall::OpenForReading), 0u);
    }
}

// The limit is tried from both sides, 9,441 and 9,442 paragraphs (151,072 bytes), and at both ends
// of the 16-bit range. 65535 would be refused if the count were ever compared as a signed number.
TEST(Driver, MemoryThreshold) {
    struct Case {
        uint16_t paragraphs;
        std::string after;
    };
    // 9,442 passes the check and goes on to the input, which is missing here.
    for (const Case& c :
         {Case{0, MEMORY}, Case{9441, MEMORY}, Case{9442, FILE_ERROR}, Case{65535, FILE_ERROR}}) {
        DriverRun run;
        run.host.processor = 2;
        run.host.freeParagraphs = c.paragraphs;
        run.go();
        EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE);
        EXPECT_EQ(run.host.printed, expectedBanner() + c.after) << c.paragraphs;
        run.expectExplainedAs(HEADER_VALID);
    }
}

TEST(Driver, EitherBufferFailingGivesTheRamMessage) {
    for (unsigned which : {1u, 2u}) {
        DriverRun run;
        // With a valid input in place, the failing allocation is the only thing that can stop the
        // run.
        run.host.putFile("DEMO.MP2", VALID_HEADER);
        run.host.failCall(HostCall::AllocateBuffer, which);
        run.go();
        EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE);
        EXPECT_EQ(run.host.printed, expectedBanner() + RAM) << which;
        run.expectExplainedAs(HEADER_VALID);
        // Holds for the second buffer too, so both are claimed before the input is opened.
        EXPECT_EQ(run.host.count(HostCall::OpenForReading), 0u);
    }
}

TEST(Driver, InputFailures) {
    struct Case {
        const char* what;
        bool present;
        std::vector<uint8_t> bytes;
        HostCall failing;
        std::string after;
        // An int, because several refusals can be combined by OR, as for the stereo stream at 128
        // kbit/s; it is cast back to HeaderCheck for the comparison.
        int refusal;  // what the host is told of the cause
    };
    // Stands for no failing call: these runs must end on ExplainFailure, so a failing ExitProgram
    // does not disturb them.
    const HostCall none = HostCall::ExitProgram;
    const int BIT_RATE = HEADER_BIT_RATE, SAMPLING = HEADER_SAMPLING_FREQUENCY,
              CHANNELS = HEADER_NOT_SINGLE_CHANNEL;
    // A bare ten-byte tag header whose last four bytes, the size, are 0: the tag fills the whole
    // file and no frame header follows.
    const std::vector<uint8_t> ID3{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    // A failing host call gives the file message and HEADER_VALID, since no header was refused;
    // contents that were read but refused give the long message and the field at fault. An empty
    // file belongs to the second group, a missing one to the first.
    const std::vector<Case> cases = {
        {"no input file", false, {}, none, FILE_ERROR, HEADER_VALID},
        {"open fails", true, VALID_HEADER, HostCall::OpenForReading, FILE_ERROR, HEADER_VALID},
        {"size fails", true, VALID_HEADER, HostCall::FileSize, FILE_ERROR, HEADER_VALID},
        {"first read fails", true, VALID_HEADER, HostCall::ReadFile, FILE_ERROR, HEADER_VALID},
        {"empty file", true, {}, none, INVALID, HEADER_TOO_SHORT},
        {"three bytes", true, {0xFF, 0xFD, 0x18}, none, INVALID, HEADER_TOO_SHORT},
        {"CRC", true, {0xFF, 0xFC, 0x18, 0xC0}, none, INVALID, HEADER_CRC},
        {"stereo", true, {0xFF, 0xFD, 0x18, 0x00, 0x55}, none, INVALID, CHANNELS},
        {"stereo, 128 kbit/s", true, {0xFF, 0xFD, 0x88, 0x04}, none, INVALID, BIT_RATE | CHANNELS},
        {"44.1 kHz", true, {0xFF, 0xFD, 0x20, 0xC0}, none, INVALID, SAMPLING},
        {"ID3 tag and nothing after it", true, ID3, none, INVALID, HEADER_ONLY_TAG},
    };
    for (const Case& c : cases) {
        DriverRun run;
        if (c.present) run.host.putFile("DEMO.MP2", c.bytes);
        // An older output with known bytes, so that creating or truncating it would show.
        run.host.putFile("DEMO.WAV", {1, 2, 3});
        run.host.failCall(c.failing);
        run.go();
        EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE) << c.what;
        EXPECT_EQ(run.host.printed, expectedBanner() + c.after) << c.what;
        run.expectExplainedAs(static_cast<HeaderCheck>(c.refusal));
        // A failure before the decode run leaves DEMO.WAV untouched.
        EXPECT_EQ(run.host.count(HostCall::CreateForWriting), 0u) << c.what;
        EXPECT_EQ(run.host.file("DEMO.WAV"), (std::vector<uint8_t>{1, 2, 3})) << c.what;
    }
}

TEST(Driver, BuffersAreWholeParagraphsFromTheClaimedMemory) {
    // Two buffers of 4,097 paragraphs each fit into the 9,442 the check demands.
    DriverRun run;
    run.host.freeParagraphs = 9442;
    run.host.putFile("DEMO.MP2", VALID_HEADER);
    run.go();
    EXPECT_EQ(run.host.count(HostCall::AllocateBuffer), 2u);
    EXPECT_EQ(run.program->info.inputSize, 4u);
    // The fraction is dropped: 66.64 becomes 66. The frame estimate is 0 because four bytes are
    // less than one frame, although the decode run does make a frame of such a lone header.
    EXPECT_EQ(run.program->estimates.estimatedSize, 66u);  // 4 x 16.66
    EXPECT_EQ(run.program->estimates.estimatedFrames, 0u);
}

TEST(Driver, FailedCreateOfOutputGivesTheDataMessage) {
    DriverRun run;
    run.host.putFile("DEMO.MP2", VALID_HEADER);
    run.host.failCall(HostCall::CreateForWriting);
    run.go();
    EXPECT_EQ(run.exitCode, EXIT_FAILURE_CODE);
    // Only the start and the end are compared, because a run whose header was accepted gets
    // further than the banner before it fails.
    const std::string& printed = run.host.printed;
    EXPECT_TRUE(printed.starts_with(expectedBanner()));
    EXPECT_TRUE(printed.ends_with(message({"*** DATA ERROR!  Program aborted ***"})));
    // The header was good, so the host has to explain its own failed call.
    run.expectExplainedAs(HEADER_VALID);
    EXPECT_FALSE(run.host.hasFile("DEMO.WAV"));
}

}  // namespace
