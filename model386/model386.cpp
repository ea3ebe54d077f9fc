// model386: a real-mode PC that runs TRILVX.COM (or any small .COM that
// uses only what it models) and counts 80386 clocks by the table of Intel's
// 80386 Programmer's Reference Manual, chapter 17.
//
// Unicorn executes the program in 16-bit mode; a hook before each
// instruction counts it. Capstone's decoding of each address is made once
// and kept. An instruction whose clocks depend on what it does is finished
// at the next instruction's hook, when that is known: whether a conditional
// jump was taken and, for every transfer, the components m of the
// instruction it went to; how far a REP string instruction counted CX down.
// A memory hook counts the data transfers for the bus-cycle figures and
// catches the value a MUL, IMUL, BSF or BSR reads from memory. The DOS and
// BIOS services are served in the interrupt hook; their own work is not
// counted.
//
//   model386 [options] PROGRAM.COM
//     --dir DIR        the host directory DOS's files are in (default .)
//     --elf FILE       the program's ELF, for the function shares and the
//                      processor class the program found
//     --cpu 8086|286|386|486   what PUSHF and POPF show (default 386); on
//                      8086 and 286 every instruction must be an 8086's
//     --fast           no per-instruction hook: run at full speed, count nothing
//     --free-kib N     free memory past the program's segment, in KiB, a
//                      multiple of 4 (default 560)
//     --label TEXT     the name of the run in the report
//     --report FILE    the report (default: standard error)
//     --json FILE      the figures as one line of JSON
//     --summary FILE   one tab-separated line for a table of runs
//     --screen FILE    the 4,000 bytes of the text screen at the end
//     --forms          list every instruction form executed in the report
//     --functions N    list the N functions with the most clocks (default 15,
//                      0 for every function that ran)
//     --profile FILE   the clocks of every instruction that ran, by address:
//                      offset, function, times executed, clocks, instruction
//     --ctrl-c-at N    a Ctrl-C that DOS sees at the program's N-th int 21h
//                      call (any function, counted from 1): DOS's own int
//                      23h handler ends the program, the program's own is
//                      run (and counted) and the call then served
//     --expect K=V     a figure the run must give (clocks, instructions,
//                      prefix-bytes, two-register, transfers32, code-bytes,
//                      exit); may be repeated
//
// Standard output carries what the program prints, in code page 437. The
// exit status is the program's exit code; 125 if the model stopped it (an
// interrupt, DOS or BIOS function or instruction it does not model, an
// instruction without a clock figure, an 8086 running a later processor's
// instruction); 2 for a wrong command line. With --expect, 0 if every
// figure is as expected and 1 if not. 124 if a --ctrl-c-at Ctrl-C ended the
// program through DOS's own int 23h handler (whose exit code is 0).
#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "decoder.h"
#include "dos_machine.h"
#include "elf_symbols.h"
#include "model.h"

namespace {

constexpr uint32_t MEMORY_SIZE = 0x110000;  // 1 MiB and the 64 KiB above it
constexpr int MODEL_STOPPED = 125;
constexpr int ENDED_BY_CTRL_C = 124;
constexpr int USAGE = 2;
constexpr uint32_t AC_FLAG = 1u << 18;
constexpr uint32_t ID_FLAG = 1u << 21;
constexpr double DOS_CLOCK_MHZ = 33.0;  // the program's DOS clock runs on the 386DX-33's time

enum class Cpu { I8086, I286, I386, I486 };

struct Options {
    std::string program;
    std::string elf;
    std::string report;
    std::string json;
    std::string summary;
    std::string screen;
    std::string profile;
    std::string label;
    Cpu cpu = Cpu::I386;
    std::string cpuName = "386";
    bool fast = false;
    bool listForms = false;
    unsigned topFunctions = 15;
    DosOptions dos;
    std::vector<std::pair<std::string, uint64_t>> expectations;
};

const char* exceptionName(uint32_t number) {
    switch (number) {
    case 0: return "divide error";
    case 1: return "debug";
    case 3: return "breakpoint";
    case 4: return "overflow";
    case 5: return "bound range";
    case 6: return "invalid opcode";
    case 7: return "no coprocessor";
    case 13: return "general protection";
    default: return "exception";
    }
}

class Model {
public:
    Model(const Options& options, uc_engine* uc, csh capstone)
        : options_(options),
          uc_(uc),
          capstone_(capstone),
          dos_(uc, options.dos),
          cache_(MEMORY_SIZE, -1) {}

