// The prefetch queue and the bus, instruction by instruction (the rules are
// in bus.h). The bus is a line of cycles: each fetch or data cycle begins
// when the one before it has ended and what it waits for is there, so the
// model keeps only when the bus is next free, how far the queue is filled,
// when each unit in it came, and when the instructions in it began.
#include "bus.h"

#include <algorithm>

namespace {

// The table's figure counts one bus cycle of 2 clocks for each data
// transfer, on a 32-bit bus without wait states.
constexpr uint64_t TABLE_CLOCKS_PER_TRANSFER = 2;
constexpr unsigned CLOCKS_PER_CYCLE = 2;  // without wait states

}  // namespace

PrefetchBus::PrefetchBus(unsigned widthBytes, unsigned waitStates)
    : width_(widthBytes), cycle_(CLOCKS_PER_CYCLE + waitStates) {}

void PrefetchBus::emptyQueue(uint32_t target, uint64_t from) {
    fetched_ = target / width_ * width_;
    begun_[0] = {target, from};
    oldest_ = 0;
    newest_ = 1;
}

uint64_t PrefetchBus::roomFor() {
    const uint64_t needed = uint64_t{fetched_} + width_;
    while (oldest_ != newest_ && begun_[oldest_ % RING].head + uint64_t{QUEUE_BYTES} < needed)
        ++oldest_;
    return oldest_ == newest_ ? NEVER : begun_[oldest_ % RING].time;
}

void PrefetchBus::fetch(uint64_t at) {
    busFree_ = at + cycle_;
    arrival_[(fetched_ / width_) % RING] = busFree_;
    fetched_ += width_;
    ++figures_.codeCycles;
}

void PrefetchBus::retire(const BusInstruction& in) {
    if (!started_) {
        started_ = true;
        emptyQueue(in.address, 0);
    }
    const uint32_t end = in.address + in.size;
    // The code: what the bus fetches while the instructions before run,
    // then whatever of this one is still missing.
    for (;;) {
        const uint64_t room = roomFor();
        if (fetched_ >= end) {
            if (room == NEVER || std::max(busFree_, room) >= ready_) break;
            fetch(std::max(busFree_, room));
        } else {
            // An instruction longer than the queue's room is fetched anyway.
            fetch(room == NEVER ? busFree_ : std::max(busFree_, room));
        }
    }
    const uint64_t start = std::max(ready_, arrival_[((end - 1) / width_) % RING]);
    figures_.codeWait += start - ready_;

    // The data first, then the rest of the table's clocks.
    uint64_t dataEnd = start;
    if (in.dataCycles != 0) {
        const uint64_t at = std::max(start, busFree_);
        figures_.dataWait += at - start;
        busFree_ = at + uint64_t{in.dataCycles} * cycle_;
        dataEnd = busFree_;
        figures_.dataCycles += in.dataCycles;
    }
    const uint64_t inTable = TABLE_CLOCKS_PER_TRANSFER * in.transfers;
    const uint64_t rest = in.clocks > inTable ? in.clocks - inTable : 0;
    ready_ = dataEnd + rest;
    figures_.clocks = ready_;
    figures_.dataInSeries += rest + uint64_t{in.dataCycles} * cycle_;

    if (newest_ - oldest_ == RING) ++oldest_;
    begun_[newest_ % RING] = {end, start};
    ++newest_;
    if (in.transfersControl || in.next != end) {
        ++figures_.queueFlushes;
        emptyQueue(in.next, start);
    }
}
