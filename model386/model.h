// The model: Unicorn runs the program in 16-bit mode, and hooks count
// each instruction by the clock table, the data transfers, and serve the
// interrupts through the DOS machine. One Model is one run.
#pragma once

#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bus.h"
#include "decoder.h"
#include "dos_machine.h"
#include "elf_symbols.h"
#include "options.h"
#include "processor_flags.h"
#include "run_facts.h"

class Model {
public:
    Model(const Options& options, uc_engine* uc, csh capstone);

    // The program and its ELF loaded, the machine set up and the hooks in
    // place. False, with why in error, on failure.
    bool setUp(std::string& error);
    // Runs the program until it ends or the model stops it.
    void run();
    RunFacts facts() const;
    // --profile: a line for each address that ran: its offset, function,
    // times executed, clocks and instruction.
    void writeProfile(std::ostream& out) const;

private:
    static void codeHook(uc_engine*, uint64_t address, uint32_t size, void* self) {
        static_cast<Model*>(self)->onCode(static_cast<uint32_t>(address), size);
    }
    static void flagsHook(uc_engine*, uint64_t address, uint32_t size, void* self) {
        static_cast<Model*>(self)->flags_.onWatched(static_cast<uint32_t>(address), size);
    }
    static void memoryHook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                           void* self) {
        static_cast<Model*>(self)->onMemory(type, static_cast<uint32_t>(address),
                                            static_cast<unsigned>(size));
    }
    static bool unmappedHook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                             void* self) {
        static_cast<Model*>(self)->onUnmapped(type, static_cast<uint32_t>(address),
                                              static_cast<unsigned>(size));
        return false;
    }
    // The page of the interrupt vectors is mapped, read only; what lies past
    // the vectors in it is memory the model does not have.
    static void pastVectorsHook(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t,
                                void* self) {
        static_cast<Model*>(self)->onUnmapped(UC_MEM_READ_UNMAPPED, static_cast<uint32_t>(address),
                                              static_cast<unsigned>(size));
    }
    static bool protectedHook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                              void* self) {
        static_cast<Model*>(self)->onProtected(type, static_cast<uint32_t>(address),
                                               static_cast<unsigned>(size));
        return false;
    }
    static void interruptHook(uc_engine*, uint32_t number, void* self) {
        static_cast<Model*>(self)->onInterrupt(number);
    }

    // Setting up.
    bool loadProgram(std::string& error);
    bool addHooks(std::string& error);
    bool addFlagsHooks(std::string& error);
    void findFlagsInstructions(std::vector<uint32_t>& addresses);

    // The counting: each instruction decoded once, issued, and finished at
    // the next one's hook; the data transfers.
    void onCode(uint32_t linear, uint32_t size);
    int decodeAt(uint32_t linear, uint32_t size);
    bool canCount(const Decoded& d, uint32_t linear);
    void issue(int index);
    void countIssued(int index);
    bool withinSegment(const Decoded& d);
    void finish(uint32_t linear, const Decoded& next);
    bool conditionalClocks(const Decoded& p, uint32_t linear, const Decoded& next,
                           uint64_t& clocks);
    uint64_t repeatedClocks(const Decoded& p);
    void charge(const Decoded& d, uint64_t clocks);
    bool operandClocks(const Decoded& d, uint64_t value, uint64_t& clocks);
    void onMemory(uc_mem_type type, uint32_t address, unsigned size);
    // The instruction issued last, its clocks and data known, to each bus;
    // execution went on at next.
    void retire(uint32_t next);

    // What the counting does not serve: the interrupts, memory the model
    // does not have, and the stop with its place.
    void onInterrupt(uint32_t number);
    void onUnmapped(uc_mem_type type, uint32_t address, unsigned size);
    void onProtected(uc_mem_type type, uint32_t address, unsigned size);
    void stop(const std::string& reason, uint32_t linear);
    std::string where(uint32_t linear) const;

    uint64_t readRegister(int id) const {
        uint64_t value = 0;
        uc_reg_read(uc_, id, &value);
        return value;
    }

    const Options& options_;
    uc_engine* uc_;
    csh capstone_;
    DosMachine dos_;
    ProcessorFlags flags_;
    ElfSymbols elf_;
    bool haveElf_ = false;
    std::vector<uint8_t> image_;

    std::vector<int32_t> cache_;  // linear address -> index into decoded_
    std::deque<Decoded> decoded_;
    std::unordered_map<std::string, int> formIndex_;
    std::vector<FormUse> forms_;
    std::vector<FunctionUse> functions_;
    Counts counts_;
    std::vector<PrefetchBus> buses_;  // by BUS_MACHINE

    // The instruction issued last, not yet given to the buses, and the
    // counts when it was issued.
    int retiring_ = -1;
    uint64_t issuedClocks_ = 0;
    uint64_t issuedTransfers_ = 0;
    uint64_t issuedDxCycles_ = 0;
    uint64_t issuedSxCycles_ = 0;

    // The instruction before, still to be finished.
    int pending_ = -1;
    uint32_t counterStart_ = 0;
    bool capture_ = false;  // the next data read is the pending instruction's operand
    bool haveValue_ = false;
    uint64_t value_ = 0;

    uint32_t lastLinear_ = 0;
    uint64_t checked8086_ = 0;
    std::string stopReason_;
    double hostSeconds_ = 0;
};