    bool setUp(std::string& error);
    void run();
    RunFacts facts() const;
    void writeProfile(std::ostream& out) const;

private:
    static void codeHook(uc_engine*, uint64_t address, uint32_t size, void* self) {
        static_cast<Model*>(self)->onCode(static_cast<uint32_t>(address), size);
    }
    static void flagsHook(uc_engine*, uint64_t address, uint32_t size, void* self) {
        static_cast<Model*>(self)->onFlagsInstruction(static_cast<uint32_t>(address), size);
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

    void onCode(uint32_t linear, uint32_t size);
    void onFlagsInstruction(uint32_t linear, uint32_t size);
    void onMemory(uc_mem_type type, uint32_t address, unsigned size);
    void onInterrupt(uint32_t number);
    void onUnmapped(uc_mem_type type, uint32_t address, unsigned size);
    void onProtected(uc_mem_type type, uint32_t address, unsigned size);

    int decodeAt(uint32_t linear, uint32_t size);
    void issue(int index);
    void finish(uint32_t linear, const Decoded& next);
    void charge(const Decoded& d, uint64_t clocks);
    bool operandClocks(const Decoded& d, uint64_t value, uint64_t& clocks);
    void applyFixup();
    void findFlagsInstructions(std::vector<uint32_t>& addresses);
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
    ElfSymbols elf_;
    bool haveElf_ = false;
    std::vector<uint8_t> image_;

    std::vector<int32_t> cache_;  // linear address -> index into decoded_
    std::deque<Decoded> decoded_;
    std::unordered_map<std::string, int> formIndex_;
    std::vector<FormUse> forms_;
    std::vector<FunctionUse> functions_;
    Counts counts_;

    // The instruction before, still to be finished.
    int pending_ = -1;
    uint32_t counterStart_ = 0;
    bool capture_ = false;  // the next data read is the pending instruction's operand
    bool haveValue_ = false;
    uint64_t value_ = 0;
    // A PUSHF or POPF whose flags are fixed up before the next instruction.
    FlagsTransfer fixup_ = FlagsTransfer::None;
    bool fixupWide_ = false;
    uint32_t fixupNext_ = 0;
    std::unordered_map<uint32_t, std::pair<FlagsTransfer, bool>> flagsAt_;  // for --fast

    uint32_t lastLinear_ = 0;
    uint64_t checked8086_ = 0;
    std::string stopReason_;
    double hostSeconds_ = 0;
};

bool Model::setUp(std::string& error) {
    std::ifstream in(options_.program, std::ios::binary);
    if (!in) {
        error = "cannot open " + options_.program;
        return false;
    }
    image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!dos_.load(image_, error)) return false;
    if (!options_.elf.empty()) {
        if (!elf_.load(options_.elf, error)) return false;
        haveElf_ = true;
        for (const ElfSymbol& symbol : elf_.functions()) functions_.push_back({symbol.name, 0, 0});
    }
    functions_.push_back({"(outside the program's functions)", 0, 0});
    if (!options_.fast) {
        dos_.setClock(
            [this] { return static_cast<double>(counts_.clocks) / (DOS_CLOCK_MHZ * 1e6); });
    }

    uc_hook hook;
    if (uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(interruptHook), this, 1, 0) !=
            UC_ERR_OK ||
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(unmappedHook), this,
                    1, 0) != UC_ERR_OK ||
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE_PROT | UC_HOOK_MEM_FETCH_PROT,
                    reinterpret_cast<void*>(protectedHook), this, 1, 0) != UC_ERR_OK ||
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ, reinterpret_cast<void*>(pastVectorsHook), this,
                    0x400, 0xFFF) != UC_ERR_OK) {
        error = "cannot hook the interrupts";
        return false;
    }
    if (!options_.fast) {
        if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(codeHook), this, 1, 0) !=
                UC_ERR_OK ||
            uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                        reinterpret_cast<void*>(memoryHook), this, 1, 0) != UC_ERR_OK) {
            error = "cannot hook the instructions";
            return false;
        }
    } else {
        // Full speed: hooks only on the PUSHF and POPF of the program and the
        // instructions after them, where their flags are fixed up.
        std::vector<uint32_t> addresses;
        findFlagsInstructions(addresses);
        for (uint32_t address : addresses) {
            if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(flagsHook), this,
                            address, address) != UC_ERR_OK) {
                error = "cannot hook the flags instructions";
                return false;
            }
        }
    }
    return true;
}

