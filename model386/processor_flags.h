// What PUSHF and POPF show on the chosen processor: an 8086 keeps flags
// bits 12 to 15 set, a 286 in real mode keeps them clear, a 386 cannot set
// the alignment-check flag (bit 18), a 486 can. Neither has the ID flag
// (bit 21): the model's 486 is one without CPUID. Unicorn runs a later
// processor, so the flags a PUSHF pushed or a POPF popped are fixed up
// before the next instruction runs.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "decoder.h"
#include "options.h"

class ProcessorFlags {
public:
    ProcessorFlags(uc_engine* uc, Cpu cpu) : uc_(uc), cpu_(cpu) {}

    // A PUSHF or POPF (wide: PUSHFD, POPFD) was issued; the instruction
    // after it is at next.
    void issued(FlagsTransfer kind, bool wide, uint32_t next);
    bool pending() const { return pending_ != FlagsTransfer::None; }
    // The flags of the PUSHF or POPF issued last fixed up.
    void fixUp();

    // --fast, where only the flags instructions and the ones after them are
    // hooked: the PUSHF or POPF at an address, and the hook on each.
    void watch(uint32_t address, FlagsTransfer kind, bool wide);
    void onWatched(uint32_t linear, uint32_t size);

private:
    uc_engine* uc_;
    Cpu cpu_;
    FlagsTransfer pending_ = FlagsTransfer::None;
    bool wide_ = false;
    uint32_t next_ = 0;
    std::unordered_map<uint32_t, std::pair<FlagsTransfer, bool>> watched_;
};
