// The 80386's real-mode clock counts, one entry per instruction form, as
// Intel's 80386 Programmer's Reference Manual, chapter 17, gives them (the
// "Clocks" column of each instruction, real-address figures). The manual
// assumes that the instruction has already been prefetched and decoded, that
// bus cycles have no wait states, that memory operands are aligned and that
// no exception occurs. It charges nothing for prefix bytes, for the
// addressing mode, for code fetches or for bus cycles: the model reports
// those apart, never in the totals.
//
// A form is named by the instruction and its operands: r a general
// register, s a segment register, m a memory operand, i an immediate; a
// digit after r or m gives the operand size where the figure depends on it
// ("div r32"). Control transfers and string instructions have names of
// their own ("jcc rel", "call m", "rep movs").
#pragma once

#include <cstdint>
#include <string>

enum class ClockRule : uint8_t {
    Fixed,        // clocks
    Transfer,     // clocks + m, m the components of the instruction executed next
    Conditional,  // taken: clocks + m; not taken: other (NO_FIGURE: the manual has none)
    Repeated,     // clocks + other * n, n the elements processed
    Multiply,     // the early-out rule on the multiplier, + other for a memory operand
    BitScan,      // clocks + other * n, n the zero bits scanned
};

constexpr int16_t NO_FIGURE = -1;

struct ClockEntry {
    const char* form;
    ClockRule rule;
    int16_t clocks;
    int16_t other;
    // Where the manual's figure is missing, unclear or contradicts itself:
    // what the model takes instead. Null where the figure is as printed.
    const char* note;
};

// The entry for a form, or null when the table has none.
const ClockEntry* findClockEntry(const std::string& form);

// The early-out multiplication: with m the multiplier, max(ceil(log2 |m|), 3)
// + 6 clocks if m is not 0, and 9 if it is. |m| is given as an unsigned value.
int earlyOutClocks(uint64_t magnitude);