// Every PUSHF and POPF of the program, by a linear sweep of its code: the
// ELF's executable sections where the ELF is given, else the whole file.
void Model::findFlagsInstructions(std::vector<uint32_t>& addresses) {
    const uint32_t base = dos_.programSegment() * 16u;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // offsets
    if (haveElf_) {
        for (const ElfSection& section : elf_.sections())
            if (section.executable)
                ranges.emplace_back(section.address, section.address + section.size);
    } else {
        ranges.emplace_back(0x100, 0x100 + static_cast<uint32_t>(image_.size()));
    }
    for (const auto& [begin, end] : ranges) {
        uint32_t offset = begin;
        while (offset < end && offset >= 0x100 && offset - 0x100 < image_.size()) {
            const uint8_t* bytes = image_.data() + (offset - 0x100);
            const size_t available =
                std::min<size_t>(end - offset, image_.size() - (offset - 0x100));
            Decoded d;
            std::string ignored;
            if (!decodeInstruction(capstone_, bytes, std::min<size_t>(available, 15), base + offset,
                                   static_cast<uint16_t>(offset), d, ignored)) {
                ++offset;
                continue;
            }
            if (d.flags != FlagsTransfer::None) {
                flagsAt_[base + offset] = {d.flags, d.flags32};
                addresses.push_back(base + offset);
                addresses.push_back(base + offset + d.size);
            }
            offset += d.size;
        }
    }
}

void Model::run() {
    const auto start = std::chrono::steady_clock::now();
    const uc_err result = uc_emu_start(uc_, dos_.entryAddress(), 0xFFFFFFFF, 0, 0);
    hostSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != UC_ERR_OK && stopReason_.empty()) {
        stopReason_ = std::string("the emulator stopped: ") + uc_strerror(result) + " at " +
                      where(lastLinear_);
    } else if (result == UC_ERR_OK && stopReason_.empty() && !dos_.exited()) {
        stopReason_ = "the program stopped without ending through DOS, at " + where(lastLinear_);
    }
}

std::string Model::where(uint32_t linear) const {
    const uint16_t cs = static_cast<uint16_t>(readRegister(UC_X86_REG_CS));
    char text[64];
    std::snprintf(text, sizeof text, "%04X:%04X", cs, (linear - cs * 16u) & 0xFFFF);
    std::string place = text;
    if (haveElf_ && cs == dos_.programSegment()) {
        const int function = elf_.functionAt(linear - cs * 16u);
        if (function >= 0) place += " (in " + elf_.functions()[function].name + ")";
    }
    return place;
}

void Model::stop(const std::string& reason, uint32_t linear) {
    if (stopReason_.empty()) stopReason_ = reason + ", at " + where(linear);
    uc_emu_stop(uc_);
}

int Model::decodeAt(uint32_t linear, uint32_t size) {
    // Up to 16 bytes, fewer where the model's memory ends.
    uint8_t bytes[16] = {};
    uint32_t available = 0;
    while (available < sizeof bytes &&
           uc_mem_read(uc_, linear + available, bytes + available, 1) == UC_ERR_OK)
        ++available;
    Decoded d;
    std::string error;
    const uint16_t cs = static_cast<uint16_t>(readRegister(UC_X86_REG_CS));
    const uint16_t ip = static_cast<uint16_t>(linear - cs * 16u);
    if (!decodeInstruction(capstone_, bytes, available, linear, ip, d, error)) {
        stop(error, linear);
        return -1;
    }
    if (d.size != size) {
        stop("Capstone decodes '" + d.text + "' as " + std::to_string(d.size) +
                 " bytes, the emulator executes " + std::to_string(size),
             linear);
        return -1;
    }
    if (haveElf_ && cs == dos_.programSegment()) d.function = elf_.functionAt(ip);
    if (d.function < 0) d.function = static_cast<int>(functions_.size()) - 1;
    const auto [found, added] = formIndex_.emplace(d.form, static_cast<int>(forms_.size()));
    if (added) forms_.push_back({d.form, d.entry, 0, 0});
    d.formIndex = found->second;
    decoded_.push_back(std::move(d));
    cache_[linear] = static_cast<int32_t>(decoded_.size() - 1);
    return cache_[linear];
}

