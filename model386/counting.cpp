// The counting: a hook before each instruction issues it and finishes the
// one before, now that what it did is known; the memory hook counts the
// data transfers and catches a multiplier read from memory; the flags
// that PUSHF and POPF leave are fixed up for the chosen processor.
#include "model.h"

#include <cstdio>

namespace {

constexpr uint32_t AC_FLAG = 1u << 18;
constexpr uint32_t ID_FLAG = 1u << 21;

}  // namespace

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
    if (!canCount(d, linear)) return;
    issue(index);
    if (d.flags != FlagsTransfer::None) {
        fixup_ = d.flags;
        fixupWide_ = d.flags32;
        fixupNext_ = linear + d.size;
    }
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
