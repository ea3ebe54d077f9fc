// The model's set-up, its run, and what the counting does not serve: the
// interrupts, handed to the DOS machine or stopping the model as the
// processor's own exceptions, memory the model does not have, and the
// figures a run leaves.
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
      cache_(MEMORY_SIZE, -1) {}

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
