// The POSIX host against the real operating system.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runtime/posix/posix_host.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace {

struct TempFile {
    fs::path path = fs::temp_directory_path() / ("trilvx-host-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(std::rand()));
    ~TempFile() { fs::remove_all(path); }
};

TEST(PosixHost, ProcessorIsA486OrLater) {
    // Every x86-64 processor can toggle the alignment-check flag; the test
    // must also leave the flags as they were, so it runs twice alike.
    EXPECT_EQ(detectProcessorClass(), 3);
    EXPECT_EQ(detectProcessorClass(), 3);
}

TEST(PosixHost, BuffersComeOutOfTheClaimedMemory) {
    PosixHost host;
    BufferPtr none = nullptr;
    EXPECT_FALSE(host.allocateBuffer(100, none));  // nothing claimed yet
    EXPECT_EQ(host.availableParagraphs(), 65535);
    BufferPtr first = nullptr;
    BufferPtr second = nullptr;
    ASSERT_TRUE(host.allocateBuffer(65535, first));
    EXPECT_EQ(host.availableParagraphs(), 65535 - 4097);
    ASSERT_TRUE(host.allocateBuffer(65535, second));
    EXPECT_EQ(second - first, 4097 * 16);
    // Each has 65,536 usable bytes.
    first[65535] = 1;
    second[65535] = 2;
    // 65,535 paragraphs hold 15 such buffers, and no 16th.
    unsigned more = 0;
    BufferPtr other = nullptr;
    while (host.allocateBuffer(65535, other)) ++more;
    EXPECT_EQ(more, 13u);
}

TEST(PosixHost, CreateTruncatesWithTheUmaskApplied) {
    TempFile f;
    std::ofstream(f.path) << "old contents";
    const mode_t previous = ::umask(027);
    PosixHost host;
    FileHandle handle;
    ASSERT_TRUE(host.createForWriting(f.path.c_str(), handle));
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_TRUE(host.writeFile(handle, bytes, 3));
    EXPECT_TRUE(host.writeFile(handle, bytes, 0));
    EXPECT_TRUE(host.closeFile(handle));
    EXPECT_EQ(readBinaryFile(f.path), (std::vector<uint8_t>{1, 2, 3}));
    fs::remove(f.path);
    ASSERT_TRUE(host.createForWriting(f.path.c_str(), handle));
    host.closeFile(handle);
    ::umask(previous);
    struct stat status;
    ASSERT_EQ(::stat(f.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(PosixHost, ReadSeekAndSizeLeaveThePositionWhereTheySay) {
    TempFile f;
    std::ofstream(f.path) << "0123456789";
    PosixHost host;
    FileHandle handle;
    ASSERT_TRUE(host.openForReading(f.path.c_str(), handle));
    uint8_t buffer[16];
    uint16_t got = 0;
    ASSERT_TRUE(host.readFile(handle, buffer, 4, got));
    EXPECT_EQ(got, 4);
    uint32_t size = 0;
    ASSERT_TRUE(host.fileSize(handle, size));
    EXPECT_EQ(size, 10u);
    ASSERT_TRUE(host.readFile(handle, buffer, 16, got));
    EXPECT_EQ(got, 6);  // the size left the position at 4
    EXPECT_EQ(buffer[0], '4');
    ASSERT_TRUE(host.readFile(handle, buffer, 16, got));
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(host.seekToStart(handle));
    ASSERT_TRUE(host.readFile(handle, buffer, 1, got));
    EXPECT_EQ(buffer[0], '0');
    host.closeFile(handle);
}

// What explainFailure writes to standard error.
std::string explanation(PosixHost& host, HeaderCheck refusal = HEADER_VALID) {
    testing::internal::CaptureStderr();
    host.explainFailure(refusal);
    return testing::internal::GetCapturedStderr();
}

// Each failure is reported, and kept with its file and errno for the line
// that explains it: the last one counts.
TEST(PosixHost, FailuresOfTheSystemAreReportedAndExplained) {
    PosixHost host;
    EXPECT_EQ(explanation(host), "") << "nothing has failed";
    FileHandle handle;
    EXPECT_FALSE(host.openForReading("/nonexistent/DEMO.MP2", handle));
    EXPECT_EQ(explanation(host), "trilvx: /nonexistent/DEMO.MP2: No such file or directory\n");
    EXPECT_FALSE(host.createForWriting("/nonexistent/DEMO.WAV", handle));
    EXPECT_EQ(explanation(host),
              "trilvx: /nonexistent/DEMO.WAV: create: No such file or directory\n");
    ASSERT_TRUE(host.createForWriting("/dev/full", handle));
    const uint8_t bytes[2] = {1, 2};
    EXPECT_FALSE(host.writeFile(handle, bytes, 2));
    EXPECT_EQ(explanation(host), "trilvx: /dev/full: write: No space left on device\n");
    host.closeFile(handle);
    ASSERT_TRUE(host.openForReading("/tmp", handle));
    uint8_t buffer[4];
    uint16_t got = 0;
    EXPECT_FALSE(host.readFile(handle, buffer, 4, got));
    EXPECT_EQ(explanation(host), "trilvx: /tmp: read: Is a directory\n");
    host.closeFile(handle);
    // Handles the host did not open have no name to give.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_FALSE(host.seekToStart(pipeEnds[0]));
    EXPECT_EQ(explanation(host), "trilvx: seek: Illegal seek\n");
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_FALSE(host.closeFile(-1));
    EXPECT_EQ(explanation(host), "trilvx: close: Bad file descriptor\n");
    // A refused header is the input's, the file last opened for reading.
    EXPECT_EQ(explanation(host, HEADER_CRC), "trilvx: /tmp: CRC-protected\n");
}

TEST(PosixHost, TimeOfDayIsInRange) {
    PosixHost host;
    const TimeOfDay now = host.timeOfDay();
    EXPECT_LT(now.hours, 24);
    EXPECT_LT(now.minutes, 60);
    EXPECT_LT(now.seconds, 60);
    EXPECT_LT(now.hundredths, 100);
}

}  // namespace