void Model::charge(const Decoded& d, uint64_t clocks) {
    counts_.clocks += clocks;
    const_cast<Decoded&>(d).clocks += clocks;
    functions_[d.function].clocks += clocks;
    forms_[d.formIndex].clocks += clocks;
}

// The clocks of a multiplication or a bit scan from its operand's value.
bool Model::operandClocks(const Decoded& d, uint64_t value, uint64_t& clocks) {
    const unsigned bits = d.sourceBytes * 8;
    const uint64_t mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    value &= mask;
    if (d.entry->rule == ClockRule::Multiply) {
        uint64_t magnitude = value;
        if (d.sourceSigned && bits < 64 && (value >> (bits - 1)) != 0)
            magnitude = ((~value) + 1) & mask;
        clocks = static_cast<uint64_t>(earlyOutClocks(magnitude) + d.entry->other);
        ++counts_.multiplies;
        counts_.multiplyClocks += clocks;
        return true;
    }
    if (value == 0) {
        stop("'" + d.text + "' scans a zero source, for which the manual gives no figure",
             d.address);
        return false;
    }
    unsigned zeros = 0;
    if (d.scanReverse) {
        for (uint64_t bit = 1ull << (bits - 1); !(value & bit); bit >>= 1) ++zeros;
    } else {
        for (uint64_t bit = 1; !(value & bit); bit <<= 1) ++zeros;
    }
    clocks = static_cast<uint64_t>(d.entry->clocks + d.entry->other * static_cast<int>(zeros));
    return true;
}

void Model::onCode(uint32_t linear, uint32_t size) {
    int index = cache_[linear];
    if (index < 0) {
        index = decodeAt(linear, size);
        if (index < 0) return;
    }
    const Decoded& d = decoded_[static_cast<size_t>(index)];
    if (pending_ >= 0) {
        // A REP string instruction comes back to its own address while it repeats.
        if (pending_ == index && d.repeatString) return;
        finish(linear, d);
        if (!stopReason_.empty()) return;
    }
    if (fixup_ != FlagsTransfer::None) applyFixup();
    lastLinear_ = linear;
    if (options_.cpu == Cpu::I8086 || options_.cpu == Cpu::I286) {
        if (!d.not8086.empty()) {
            stop("8086 would not run '" + d.text + "' (" + d.not8086 + ")", linear);
            return;
        }
        ++checked8086_;
    }
    if (!d.entry) {
        stop("no clock figure for '" + d.text + "' (the form \"" + d.form + "\")", linear);
        return;
    }
    issue(index);
    if (d.flags != FlagsTransfer::None) {
        fixup_ = d.flags;
        fixupWide_ = d.flags32;
        fixupNext_ = linear + d.size;
    }
}

void Model::issue(int index) {
    const Decoded& d = decoded_[static_cast<size_t>(index)];
    ++counts_.instructions;
    counts_.codeBytes += d.size;
    counts_.prefixBytes += d.prefixBytes;
    counts_.twoRegisterAddresses += d.twoRegisterAddresses;
    ++forms_[d.formIndex].count;
    ++functions_[d.function].instructions;
    ++decoded_[static_cast<size_t>(index)].executed;
    for (unsigned i = 0; i < d.offsetCount; ++i) {
        const Decoded::Offset& o = d.offsets[i];
        uint32_t offset = static_cast<uint32_t>(o.displacement);
        if (o.base >= 0) offset += static_cast<uint32_t>(readRegister(o.base));
        if (o.index >= 0) offset += static_cast<uint32_t>(readRegister(o.index)) * o.scale;
        if (uint64_t{offset} + (o.bytes ? o.bytes - 1 : 0) > 0xFFFF) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "'%s' reaches offset %08Xh, past the 64 KiB limit a real-mode 386 "
                          "holds a segment to (exception 13)",
                          d.text.c_str(), offset);
            stop(text, d.address);
            return;
        }
    }
    if (d.countAtIssue) {
        charge(d, static_cast<uint64_t>(d.fixedClocks));
        return;
    }
    switch (d.entry->rule) {
    case ClockRule::Repeated:
        counterStart_ =
            static_cast<uint32_t>(readRegister(d.counter32 ? UC_X86_REG_ECX : UC_X86_REG_CX));
        pending_ = index;
        return;
    case ClockRule::Multiply:
    case ClockRule::BitScan: {
        if (d.source == SourceKind::Memory) {
            capture_ = true;
            haveValue_ = false;
            pending_ = index;
            return;
        }
        const uint64_t value = d.source == SourceKind::Register
                                   ? readRegister(d.sourceRegister)
                                   : static_cast<uint64_t>(d.immediate);
        uint64_t clocks = 0;
        if (operandClocks(d, value, clocks)) charge(d, clocks);
        return;
    }
    default: pending_ = index; return;
    }
}

