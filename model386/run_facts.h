// What one run of the model found: the counts the report is made of.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bus.h"
#include "clock_table.h"

struct FormUse {
    std::string form;
    const ClockEntry* entry;
    uint64_t count = 0;
    uint64_t clocks = 0;
};

struct FunctionUse {
    std::string name;
    uint64_t instructions = 0;
    uint64_t clocks = 0;
    uint64_t busClocks[BUS_MACHINES] = {};  // what its instructions added on each bus
};

struct Counts {
    uint64_t instructions = 0;
    uint64_t clocks = 0;  // by the table, the totals
    uint64_t prefixBytes = 0;
    uint64_t twoRegisterAddresses = 0;
    uint64_t codeBytes = 0;
    // Data transfers, by size in bytes (1, 2, 4), as the emulator made them.
    uint64_t reads[5] = {};
    uint64_t writes[5] = {};
    uint64_t misaligned = 0;    // transfers that cross a boundary of their own size
    uint64_t dxDataCycles = 0;  // 32-bit bus: the aligned dwords each transfer touches
    uint64_t sxDataCycles = 0;  // 16-bit bus: the aligned words each transfer touches
    uint64_t transfers = 0;     // all data transfers
    uint64_t transfers32 = 0;   // the transfers of 32 bits
    uint64_t taken = 0;         // conditional transfers taken
    uint64_t notTaken = 0;
    uint64_t repeatedElements = 0;
    uint64_t multiplies = 0;
    uint64_t multiplyClocks = 0;
    uint64_t serviceInterrupts = 0;
    BusFigures bus[BUS_MACHINES];  // the run on each machine of BUS_MACHINE
};

struct StreamFacts {
    bool haveStream = false;
    unsigned rate = 0;  // from the stream's first header
    bool haveWave = false;
    uint64_t waveDataBytes = 0;
    unsigned waveRate = 0;
    uint64_t frames = 0;  // the program's own: 2,304 bytes of DEMO.WAV a frame
};

struct RunFacts {
    std::string label;
    std::string cpu;
    bool counting = true;
    bool exited = false;
    int exitCode = 0;
    bool endedByCtrlC = false;  // by DOS's own int 23h handler
    std::string ctrlC;          // what became of a Ctrl-C asked for, empty if none
    std::string stopReason;     // empty unless the model stopped the program
    int processorClass = -1;    // dosProcessorClass at the end, -1 if unknown
    uint32_t largestFreeReported = 0;
    uint64_t not8086Checked = 0;  // instructions checked as 8086 code (8086 and 286)
    double hostSeconds = 0;
    Counts counts;
    StreamFacts stream;
    std::vector<FormUse> forms;
    std::vector<FunctionUse> functions;  // the last one: code outside the program's functions
    std::map<std::string, uint64_t> serviceCalls;
    std::vector<uint8_t> screen;
};

// The stream's rate from its first frame header in DIR/DEMO.MP2, and the
// frames from DIR/DEMO.WAV; what is not there is left unknown.
void readStreamFacts(const std::string& directory, StreamFacts& stream);
