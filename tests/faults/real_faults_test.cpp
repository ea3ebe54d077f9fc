// Faults that the operating system makes for real, met by the real program:
// a full disk, a directory where a file should be, an input it may not read
// or that is not there, a standard output that fails. After its message the
// program names the file and the system's text for the error on standard
// error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "tests/support/program_runs.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> OLD_WAV{'k', 'e', 'e', 'p'};
// The user that a root run of the tests reads the protected input as.
constexpr int NOBODY = 65534;

std::vector<uint8_t> shortStream() { return firstFrames(fixture("tones-32k-32kbps.mp2"), 3, 144); }

// The line on standard error after the message: the file, the call where
// it is not an open, and the system's text for the error.
std::string cause(const std::string& file, const std::string& call, int error) {
    return "trilvx: " + file + ": " + (call.empty() ? "" : call + ": ") + std::strerror(error) +
           "\n";
}

// The decode run had begun: the information block and the bar were shown.
bool reachedDecodeRun(const std::string& output) {
    return output.find(" Decompressing..") != std::string::npos;
}

TEST(RealFaults, OutputOnAFullDiskGivesTheDataMessage) {
    ScratchDir dir;
    dir.write("DEMO.MP2", shortStream());
    fs::create_symlink("/dev/full", dir / "DEMO.WAV");
    const ScratchDir::Result result = dir.run();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(reachedDecodeRun(result.output));
    EXPECT_TRUE(result.output.ends_with(DATA_ERROR));
    EXPECT_EQ(result.errors, cause("DEMO.WAV", "write", ENOSPC));
    EXPECT_TRUE(fs::is_symlink(dir / "DEMO.WAV"));
}

// A write beyond the largest file the program may write fails with EFBIG,
// the first of them after part of its bytes went in: DEMO.WAV keeps as
// many of its bytes as fitted, its header's sizes still 0.
TEST(RealFaults, OutputBeyondTheFileSizeLimitKeepsWhatFitted) {
    const std::vector<uint8_t> stream = fixture("long-32k-32kbps.mp2");
    ScratchDir reference;
    reference.write("DEMO.MP2", stream);
    ASSERT_EQ(reference.run().exitCode, 0);
    constexpr size_t LIMIT = 100000;
    std::vector<uint8_t> expected = readBinaryFile(reference / "DEMO.WAV");
    ASSERT_GT(expected.size(), LIMIT);
    expected.resize(LIMIT);
    std::fill_n(expected.begin() + 4, 4, 0);
    std::fill_n(expected.begin() + 40, 4, 0);

    ScratchDir dir;
    dir.write("DEMO.MP2", stream);
    ScratchDir::Options options;
    options.fileSizeLimit = LIMIT;
    const ScratchDir::Result result = dir.run(options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.output.ends_with(DATA_ERROR));
    EXPECT_EQ(result.errors, cause("DEMO.WAV", "write", EFBIG));
    EXPECT_EQ(readBinaryFile(dir / "DEMO.WAV"), expected);
}

TEST(RealFaults, OutputThatIsADirectoryGivesTheDataMessage) {
    ScratchDir dir;
    dir.write("DEMO.MP2", shortStream());
    fs::create_directory(dir / "DEMO.WAV");
    const ScratchDir::Result result = dir.run();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(reachedDecodeRun(result.output));
    EXPECT_TRUE(result.output.ends_with(DATA_ERROR));
    EXPECT_EQ(result.errors, cause("DEMO.WAV", "create", EISDIR));
    EXPECT_TRUE(fs::is_directory(dir / "DEMO.WAV"));
    EXPECT_TRUE(fs::is_empty(dir / "DEMO.WAV"));
}