void Model::finish(uint32_t linear, const Decoded& next) {
    const Decoded& p = decoded_[static_cast<size_t>(pending_)];
    pending_ = -1;
    uint64_t clocks = 0;
    switch (p.entry->rule) {
    case ClockRule::Transfer:
        clocks = static_cast<uint64_t>(p.entry->clocks + next.components);
        break;
    case ClockRule::Conditional:
        if (linear != p.address + p.size) {
            clocks = static_cast<uint64_t>(p.entry->clocks + next.components);
            ++counts_.taken;
        } else {
            if (p.entry->other == NO_FIGURE) {
                stop("'" + p.text + "' fell through, for which the manual gives no figure",
                     p.address);
                return;
            }
            clocks = static_cast<uint64_t>(p.entry->other);
            ++counts_.notTaken;
        }
        break;
    case ClockRule::Repeated: {
        const uint32_t now =
            static_cast<uint32_t>(readRegister(p.counter32 ? UC_X86_REG_ECX : UC_X86_REG_CX));
        const uint32_t elements =
            p.counter32 ? counterStart_ - now : (counterStart_ - now) & 0xFFFF;
        counts_.repeatedElements += elements;
        clocks = static_cast<uint64_t>(p.entry->clocks) +
                 static_cast<uint64_t>(p.entry->other) * elements;
        break;
    }
    case ClockRule::Multiply:
    case ClockRule::BitScan:
        capture_ = false;
        if (!haveValue_) {
            stop("no memory read was seen for the operand of '" + p.text + "'", p.address);
            return;
        }
        if (!operandClocks(p, value_, clocks)) return;
        break;
    case ClockRule::Fixed: clocks = static_cast<uint64_t>(p.fixedClocks); break;
    }
    charge(p, clocks);
}

void Model::onMemory(uc_mem_type type, uint32_t address, unsigned size) {
    if (size != 1 && size != 2 && size != 4) {
        stop("a data transfer of " + std::to_string(size) + " bytes", lastLinear_);
        return;
    }
    if (type == UC_MEM_READ) {
        ++counts_.reads[size];
        if (capture_) {
            capture_ = false;
            uint64_t value = 0;
            uc_mem_read(uc_, address, &value, size);
            value_ = value;
            haveValue_ = true;
        }
    } else {
        ++counts_.writes[size];
    }
    if (size == 4) ++counts_.transfers32;
    if (address % size != 0) ++counts_.misaligned;
    counts_.dxDataCycles += (address + size - 1) / 4 - address / 4 + 1;
    counts_.sxDataCycles += (address + size - 1) / 2 - address / 2 + 1;
}

// The flags as the chosen processor shows them: an 8086 keeps bits 12 to 15
// set, a 286 in real mode keeps them clear, a 386 cannot set the
// alignment-check flag (bit 18), a 486 can. Neither has the ID flag (bit 21):
// the model's 486 is one without CPUID.
void Model::applyFixup() {
    const FlagsTransfer kind = fixup_;
    fixup_ = FlagsTransfer::None;
    if (kind == FlagsTransfer::Push) {
        const uint32_t ss = static_cast<uint32_t>(readRegister(UC_X86_REG_SS));
        const uint32_t sp = static_cast<uint32_t>(readRegister(UC_X86_REG_SP));
        const uint32_t at = ss * 16 + sp;
        uint32_t value = 0;
        uc_mem_read(uc_, at, &value, fixupWide_ ? 4 : 2);
        switch (options_.cpu) {
        case Cpu::I8086: value |= 0xF000; break;
        case Cpu::I286: value &= ~0xF000u; break;
        case Cpu::I386: value &= ~(AC_FLAG | ID_FLAG); break;
        case Cpu::I486: value &= ~ID_FLAG; break;
        }
        uc_mem_write(uc_, at, &value, fixupWide_ ? 4 : 2);
    } else {
        uint32_t flags = static_cast<uint32_t>(readRegister(UC_X86_REG_EFLAGS));
        switch (options_.cpu) {
        case Cpu::I8086:
        case Cpu::I286: flags &= ~(0xF000u | AC_FLAG | ID_FLAG); break;
        case Cpu::I386: flags &= ~(AC_FLAG | ID_FLAG); break;
        case Cpu::I486: flags &= ~ID_FLAG; break;
        }
        uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
    }
}

