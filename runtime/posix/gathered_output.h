// The output file written in pieces that end on 64 KiB boundaries of the
// file. The wave file comes as a 44-byte header and then blocks of 65,536
// bytes, which would put every write 44 bytes past a page boundary and
// have the system copy into pages it has half written already; gathered,
// the same bytes go to the file in whole aligned pieces. A seek, a close,
// the program's end and a signal that ends it at once write what is
// gathered first, so the file always holds what the plain writes would
// have left there.
#pragma once

#include <cstddef>
#include <cstdint>

class GatheredOutput {
public:
    static constexpr size_t PIECE_BYTES = 65536;

    GatheredOutput() = default;
    GatheredOutput(const GatheredOutput&) = delete;
    GatheredOutput& operator=(const GatheredOutput&) = delete;
    // What is gathered goes to the file, as the program ends.
    ~GatheredOutput();

    // Gathers what is written to fd from here on, fd at position 0; what
    // was gathered for another file goes to it first.
    void start(int fd);
    bool gathers(int fd) const { return fd_ == fd; }
    // Takes the bytes, writing all that is gathered up to the last piece
    // boundary they reach. False, with errno set, when a write failed; the
    // gathering stops then, as a failed plain write would have left it.
    bool write(const uint8_t* bytes, size_t count);
    // Writes what is gathered; the file's position is then where the
    // plain writes would have left it. False, with errno set, on failure.
    bool flush();
    // After a flush, the descriptor was moved back to the file's start.
    void movedToStart() { start_ = 0; }
    // Gathers no more: what was gathered and not flushed is dropped.
    void stop();

private:
    // Safe in a signal handler: writes what is gathered where it belongs.
    static void writeAtSignal();

    volatile int fd_ = -1;
    // bytes_[0 .. count_) go to the file at start_, which is where the
    // descriptor stands; a signal can come between any two steps, and what
    // writeAtSignal then writes must still be true.
    volatile size_t count_ = 0;
    volatile uint64_t start_ = 0;
    uint8_t bytes_[PIECE_BYTES];

    static GatheredOutput* volatile active_;
};
