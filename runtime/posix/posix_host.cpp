#include "runtime/posix/posix_host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/posix/cp437.h"
#include "runtime/posix/process.h"

namespace {

// errno is 0 after a write that wrote nothing without an error.
bool writeAll(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        errno = 0;
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// The most one operation of the screen sends: every row drawn again after a
// stop, in colour, is some 22,000 bytes.
constexpr size_t TERMINAL_BURST_BYTES = 32768;

// Whether a text has gone to the screen; read where memory has run out.
bool anythingPrinted = false;

// The text up to its '$', code page 437 as UTF-8, in pieces of a fixed size.
void writeAsUtf8(int fd, const char* text) {
    char piece[512];
    size_t length = 0;
    for (const char* p = text; *p != '$'; ++p) {
        length += cp437AsUtf8(static_cast<uint8_t>(*p), piece + length);
        if (length + 3 > sizeof piece) {
            writeAll(fd, reinterpret_cast<const uint8_t*>(piece), length);
            length = 0;
        }
    }
    writeAll(fd, reinterpret_cast<const uint8_t*>(piece), length);
}

}  // namespace

void endForWantOfMemory(const char* banner, const char* message, uint8_t code) {
    if (!anythingPrinted) writeAsUtf8(STDOUT_FILENO, banner);
    anythingPrinted = true;
    writeAsUtf8(STDOUT_FILENO, message);
    const char* parts[] = {"trilvx: memory: ", std::strerror(ENOMEM), "\n"};
    for (const char* part : parts)
        writeAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(part), std::strlen(part));
    endProgram(code);
}

// What the screen needs is taken first, before anything is shown.
PosixHost::PosixHost()
    : terminal_(screen_,
                terminalKindFor(::isatty(STDOUT_FILENO) == 1, std::getenv("TERM"),
                                std::getenv("NO_COLOR")),
                [this](const std::string& bytes) { return sendToStandardOutput(bytes); }) {
    terminal_.reserve(TERMINAL_BURST_BYTES);
    ignoreBrokenPipes();
    installSignalHandlers();
    silenceTerminalEcho();
}

// Where the output is not a terminal, nothing is sent when an interrupt ends
// the program. On a terminal, bytes composed before a stop that came in the
// meantime are dropped, and so are all while the program is in the
// background; catchUpWithStops draws what they would have.
bool PosixHost::sendToStandardOutput(const std::string& bytes) {
    if (terminal_.kind() == TerminalKind::PlainText)
        return ::sendToStandardOutput(bytes, std::string(), ANY_RESUMES);
    return ::sendToStandardOutput(bytes, terminal_.interruptSequence(), resumesSeen_);
}

// After each change of the screen, which is where the report goes on: a
// stop and a resume since the last one have the mirror draw its rows again.
void PosixHost::catchUpWithStops() {
    for (int resumes = timesResumed(); resumes != resumesSeen_; resumes = timesResumed()) {
        resumesSeen_ = resumes;
        terminal_.resume();
    }
}

// At the end of a run in the background: the rows it changed there go out
// as lines below whatever the shell printed, whoever has the terminal.
void PosixHost::showRowsTheTerminalMissed() {
    catchUpWithStops();
    terminal_.sendClosingLines([](const std::string& lines) {
        return ::sendToStandardOutput(lines, std::string(), ANY_RESUMES);
    });
}

void PosixHost::printText(const char* text) {
    terminal_.printText(text);
    anythingPrinted = true;
    catchUpWithStops();
}

// The line goes out after the message, which the terminal has been sent in
// full, so on a shared terminal it stands on the line below the message.
void PosixHost::explainFailure(HeaderCheck refusal) {
    showRowsTheTerminalMissed();
    const std::string line = failureLine(refusal, inputName_, lastFailure_);
    writeAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

bool PosixHost::failed(FailedCall call, const char* file) {
    const int error = errno;
    lastFailure_ = CallFailure{call, file, error};
    return false;
}

const std::string& PosixHost::nameOf(FileHandle handle) const {
    static const std::string unknown;
    const auto found = fileNames_.find(handle);
    return found != fileNames_.end() ? found->second : unknown;
}

// A run that failed may have left its output open: what is gathered for it
// goes to the file, as the plain writes would have put it there.
void PosixHost::exitProgram(uint8_t code) {
    output_.flush();
    terminal_.finish();
    showRowsTheTerminalMissed();
    endProgram(code);
}

uint8_t PosixHost::processorClass() { return detectProcessorClass(); }

// The claimed block lasts as long as the host, which the program keeps to
// its end; the terminal's echo comes back with it at the latest.
PosixHost::~PosixHost() {
    std::free(memory_);
    restoreTerminalEcho();
}

// Claims the largest block the system gives, up to 65,535 paragraphs.
uint16_t PosixHost::availableParagraphs() {
    if (memory_ == nullptr) {
        for (uint32_t paragraphs = 65535; paragraphs >= 3; paragraphs /= 2) {
            memory_ = static_cast<uint8_t*>(std::malloc(size_t{paragraphs} * PARAGRAPH_SIZE));
            if (memory_ != nullptr) {
                claimedParagraphs_ = paragraphs;
                break;
            }
            failed(FailedCall::ClaimMemory, "");
        }
    }
    return static_cast<uint16_t>(claimedParagraphs_ - usedParagraphs_);
}

// Each buffer costs its size in paragraphs plus one for a header, so 65,535
// bytes take 4,097 paragraphs and give 65,536 usable bytes.
bool PosixHost::allocateBuffer(uint16_t byteCount, BufferPtr& buffer) {
    const uint32_t cost = (uint32_t{byteCount} + 17) / 16;
    if (memory_ == nullptr || cost > claimedParagraphs_ - usedParagraphs_) {
        errno = ENOMEM;
        return failed(FailedCall::ClaimMemory, "");
    }
    buffer = memory_ + (size_t{usedParagraphs_} + 1) * PARAGRAPH_SIZE;
    usedParagraphs_ += cost;
    return true;
}

bool PosixHost::openForReading(const char* name, FileHandle& handle) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(FailedCall::Open, name);
    handle = fd;
    fileNames_[fd] = name;
    inputName_ = name;
    return true;
}