// --fast: the hook on a PUSHF or POPF, and on the instruction after it.
void Model::onFlagsInstruction(uint32_t linear, uint32_t size) {
    if (fixup_ != FlagsTransfer::None && linear == fixupNext_) applyFixup();
    const auto found = flagsAt_.find(linear);
    if (found != flagsAt_.end()) {
        fixup_ = found->second.first;
        fixupWide_ = found->second.second;
        fixupNext_ = linear + size;
    }
}

// Memory the model does not have: below the program's segment but for the
// interrupt vectors (the BIOS and DOS data), past the end of its arena, the
// video memory but for the text screen, the BIOS.
void Model::onUnmapped(uc_mem_type type, uint32_t address, unsigned size) {
    const char* what = type == UC_MEM_FETCH_UNMAPPED   ? "an instruction fetch"
                       : type == UC_MEM_WRITE_UNMAPPED ? "a write"
                                                       : "a read";
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s of %u bytes at %05Xh, memory the model does not have (it has the "
                  "interrupt vectors, the program's arena and the text screen)",
                  what, size, address);
    stop(text, lastLinear_);
}

// The interrupt vectors are the model's DOS's to set (function 25h); the
// rest of their page is memory the model does not have.
void Model::onProtected(uc_mem_type type, uint32_t address, unsigned size) {
    if (address >= 0x400) {
        onUnmapped(type == UC_MEM_FETCH_PROT ? UC_MEM_FETCH_UNMAPPED : UC_MEM_WRITE_UNMAPPED,
                   address, size);
        return;
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s of %u bytes at %05Xh, in the interrupt vectors, which the program sets "
                  "through DOS (int 21h function 25h)",
                  type == UC_MEM_FETCH_PROT ? "an instruction fetch" : "a write", size, address);
    stop(text, lastLinear_);
}

void Model::onInterrupt(uint32_t number) {
    const uint16_t cs = static_cast<uint16_t>(readRegister(UC_X86_REG_CS));
    const uint16_t ip = static_cast<uint16_t>(readRegister(UC_X86_REG_EIP));
    // An INT n instruction leaves IP after its two bytes CD n; anything else
    // is the processor's own exception.
    uint8_t before[2] = {};
    uc_mem_read(uc_, cs * 16u + static_cast<uint16_t>(ip - 2), before, 2);
    const uint32_t linear = cs * 16u + ip;
    if (before[0] != 0xCD || before[1] != number) {
        char text[96];
        std::snprintf(text, sizeof text, "the processor's exception %u (%s)", number,
                      exceptionName(number));
        stop(text, linear);
        return;
    }
    ++counts_.serviceInterrupts;
    std::string reason;
    if (!dos_.serve(static_cast<uint8_t>(number), reason)) stop(reason, linear - 2);
}

RunFacts Model::facts() const {
    RunFacts facts;
    facts.label = options_.label.empty() ? options_.program : options_.label;
    facts.cpu = options_.cpuName;
    facts.counting = !options_.fast;
    facts.exited = dos_.exited();
    facts.exitCode = dos_.exitCode();
    facts.endedByCtrlC = dos_.endedByCtrlC();
    facts.ctrlC = dos_.ctrlCOutcome();
    facts.stopReason = stopReason_;
    facts.largestFreeReported = dos_.largestFreeReported();
    facts.not8086Checked = checked8086_;
    facts.hostSeconds = hostSeconds_;
    facts.counts = counts_;
    facts.forms = forms_;
    if (haveElf_) facts.functions = functions_;
    facts.serviceCalls = dos_.serviceCalls();
    facts.screen = dos_.screen();
    uint32_t address = 0;
    if (haveElf_ && elf_.findObject("dosProcessorClass", address)) {
        uint8_t value = 0;
        uc_mem_read(uc_, dos_.programSegment() * 16u + address, &value, 1);
        facts.processorClass = value;
    }
    return facts;
}

void Model::writeProfile(std::ostream& out) const {
    std::vector<const Decoded*> ran;
    for (const Decoded& d : decoded_)
        if (d.executed) ran.push_back(&d);
    std::sort(ran.begin(), ran.end(),
              [](const Decoded* a, const Decoded* b) { return a->address < b->address; });
    const uint32_t base = dos_.programSegment() * 16u;
    for (const Decoded* d : ran) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "%04x", d->address - base);
        out << offset << '\t' << functions_[static_cast<size_t>(d->function)].name << '\t'
            << d->executed << '\t' << d->clocks << '\t' << d->text << '\n';
    }
}

