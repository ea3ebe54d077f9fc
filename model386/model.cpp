// One run of the model: its set-up and its hooks; the counting, where a
// hook before each instruction issues it and finishes the one before, now
// that what that one did is known, and the memory hook counts the data
// transfers and catches a multiplier read from memory; what the counting
// does not serve: the interrupts, handed to the DOS machine or stopping the
// model as the processor's own exceptions, and memory the model does not
// have; the figures the run leaves.
#include "model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

constexpr uint32_t MEMORY_SIZE = 0x110000;  // 1 MiB and the 64 KiB above it
constexpr double DOS_CLOCK_MHZ = 33.0;      // the program's DOS clock runs on the 386DX-33's time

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

}  // namespace

Model::Model(const Options& options, uc_engine* uc, csh capstone)
    : options_(options),
      uc_(uc),
      capstone_(capstone),
      dos_(uc, options.dos),
      flags_(uc, options.cpu),
      cache_(MEMORY_SIZE, -1) {
    for (const BusMachine& machine : BUS_MACHINE)
        buses_.emplace_back(machine.widthBytes, machine.waitStates);
}

bool Model::setUp(std::string& error) {
    if (!loadProgram(error)) return false;
    if (!options_.fast) {
        dos_.setClock(
            [this] { return static_cast<double>(counts_.clocks) / (DOS_CLOCK_MHZ * 1e6); });
    }
    return addHooks(error);
}

// The .COM into the DOS machine's memory, and the functions of its ELF.
bool Model::loadProgram(std::string& error) {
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
    return true;
}

// The interrupts and the memory faults always; then a hook on every
// instruction and data transfer, or with --fast on the flags instructions
// alone.
bool Model::addHooks(std::string& error) {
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
    if (options_.fast) return addFlagsHooks(error);
    if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(codeHook), this, 1, 0) !=
            UC_ERR_OK ||
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                    reinterpret_cast<void*>(memoryHook), this, 1, 0) != UC_ERR_OK) {
        error = "cannot hook the instructions";
        return false;
    }
    return true;
}

// Full speed: hooks only on the PUSHF and POPF of the program and the
// instructions after them, where their flags are fixed up.
bool Model::addFlagsHooks(std::string& error) {
    std::vector<uint32_t> addresses;
    findFlagsInstructions(addresses);
    for (uint32_t address : addresses) {
        uc_hook hook;
        if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(flagsHook), this, address,
                        address) != UC_ERR_OK) {
            error = "cannot hook the flags instructions";
            return false;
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
                flags_.watch(base + offset, d.flags, d.flags32);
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
    if (retiring_ >= 0 && stopReason_.empty()) {
        const Decoded& last = decoded_[static_cast<size_t>(retiring_)];
        retire(last.address + last.size);
    }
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

// --- The counting ---------------------------------------------------------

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
    if (retiring_ >= 0) retire(linear);
    if (flags_.pending()) flags_.fixUp();
    lastLinear_ = linear;
    if (!canCount(d, linear)) return;
    issue(index);
    if (d.flags != FlagsTransfer::None) flags_.issued(d.flags, d.flags32, linear + d.size);
}

// False, the model stopped, for an instruction the chosen processor would
// not run (as an 8086 or 286: one an 8086 lacks) or the table has no figure
// for.
bool Model::canCount(const Decoded& d, uint32_t linear) {
    if (options_.cpu == Cpu::I8086 || options_.cpu == Cpu::I286) {
        if (!d.not8086.empty()) {
            stop("8086 would not run '" + d.text + "' (" + d.not8086 + ")", linear);
            return false;
        }
        ++checked8086_;
    }
    if (!d.entry) {
        stop("no clock figure for '" + d.text + "' (the form \"" + d.form + "\")", linear);
        return false;
    }
    return true;
}