// Opened before it is emptied, so that a name that leads to a file open for
// reading (a symbolic or a hard link to the input) is refused with that
// file untouched. Only a regular file is emptied; a device or a FIFO is
// written as it is, as O_TRUNC would leave it.
bool PosixHost::createForWriting(const char* name, FileHandle& handle) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return failed(FailedCall::Create, name);
    struct stat status;
    if (::fstat(fd, &status) != 0) return failedCreate(fd, FailedCall::Create, name);
    if (isAlreadyOpen(status)) {
        errno = 0;
        return failedCreate(fd, FailedCall::CreateOverInput, name);
    }
    if (S_ISREG(status.st_mode)) {
        if (::ftruncate(fd, 0) != 0) return failedCreate(fd, FailedCall::Create, name);
        output_.start(fd);
    }
    handle = fd;
    fileNames_[fd] = name;
    return true;
}

// The create's failure kept, then the descriptor closed.
bool PosixHost::failedCreate(int fd, FailedCall call, const char* name) {
    failed(call, name);
    ::close(fd);
    return false;
}

bool PosixHost::isAlreadyOpen(const struct stat& file) const {
    struct stat status;
    for (const auto& [fd, name] : fileNames_) {
        if (::fstat(fd, &status) == 0 && status.st_dev == file.st_dev &&
            status.st_ino == file.st_ino)
            return true;
    }
    return false;
}

bool PosixHost::readFile(FileHandle handle, BufferPtr buffer, uint16_t count, uint16_t& bytesRead) {
    ssize_t n;
    do {
        n = ::read(handle, buffer, count);
        // A read that waited for input (a pipe, a FIFO) and was interrupted
        // ends the input there, so that the run stops without more of it.
        if (n < 0 && errno == EINTR && notedInterrupt() != 0) n = 0;
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failed(FailedCall::Read, nameOf(handle).c_str());
    bytesRead = static_cast<uint16_t>(n);
    return true;
}

bool PosixHost::writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    const bool written =
        output_.gathers(handle) ? output_.write(bytes, count) : writeAll(handle, bytes, count);
    return written || failed(FailedCall::Write, nameOf(handle).c_str());
}

// What is gathered goes to the file first; its failure is a write's.
bool PosixHost::writeGathered(FileHandle handle) {
    return !output_.gathers(handle) || output_.flush() ||
           failed(FailedCall::Write, nameOf(handle).c_str());
}

bool PosixHost::seekToStart(FileHandle handle) {
    if (!writeGathered(handle)) return false;
    if (::lseek(handle, 0, SEEK_SET) != 0) return failed(FailedCall::Seek, nameOf(handle).c_str());
    if (output_.gathers(handle)) output_.movedToStart();
    return true;
}

// A file beyond 4 GiB reports 4,294,967,295 bytes rather than a wrapped size.
bool PosixHost::fileSize(FileHandle handle, uint32_t& size) {
    if (!writeGathered(handle)) return false;
    struct stat status;
    if (::fstat(handle, &status) != 0) return failed(FailedCall::Size, nameOf(handle).c_str());
    const auto bytes = static_cast<unsigned long long>(status.st_size);
    size = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
    return true;
}

// On Linux a close interrupted by a signal has closed the file all the same.
// What is gathered is written first; a failure of that write fails the close,
// which closes the file all the same.
bool PosixHost::closeFile(FileHandle handle) {
    const bool written = writeGathered(handle);
    if (output_.gathers(handle)) output_.stop();
    const std::string name = nameOf(handle);
    fileNames_.erase(handle);
    const bool closed = ::close(handle) == 0 || errno == EINTR;
    if (!written) return false;
    return closed || failed(FailedCall::Close, name.c_str());
}

TimeOfDay PosixHost::timeOfDay() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return TimeOfDay{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                     static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                     static_cast<uint8_t>(now.tv_nsec / 10000000)};
}

void PosixHost::deferInterrupts() { ::deferInterrupts(); }

bool PosixHost::interruptRequested() { return notedInterrupt() != 0; }

VideoMode PosixHost::getVideoMode() { return screen_.videoMode(); }

CursorPosition PosixHost::getCursor(uint8_t) { return screen_.cursor(); }

void PosixHost::setCursor(uint8_t, uint8_t row, uint8_t column) {
    terminal_.setCursor(row, column);
    catchUpWithStops();
}

// The report writes cells after every frame, so the bar comes back with the
// first frame decoded after a resume.
void PosixHost::writeScreenCell(uint16_t offset, uint8_t value) {
    terminal_.writeScreenCell(offset, value);
    catchUpWithStops();
}