// The stream's rate from its first frame header, and the frames from DEMO.WAV.
void readStreamFacts(const std::string& directory, StreamFacts& stream) {
    std::ifstream mp2(directory + "/DEMO.MP2", std::ios::binary);
    if (mp2) {
        std::vector<uint8_t> head(4096);
        mp2.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<size_t>(mp2.gcount()));
        for (size_t i = 0; i + 3 < head.size(); ++i) {
            if (head[i] == 0xFF && (head[i + 1] & 0xF0) == 0xF0) {
                const unsigned index = (head[i + 2] >> 2) & 3;
                const unsigned rates[] = {44100, 48000, 32000, 0};
                stream.rate = rates[index];
                stream.haveStream = true;
                break;
            }
        }
    }
    std::ifstream wav(directory + "/DEMO.WAV", std::ios::binary);
    if (!wav) return;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return;
    auto word = [&](size_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = word(at + 4);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 16 <= bytes.size())
            stream.waveRate = word(at + 12);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            stream.haveWave = true;
            stream.waveDataBytes = std::min<uint64_t>(size, bytes.size() - (at + 8));
            stream.frames = stream.waveDataBytes / 2304;
            break;
        }
        at += 8 + size + (size & 1);
    }
}

bool parseNumber(const char* text, uint64_t& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 0);
    return end && *end == 0 && end != text;
}

int usage(const char* message) {
    std::fprintf(
        stderr,
        "model386: %s\nusage: model386 [--dir DIR] [--elf FILE] [--cpu 8086|286|386|486] [--fast]\n"
        "                [--free-kib N] [--label TEXT] [--report FILE] [--json FILE]\n"
        "                [--summary FILE] [--screen FILE] [--forms] [--functions N] [--profile "
        "FILE]\n"
        "                [--ctrl-c-at N] [--expect KEY=VALUE]...\n"
        "                PROGRAM.COM\n",
        message);
    return USAGE;
}