// The instruction counted, and its clocks charged where they are known
// now; else it waits for the next instruction's hook.
void Model::issue(int index) {
    const Decoded& d = decoded_[static_cast<size_t>(index)];
    countIssued(index);
    if (!withinSegment(d)) return;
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

void Model::countIssued(int index) {
    Decoded& d = decoded_[static_cast<size_t>(index)];
    retiring_ = index;
    issuedClocks_ = counts_.clocks;
    issuedTransfers_ = counts_.transfers;
    issuedDxCycles_ = counts_.dxDataCycles;
    issuedSxCycles_ = counts_.sxDataCycles;
    ++counts_.instructions;
    counts_.codeBytes += d.size;
    counts_.prefixBytes += d.prefixBytes;
    counts_.twoRegisterAddresses += d.twoRegisterAddresses;
    ++forms_[d.formIndex].count;
    ++functions_[d.function].instructions;
    ++d.executed;
}

// A memory operand under 32-bit addressing must lie within the segment's
// 64 KiB; else the model stops, as a real-mode 386 raises exception 13.
bool Model::withinSegment(const Decoded& d) {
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
            return false;
        }
    }
    return true;
}

// The pending instruction's clocks, now that the next instruction shows
// what it did.
void Model::finish(uint32_t linear, const Decoded& next) {
    const Decoded& p = decoded_[static_cast<size_t>(pending_)];
    pending_ = -1;
    uint64_t clocks = 0;
    switch (p.entry->rule) {
    case ClockRule::Transfer:
        clocks = static_cast<uint64_t>(p.entry->clocks + next.components);
        break;
    case ClockRule::Conditional:
        if (!conditionalClocks(p, linear, next, clocks)) return;
        break;
    case ClockRule::Repeated: clocks = repeatedClocks(p); break;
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

// Taken when the next instruction is not the one after it: the figure + m
// of the target; else the not-taken figure. False, the model stopped,
// where the manual has none.
bool Model::conditionalClocks(const Decoded& p, uint32_t linear, const Decoded& next,
                              uint64_t& clocks) {
    if (linear != p.address + p.size) {
        clocks = static_cast<uint64_t>(p.entry->clocks + next.components);
        ++counts_.taken;
        return true;
    }
    if (p.entry->other == NO_FIGURE) {
        stop("'" + p.text + "' fell through, for which the manual gives no figure", p.address);
        return false;
    }
    clocks = static_cast<uint64_t>(p.entry->other);
    ++counts_.notTaken;
    return true;
}

// The elements a REP string instruction processed: how far it counted CX
// (ECX under 67h) down.
uint64_t Model::repeatedClocks(const Decoded& p) {
    const uint32_t now =
        static_cast<uint32_t>(readRegister(p.counter32 ? UC_X86_REG_ECX : UC_X86_REG_CX));
    const uint32_t elements = p.counter32 ? counterStart_ - now : (counterStart_ - now) & 0xFFFF;
    counts_.repeatedElements += elements;
    return static_cast<uint64_t>(p.entry->clocks) +
           static_cast<uint64_t>(p.entry->other) * elements;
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
    ++counts_.transfers;
    if (size == 4) ++counts_.transfers32;
    if (address % size != 0) ++counts_.misaligned;
    counts_.dxDataCycles += (address + size - 1) / 4 - address / 4 + 1;
    counts_.sxDataCycles += (address + size - 1) / 2 - address / 2 + 1;
}

void Model::retire(uint32_t next) {
    const Decoded& d = decoded_[static_cast<size_t>(retiring_)];
    retiring_ = -1;
    BusInstruction in;
    in.address = d.address;
    in.size = d.size;
    in.clocks = counts_.clocks - issuedClocks_;
    in.transfers = static_cast<uint32_t>(counts_.transfers - issuedTransfers_);
    in.transfersControl = d.transfersControl;
    in.next = next;
    const auto dxCycles = static_cast<uint32_t>(counts_.dxDataCycles - issuedDxCycles_);
    const auto sxCycles = static_cast<uint32_t>(counts_.sxDataCycles - issuedSxCycles_);
    for (unsigned i = 0; i < BUS_MACHINES; ++i) {
        in.dataCycles = BUS_MACHINE[i].widthBytes == 4 ? dxCycles : sxCycles;
        const uint64_t before = buses_[i].figures().clocks;
        buses_[i].retire(in);
        functions_[d.function].busClocks[i] += buses_[i].figures().clocks - before;
    }
}

// --- What the counting does not serve -------------------------------------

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
    for (unsigned i = 0; i < BUS_MACHINES; ++i) facts.counts.bus[i] = buses_[i].figures();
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
