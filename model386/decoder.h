// One instruction as the clock counting sees it, worked out once per
// address from Capstone's decoding (the program's code does not change):
// its form and table entry, its components (what it adds to m when it is a
// branch target), its prefix bytes, its two-register addresses, the operand
// whose value a multiplication or bit scan depends on, and whether an 8086
// has it.
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>

#include "clock_table.h"

enum class SourceKind : uint8_t { None, Register, Memory, Immediate };

enum class FlagsTransfer : uint8_t { None, Push, Pop };

struct Decoded {
    uint32_t address = 0;  // linear
    uint8_t size = 0;
    uint8_t prefixBytes = 0;
    uint8_t components = 0;
    uint8_t twoRegisterAddresses = 0;   // memory operands (LEA's too) with a base and an index
    std::string text;                   // mnemonic and operands, for messages
    std::string form;                   // the form looked up in the clock table
    const ClockEntry* entry = nullptr;  // null: the table has no entry for the form
    int fixedClocks = 0;                // the figure, where the instruction alone decides it
    bool countAtIssue = false;          // fixedClocks is the whole count

    // A jump, call or return, or an interrupt or its return: it empties the
    // prefetch queue wherever it goes. A conditional transfer empties it
    // when it is taken.
    bool transfersControl = false;

    // A REP string instruction, which counts down ECX with a 67h prefix,
    // else CX.
    bool repeatString = false;
    bool counter32 = false;

    // The multiplier of MUL and IMUL, the source of BSF and BSR.
    SourceKind source = SourceKind::None;
    int sourceRegister = 0;  // Unicorn's register id
    uint8_t sourceBytes = 0;
    bool sourceSigned = false;
    int64_t immediate = 0;
    bool scanReverse = false;  // BSR

    // The memory operands of an instruction with 32-bit addressing (67h),
    // whose offsets a real-mode 386 holds to the segment's 64 KiB limit.
    struct Offset {
        int base = -1;  // Unicorn's register ids, -1 for none
        int index = -1;
        uint8_t scale = 1;
        int32_t displacement = 0;
        uint8_t bytes = 0;
    };
    uint8_t offsetCount = 0;
    Offset offsets[2];

    // PUSHF/PUSHFD and POPF/POPFD, whose flags the processor model fixes up.
    FlagsTransfer flags = FlagsTransfer::None;
    bool flags32 = false;

    // Why an 8086 would not run it; empty when it would.
    std::string not8086;

    int function = -1;   // index into the program's functions, -1 outside them
    int formIndex = -1;  // index into the forms the run has used

    // The run's figures at this address, for --profile.
    uint64_t executed = 0;
    uint64_t clocks = 0;
};

// Decodes the instruction at the start of bytes (at most available of
// them), at the given linear address and offset in its code segment, in
// 16-bit code. False, with why in
// error, when Capstone cannot decode it or its encoding does not add up.
bool decodeInstruction(csh capstone, const uint8_t* bytes, size_t available, uint32_t address,
                       uint16_t offset, Decoded& out, std::string& error);
