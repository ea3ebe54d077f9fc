/*
 * Plays the host in memory: files are byte vectors under their names, buffers come out of a budget
 * of paragraphs, and the clock is a list of times. Each host function first passes through called,
 * which logs the call, counts it by kind and answers whether the test wants this one to fail. The
 * file and buffer functions turn that answer into a false return, while the others only record
 * themselves. Tests set the failures and limits beforehand and read the log, the files and the
 * screen afterwards.
 */
#include "tests/support/test_host.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

const char* hostCallName(HostCall call) {
    switch (call) {
    case HostCall::PrintText: return "printText";
    case HostCall::ExitProgram: return "exitProgram";
    case HostCall::ProcessorClass: return "processorClass";
    case HostCall::AvailableParagraphs: return "availableParagraphs";
    case HostCall::AllocateBuffer: return "allocateBuffer";
    case HostCall::OpenForReading: return "openForReading";
    case HostCall::CreateForWriting: return "createForWriting";
    case HostCall::ReadFile: return "readFile";
    case HostCall::WriteFile: return "writeFile";
    case HostCall::SeekToStart: return "seekToStart";
    case HostCall::FileSize: return "fileSize";
    case HostCall::CloseFile: return "closeFile";
    case HostCall::TimeOfDay: return "timeOfDay";
    case HostCall::GetVideoMode: return "getVideoMode";
    case HostCall::GetCursor: return "getCursor";
    case HostCall::SetCursor: return "setCursor";
    case HostCall::WriteScreenCell: return "writeScreenCell";
    case HostCall::DeferInterrupts: return "deferInterrupts";
    case HostCall::InterruptRequested: return "interruptRequested";
    case HostCall::ExplainFailure: return "explainFailure";
    }
    // Reached only by a value that none of the cases names.
    return "?";
}

TestHost::TestHost() = default;

// Occurrences count from 1 for each kind of call, and several can be set for one kind: 3 for
// ReadFile lets two reads through and fails the third.
void TestHost::failCall(HostCall call, unsigned occurrence) {
    failOccurrences_[call].push_back(occurrence);
}

// From this occurrence on, all calls of the kind fail; setting it again for the same kind replaces
// the earlier start.
void TestHost::failCallsFrom(HostCall call, unsigned occurrence) { failFrom_[call] = occurrence; }

bool TestHost::called(HostCall call) {
    calls.push_back(call);
    const unsigned n = ++seen_[call];
    const auto& list = failOccurrences_[call];
    const bool fails = std::find(list.begin(), list.end(), n) != list.end() ||
                       (failFrom_.count(call) != 0 && n >= failFrom_[call]);
    // Keeps the log index of the first arranged failure only. Other refusals, such as a missing
    // file or a spent budget, do not set it.
    if (fails && firstFailedCall_ < 0) firstFailedCall_ = static_cast<long>(calls.size()) - 1;
    return fails;
}

unsigned TestHost::count(HostCall call) const {
    return static_cast<unsigned>(std::count(calls.begin(), calls.end(), call));
}

std::vector<HostCall> TestHost::callsAfterFailure() const {
    if (firstFailedCall_ < 0) return {};
    // The failed call itself is left out, so the list is also empty when nothing was called after
    // it.
    return {calls.begin() + firstFailedCall_ + 1, calls.end()};
}

void TestHost::printText(const char* text) {
    called(HostCall::PrintText);
    const char* end = std::strchr(text, '$');
    if (end == nullptr) throw std::logic_error("printText: text without '$'");
    printed.append(text, end);
    screen.printText(text);
}

