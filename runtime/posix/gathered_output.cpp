#include "runtime/posix/gathered_output.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runtime/posix/process.h"

GatheredOutput* volatile GatheredOutput::active_ = nullptr;

namespace {

// Keeps the compiler from moving the copies across the steps that a signal
// handler may see.
void inOrder() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// Both parts, however the system splits the write; errno is 0 after a write
// that wrote nothing without an error.
bool writeAll(int fd, iovec parts[2]) {
    int first = parts[0].iov_len == 0 ? 1 : 0;
    while (first < 2) {
        errno = 0;
        const ssize_t n = ::writev(fd, parts + first, 2 - first);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        size_t done = static_cast<size_t>(n);
        while (first < 2 && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    return true;
}

}  // namespace

GatheredOutput::~GatheredOutput() {
    flush();
    stop();
}

void GatheredOutput::start(int fd) {
    if (fd_ >= 0) flush();
    stop();
    start_ = 0;
    fd_ = fd;
    active_ = this;
    setSignalEndAction(writeAtSignal);
}

// Only a write that reaches a piece boundary past the start of what is
// gathered goes to the file, up to that boundary. Since a boundary is never
// reached without that write, what is gathered always ends before the next
// boundary, and there is room for it.
bool GatheredOutput::write(const uint8_t* bytes, size_t count) {
    const uint64_t end = start_ + count_ + count;
    const uint64_t boundary = end / PIECE_BYTES * PIECE_BYTES;
    if (boundary <= start_) {
        std::memcpy(bytes_ + count_, bytes, count);
        inOrder();
        count_ = count_ + count;
        return true;
    }
    const size_t through = static_cast<size_t>(boundary - start_) - count_;
    iovec parts[2] = {{bytes_, count_}, {const_cast<uint8_t*>(bytes), through}};
    if (!writeAll(fd_, parts)) {
        stop();
        return false;
    }
    count_ = 0;
    inOrder();
    start_ = boundary;
    std::memcpy(bytes_, bytes + through, count - through);
    inOrder();
    count_ = count - through;
    return true;
}

bool GatheredOutput::flush() {
    const size_t count = count_;
    if (fd_ < 0 || count == 0) return true;
    iovec parts[2] = {{bytes_, count}, {nullptr, 0}};
    if (!writeAll(fd_, parts)) {
        stop();
        return false;
    }
    count_ = 0;
    inOrder();
    start_ = start_ + count;
    return true;
}

void GatheredOutput::stop() {
    count_ = 0;
    fd_ = -1;
    if (active_ == this) active_ = nullptr;
}

// The bytes written again where the last write may already have put them
// are the same bytes, so a signal between that write and the step after it
// changes nothing.
void GatheredOutput::writeAtSignal() {
    GatheredOutput* const output = active_;
    if (output == nullptr || output->fd_ < 0) return;
    const int savedErrno = errno;
    size_t done = 0;
    const size_t count = output->count_;
    const uint64_t start = output->start_;
    while (done < count) {
        const ssize_t n = ::pwrite(output->fd_, output->bytes_ + done, count - done,
                                   static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    errno = savedErrno;
}
