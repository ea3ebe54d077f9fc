// The 386's bus beside its execution: the prefetch queue filled over the
// bus while the instructions run, and their data moved over the same bus.
// The manual's clocks assume every instruction already fetched and every
// data transfer one 2-clock bus cycle; a 386 has no cache, so on a real
// machine the code comes over the bus too, 4 bytes a cycle on the DX's
// 32-bit bus and 2 on the SX's 16-bit bus, each cycle 2 clocks with no wait
// states and 3 with one. One PrefetchBus is one such machine, fed each
// instruction in the order they ran; its clocks are the run's time on it.
//
// The rules, one instruction at a time:
// - It begins when the one before has ended and its last byte is in the
//   queue.
// - The queue holds 16 bytes. Whenever the bus is idle and there is room for
//   a whole bus width, the bus fetches the next aligned word (SX) or dword
//   (DX) of code; bytes leave the queue as their instruction begins.
// - Its data transfers go first, back to back, as soon as it begins and a
//   fetch cycle in progress has ended; then the rest of its clocks, the
//   table's figure less the 2 clocks of one cycle for each transfer, which
//   the table counts in it. So a transfer's extra cycles (the SX's second
//   half of a dword, a misaligned operand) and its wait states add to the
//   instruction, and so does the end of a fetch cycle it waits for.
// - A control transfer (a taken jump, a call, a return, an interrupt)
//   empties the queue; fetching starts over at the target, from the aligned
//   word or dword holding it, once the transfer has begun and its own data
//   has moved (a return's address read).
#pragma once

#include <cstdint>

struct BusFigures {
    uint64_t clocks = 0;        // the run's time with the bus
    uint64_t codeCycles = 0;    // fetches, those the queue threw away included
    uint64_t dataCycles = 0;    // the data transfers' bus cycles
    uint64_t codeWait = 0;      // clocks instructions waited for their bytes
    uint64_t dataWait = 0;      // clocks data waited for a fetch cycle to end
    uint64_t dataInSeries = 0;  // the table's clocks + each transfer's extra bus clocks
    uint64_t queueFlushes = 0;  // control transfers
};

// The machines the model runs beside the table: the DX's 32-bit bus and the
// SX's 16-bit bus, each without and with one wait state.
struct BusMachine {
    const char* name;
    unsigned widthBytes;
    unsigned waitStates;
};
constexpr unsigned BUS_MACHINES = 4;
constexpr BusMachine BUS_MACHINE[BUS_MACHINES] = {
    {"DX 0ws", 4, 0}, {"DX 1ws", 4, 1}, {"SX 0ws", 2, 0}, {"SX 1ws", 2, 1}};

// One instruction as the bus sees it.
struct BusInstruction {
    uint32_t address = 0;  // linear
    uint8_t size = 0;
    uint64_t clocks = 0;            // the table's
    uint32_t transfers = 0;         // data transfers, each a 2-clock cycle in the table's figure
    uint32_t dataCycles = 0;        // the bus cycles they take on this bus
    bool transfersControl = false;  // a jump, call, return or interrupt, taken or not
    uint32_t next = 0;              // where execution went on
};

class PrefetchBus {
public:
    // widthBytes 2 (SX) or 4 (DX); waitStates 0 or more.
    PrefetchBus(unsigned widthBytes, unsigned waitStates);

    // The next instruction that ran, its clocks and data known.
    void retire(const BusInstruction& instruction);
    const BusFigures& figures() const { return figures_; }

    static constexpr unsigned QUEUE_BYTES = 16;

private:
    static constexpr unsigned RING = 32;  // a power of two above what the queue can hold
    static constexpr uint64_t NEVER = ~0ull;

    void emptyQueue(uint32_t target, uint64_t from);
    // When the queue first had room for the unit of code at fetched_, by the
    // instructions begun so far; NEVER if none has made it yet.
    uint64_t roomFor();
    void fetch(uint64_t at);

    unsigned width_;
    unsigned cycle_;
    bool started_ = false;
    uint64_t ready_ = 0;           // when the execution unit can begin the next instruction
    uint64_t busFree_ = 0;         // when the last bus cycle begun ends
    uint32_t fetched_ = 0;         // the queue is filled up to here (exclusive)
    uint64_t arrival_[RING] = {};  // when each unit of code in the queue came, by unit
    // The instructions begun since the queue was last emptied: the address
    // of the first byte still queued after each, and when it began.
    struct Begun {
        uint32_t head;
        uint64_t time;
    };
    Begun begun_[RING] = {};
    uint64_t oldest_ = 0;  // begun_ entries [oldest_, newest_) by count
    uint64_t newest_ = 0;
    BusFigures figures_;
};