std::string TestHost::screenRow(unsigned row) const {
    std::string text;
    for (unsigned column = 0; column < COLUMNS; ++column) {
        text += static_cast<char>(screenCharAt(row, column));
    }
    // On a blank row find_last_not_of gives npos, and adding 1 wraps to 0, which yields an empty
    // string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

void TestHost::exitProgram(uint8_t code) {
    called(HostCall::ExitProgram);
    // Only records the code and returns, so control goes back to the caller.
    exitCode = code;
}

uint8_t TestHost::processorClass() {
    called(HostCall::ProcessorClass);
    return processor;
}

uint16_t TestHost::availableParagraphs() {
    called(HostCall::AvailableParagraphs);
    // The query refills the budget that allocateBuffer spends, so it has to come before the
    // allocations that count on it.
    claimedParagraphs_ = freeParagraphs;
    return freeParagraphs;
}

bool TestHost::allocateBuffer(uint16_t byteCount, BufferPtr& buffer) {
    if (called(HostCall::AllocateBuffer)) return false;
    const uint32_t cost = (uint32_t{byteCount} + 17) / 16;
    // A refusal leaves both the budget and the caller's pointer as they were.
    if (cost > claimedParagraphs_) return false;
    claimedParagraphs_ -= cost;
    buffers_.emplace_back((cost - 1) * 16, uint8_t{0xCC});
    buffer = buffers_.back().data();
    return true;
}

bool TestHost::openForReading(const char* name, FileHandle& handle) {
    // The call is logged before the name is looked up, so an attempt on a missing file still
    // counts.
    if (called(HostCall::OpenForReading) || !hasFile(name)) return false;
    // Numbers only go up, so a closed handle is not given out again, and using it makes open_.at
    // throw.
    handle = nextHandle_++;
    open_[handle] = OpenFile{name, 0, false};
    return true;
}

bool TestHost::createForWriting(const char* name, FileHandle& handle) {
    if (called(HostCall::CreateForWriting)) return false;
    // Creates the entry or empties an existing one, so the file exists even if nothing is ever
    // written to it.
    files[name].clear();
    handle = nextHandle_++;
    open_[handle] = OpenFile{name, 0, true};
    return true;
}

bool TestHost::readFile(FileHandle handle, BufferPtr buffer, uint16_t count, uint16_t& bytesRead) {
    if (called(HostCall::ReadFile)) return false;
    OpenFile& f = open_.at(handle);
    const auto& bytes = files.at(f.name);
    const size_t left = f.position < bytes.size() ? bytes.size() - f.position : 0;
    // The smallest of the three wins: with 10,000 bytes left, a count of 4,096 and a readLimit of
    // 1,000, the read gives 1,000. At the end of the file it succeeds with 0 bytes.
    const size_t n = std::min<size_t>({left, count, readLimit});
    std::copy_n(bytes.begin() + static_cast<long>(f.position), n, buffer);
    f.position += n;
    bytesRead = static_cast<uint16_t>(n);
    return true;
}

bool TestHost::writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    const bool failsOnCue = called(HostCall::WriteFile);
    OpenFile& f = open_.at(handle);
    if (!f.writable) throw std::logic_error("writeFile on a file opened for reading");
    // With fileLimit 1,000 and position 900, a write of 300 has room for 100: those are stored,
    // the position becomes 1,000 and the call returns false, as on a disk that fills up.
    const size_t room = f.position < fileLimit ? fileLimit - f.position : 0;
    const bool fails = failsOnCue || count > room;
    // A write failed on cue can still leave its first bytes in the file, as many as
    // bytesStoredByFailedWrite allows.
    size_t stored = failsOnCue ? std::min(count, bytesStoredByFailedWrite) : count;
    stored = std::min(stored, room);
    auto& data = files[f.name];
    // The file only grows, so a write after seekToStart replaces bytes in place and keeps the
    // rest.
    if (data.size() < f.position + stored) data.resize(f.position + stored);
    std::copy_n(bytes, stored, data.begin() + static_cast<long>(f.position));
    f.position += stored;
    return !fails;
}

bool TestHost::seekToStart(FileHandle handle) {
    if (called(HostCall::SeekToStart)) return false;
    open_.at(handle).position = 0;
    return true;
}

bool TestHost::fileSize(FileHandle handle, uint32_t& size) {
    if (called(HostCall::FileSize)) return false;
    const std::string& name = open_.at(handle).name;
    const auto reported = reportedSizes.find(name);
    // A test can have a size reported that differs from the bytes held; readFile still goes by the
    // bytes.
    size = reported != reportedSizes.end() ? reported->second
                                           : static_cast<uint32_t>(files.at(name).size());
    return true;
}

bool TestHost::closeFile(FileHandle handle) {
    // A close that fails on cue leaves the handle open and usable.
    if (called(HostCall::CloseFile)) return false;
    open_.erase(handle);
    return true;
}

TimeOfDay TestHost::timeOfDay() {
    called(HostCall::TimeOfDay);
    // Past the end of the list the last time repeats: with two entries, the third read gives the
    // second again. The list needs at least one entry.
    const size_t i = std::min(clockReads_++, clock.size() - 1);
    return clock[i];
}

void TestHost::deferInterrupts() { called(HostCall::DeferInterrupts); }

bool TestHost::interruptRequested() {
    called(HostCall::InterruptRequested);
    // The current request is already counted, so with interruptFromRequest 3 the first two answer
    // false and all later ones true; 0 means never.
    return interruptFromRequest != 0 && seen_[HostCall::InterruptRequested] >= interruptFromRequest;
}

VideoMode TestHost::getVideoMode() {
    called(HostCall::GetVideoMode);
    return screen.videoMode();
}

CursorPosition TestHost::getCursor(uint8_t) {
    called(HostCall::GetCursor);
    return screen.cursor();
}

void TestHost::setCursor(uint8_t, uint8_t row, uint8_t column) {
    called(HostCall::SetCursor);
    screen.setCursor(row, column);
}

// A write beyond the screen is a fault of the caller's arithmetic.
void TestHost::writeScreenCell(uint16_t offset, uint8_t value) {
    called(HostCall::WriteScreenCell);
    if (offset >= SCREEN_BYTES) throw std::out_of_range("writeScreenCell beyond the screen");
    cellWrites.push_back(offset);
    screen.storeByte(offset, value);
}

void TestHost::explainFailure(HeaderCheck refusal) {
    called(HostCall::ExplainFailure);
    explanations.push_back(refusal);
}

std::vector<uint8_t> readBinaryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws, so that a missing file is not taken for an empty one.
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