uint64_t expectedFigure(const RunFacts& facts, const std::string& key, bool& known) {
    known = true;
    const Counts& c = facts.counts;
    if (key == "clocks") return c.clocks;
    if (key == "instructions") return c.instructions;
    if (key == "prefix-bytes") return c.prefixBytes;
    if (key == "two-register") return c.twoRegisterAddresses;
    if (key == "transfers32") return c.transfers32;
    if (key == "code-bytes") return c.codeBytes;
    if (key == "exit") return static_cast<uint64_t>(facts.exitCode);
    known = false;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        static const char* const WITH_VALUE[] = {
            "--dir", "--elf",      "--report", "--json",      "--summary",   "--screen", "--label",
            "--cpu", "--free-kib", "--expect", "--functions", "--ctrl-c-at", "--profile"};
        bool takesValue = false;
        for (const char* name : WITH_VALUE) takesValue = takesValue || arg == name;
        if (takesValue) {
            if (i + 1 >= argc) return usage((arg + " needs a value").c_str());
            const char* text = argv[++i];
            if (arg == "--dir") options.dos.directory = text;
            if (arg == "--elf") options.elf = text;
            if (arg == "--report") options.report = text;
            if (arg == "--json") options.json = text;
            if (arg == "--summary") options.summary = text;
            if (arg == "--screen") options.screen = text;
            if (arg == "--profile") options.profile = text;
            if (arg == "--label") options.label = text;
            if (arg == "--cpu") {
                const std::string name = text;
                if (name == "8086")
                    options.cpu = Cpu::I8086;
                else if (name == "286")
                    options.cpu = Cpu::I286;
                else if (name == "386")
                    options.cpu = Cpu::I386;
                else if (name == "486")
                    options.cpu = Cpu::I486;
                else
                    return usage("--cpu takes 8086, 286, 386 or 486");
                options.cpuName = name;
            }
            if (arg == "--free-kib") {
                uint64_t kib = 0;
                // The model's memory is mapped in pages of 4 KiB.
                if (!parseNumber(text, kib) || kib > 1024 || kib % 4 != 0)
                    return usage("--free-kib takes a number of KiB, a multiple of 4");
                options.dos.freeKib = static_cast<uint32_t>(kib);
            }
            if (arg == "--ctrl-c-at") {
                uint64_t call = 0;
                if (!parseNumber(text, call) || call == 0)
                    return usage("--ctrl-c-at takes a call number, 1 or more");
                options.dos.ctrlCAtCall = call;
            }
            if (arg == "--functions") {
                uint64_t count = 0;
                if (!parseNumber(text, count) || count > 100000)
                    return usage("--functions takes a number");
                options.topFunctions = static_cast<unsigned>(count);
            }
            if (arg == "--expect") {
                const std::string pair = text;
                const size_t equals = pair.find('=');
                uint64_t figure = 0;
                if (equals == std::string::npos || !parseNumber(pair.c_str() + equals + 1, figure))
                    return usage("--expect takes KEY=NUMBER");
                options.expectations.emplace_back(pair.substr(0, equals), figure);
            }
        } else if (arg == "--fast") {
            options.fast = true;
        } else if (arg == "--forms") {
            options.listForms = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else if (options.program.empty()) {
            options.program = arg;
        } else {
            return usage("one program only");
        }
    }
    if (options.program.empty()) return usage("no program given");
    if (options.fast && (options.cpu == Cpu::I8086 || options.cpu == Cpu::I286))
        return usage("--cpu 8086 and 286 check every instruction, which --fast does not");

    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
        std::fprintf(stderr, "model386: cannot open Unicorn in 16-bit x86 mode\n");
        return MODEL_STOPPED;
    }
    csh capstone = 0;
    if (cs_open(CS_ARCH_X86, CS_MODE_16, &capstone) != CS_ERR_OK ||
        cs_option(capstone, CS_OPT_DETAIL, CS_OPT_ON) != CS_ERR_OK) {
        std::fprintf(stderr, "model386: cannot open Capstone in 16-bit x86 mode\n");
        return MODEL_STOPPED;
    }
    int status = 0;
    {
        Model model(options, uc, capstone);
        std::string error;
        if (!model.setUp(error)) {
            std::fprintf(stderr, "model386: %s\n", error.c_str());
            return MODEL_STOPPED;
        }
        model.run();
        std::fflush(stdout);
        RunFacts facts = model.facts();
        readStreamFacts(options.dos.directory, facts.stream);
        ReportOptions reportOptions;
        reportOptions.listForms = options.listForms;
        reportOptions.topFunctions = options.topFunctions ? options.topFunctions : ~0u;
        const std::string report = formatReport(facts, reportOptions);
        if (options.report.empty()) {
            std::fputs(report.c_str(), stderr);
        } else {
            std::ofstream(options.report) << report;
        }
        if (!options.json.empty()) std::ofstream(options.json) << formatJson(facts) << "\n";
        if (!options.summary.empty())
            std::ofstream(options.summary) << formatSummary(facts) << "\n";
        if (!options.profile.empty()) {
            std::ofstream profile(options.profile);
            model.writeProfile(profile);
        }
        if (!options.screen.empty()) {
            std::ofstream screen(options.screen, std::ios::binary);
            screen.write(reinterpret_cast<const char*>(facts.screen.data()),
                         static_cast<std::streamsize>(facts.screen.size()));
        }
        if (!facts.stopReason.empty()) {
            std::fprintf(stderr, "model386: stopped: %s\n", facts.stopReason.c_str());
            status = MODEL_STOPPED;
        } else if (facts.endedByCtrlC) {
            std::fprintf(stderr,
                         "model386: ended by Ctrl-C (DOS's own int 23h handler, exit code "
                         "0)\n");
            status = ENDED_BY_CTRL_C;
        } else if (!options.expectations.empty()) {
            bool allHold = true;
            for (const auto& [key, wanted] : options.expectations) {
                bool known = false;
                const uint64_t got = expectedFigure(facts, key, known);
                if (!known) {
                    std::fprintf(stderr, "model386: --expect: no figure named %s\n", key.c_str());
                    allHold = false;
                } else if (got != wanted) {
                    std::fprintf(stderr, "model386: %s is %llu, worked out by hand: %llu\n",
                                 key.c_str(), static_cast<unsigned long long>(got),
                                 static_cast<unsigned long long>(wanted));
                    allHold = false;
                }
            }
            status = allHold ? 0 : 1;
        } else {
            status = facts.exitCode;
        }
    }
    cs_close(&capstone);
    uc_close(uc);
    return status;
}