// DEMO.WAV a symbolic or a hard link to DEMO.MP2 would be the input itself:
// the run fails as a create that fails does, and nothing of DEMO.MP2 or of
// the link changes.
TEST(RealFaults, OutputThatIsTheInputThroughALinkIsRefused) {
    const std::vector<uint8_t> stream = shortStream();
    const struct {
        const char* what;
        void (*link)(const fs::path& to, const fs::path& link);
    } cases[] = {
        {"symbolic link",
         [](const fs::path& to, const fs::path& link) { fs::create_symlink(to.filename(), link); }},
        {"hard link",
         [](const fs::path& to, const fs::path& link) { fs::create_hard_link(to, link); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("DEMO.MP2", stream);
        c.link(dir / "DEMO.MP2", dir / "DEMO.WAV");
        const ScratchDir::Result result = dir.run();
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(reachedDecodeRun(result.output));
        EXPECT_TRUE(result.output.ends_with(DATA_ERROR));
        EXPECT_EQ(result.errors, "trilvx: DEMO.WAV: create: the same file as DEMO.MP2\n");
        EXPECT_EQ(readBinaryFile(dir / "DEMO.MP2"), stream);
        EXPECT_TRUE(fs::equivalent(dir / "DEMO.WAV", dir / "DEMO.MP2"));
    }
}

// The directory opens for reading on Linux; its first read fails.
TEST(RealFaults, InputThatIsADirectoryLeavesDemoWavUntouched) {
    ScratchDir dir;
    fs::create_directory(dir / "DEMO.MP2");
    dir.write("DEMO.WAV", OLD_WAV);
    const ScratchDir::Result result = dir.run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(reachedDecodeRun(result.output));
    EXPECT_TRUE(result.output.ends_with(FILE_ERROR));
    EXPECT_EQ(result.errors, cause("DEMO.MP2", "read", EISDIR));
    EXPECT_EQ(readBinaryFile(dir / "DEMO.WAV"), OLD_WAV);
}

TEST(RealFaults, MissingInputGivesTheFileMessage) {
    ScratchDir dir;
    dir.write("DEMO.WAV", OLD_WAV);
    const ScratchDir::Result result = dir.run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.output.ends_with(FILE_ERROR));
    EXPECT_EQ(result.errors, cause("DEMO.MP2", "", ENOENT));
    EXPECT_EQ(readBinaryFile(dir / "DEMO.WAV"), OLD_WAV);
}

// Started with standard output and error closed (or all three), the
// program opens its files in their place unless it fills them first. Here
// DEMO.WAV is a FIFO, which takes the wave file until the seek to its
// header fails: the data message's cause must not reach the FIFO.
TEST(RealFaults, ClosedStandardDescriptorsTakeNoneOfTheFiles) {
    ScratchDir reference;
    reference.write("DEMO.MP2", shortStream());
    ASSERT_EQ(reference.run().exitCode, 0);
    // What a FIFO gets: the header template, sizes 0, then the data.
    std::vector<uint8_t> expected = readBinaryFile(reference / "DEMO.WAV");
    std::fill_n(expected.begin() + 4, 4, 0);
    std::fill_n(expected.begin() + 40, 4, 0);

    const std::vector<int> closedSets[] = {{1, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : closedSets) {
        SCOPED_TRACE("closed: " + std::to_string(closed.size()));
        ScratchDir dir;
        dir.write("DEMO.MP2", shortStream());
        const fs::path fifo = dir / "DEMO.WAV";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<uint8_t> received;
        std::thread reader([&] {
            const int fd = ::open(fifo.c_str(), O_RDONLY);
            uint8_t buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                received.insert(received.end(), buffer, buffer + n);
            ::close(fd);
        });
        ScratchDir::Options options;
        options.closed = closed;
        const ScratchDir::Result result = dir.run(options);
        // A reader still waiting for a writer is let go.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        reader.join();
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(received, expected);
        EXPECT_EQ(readBinaryFile(dir / "DEMO.MP2"), shortStream());
    }
}

// Root reads any file, so as root the program is run as nobody.
TEST(RealFaults, InputWithoutReadPermissionGivesTheFileMessage) {
    ScratchDir dir;
    dir.write("DEMO.MP2", shortStream());
    dir.write("DEMO.WAV", OLD_WAV);
    fs::permissions(dir / "DEMO.MP2", fs::perms::none);
    const bool root = ::geteuid() == 0;
    if (root) fs::permissions(dir.path(), fs::perms::all);
    const ScratchDir::Result result = dir.run(root ? NOBODY : -1);
    if (root && (result.exitCode == 125 || result.exitCode == 126))
        GTEST_SKIP() << "running as root, and the program cannot be run as user " << NOBODY
                     << " here (exit " << result.exitCode << "): root would read the file";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.output.ends_with(FILE_ERROR));
    EXPECT_EQ(result.errors, cause("DEMO.MP2", "", EACCES));
    EXPECT_EQ(readBinaryFile(dir / "DEMO.WAV"), OLD_WAV);
}

// A standard output that fails from its first write (a pipe whose reader has
// gone, as after "trilvx | head -3", or a full device) stops the printing
// only: no signal ends the program, DEMO.WAV is written whole, the exit code
// is the run's own, and standard error has only what the run has to say.
TEST(RealFaults, StandardOutputThatFailsStopsOnlyThePrinting) {
    ScratchDir reference;
    reference.write("DEMO.MP2", shortStream());
    ASSERT_EQ(reference.run().exitCode, 0);
    const std::vector<uint8_t> wholeWav = readBinaryFile(reference / "DEMO.WAV");

    struct Case {
        const char* what;
        ScratchDir::Output output;
        bool withInput;
        int exitCode;
    };
    const Case cases[] = {
        {"closed pipe", ScratchDir::Output::ClosedPipe, true, 0},
        {"full device", ScratchDir::Output::FullDevice, true, 0},
        {"closed pipe, no input", ScratchDir::Output::ClosedPipe, false, 1},
        {"full device, no input", ScratchDir::Output::FullDevice, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.withInput) dir.write("DEMO.MP2", shortStream());
        ScratchDir::Options options;
        options.output = c.output;
        const ScratchDir::Result result = dir.run(options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.errors, c.withInput ? "" : cause("DEMO.MP2", "", ENOENT));
        if (c.withInput) {
            EXPECT_EQ(readBinaryFile(dir / "DEMO.WAV"), wholeWav);
        } else {
            EXPECT_FALSE(fs::exists(dir / "DEMO.WAV"));
        }
    }
}

}  // namespace
}  // namespace faults
