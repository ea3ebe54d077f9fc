// The flags fixed up for the chosen processor, on the stack after a PUSHF
// and in the register after a POPF.
#include "processor_flags.h"

namespace {

constexpr uint32_t AC_FLAG = 1u << 18;
constexpr uint32_t ID_FLAG = 1u << 21;

uint64_t readRegister(uc_engine* uc, int id) {
    // Starts at zero because a 16-bit register such as SS fills the low two bytes alone.
    uint64_t value = 0;
    uc_reg_read(uc, id, &value);
    return value;
}

}  // namespace

void ProcessorFlags::issued(FlagsTransfer kind, bool wide, uint32_t next) {
    pending_ = kind;
    wide_ = wide;
    next_ = next;
}

void ProcessorFlags::fixUp() {
    const FlagsTransfer kind = pending_;
    pending_ = FlagsTransfer::None;
    // Anything but Push takes the else branch, None included, so pending() has to be tested first,
    // as onWatched does.
    if (kind == FlagsTransfer::Push) {
        const uint32_t ss = static_cast<uint32_t>(readRegister(uc_, UC_X86_REG_SS));
        const uint32_t sp = static_cast<uint32_t>(readRegister(uc_, UC_X86_REG_SP));
        // Real-mode address, segment times 16 plus offset: SS 1000h and SP FFFEh give 1FFFEh,
        // where the push left the flags.
        const uint32_t at = ss * 16 + sp;
        uint32_t value = 0;
        uc_mem_read(uc_, at, &value, wide_ ? 4 : 2);
        switch (cpu_) {
        case Cpu::I8086: value |= 0xF000; break;
        case Cpu::I286: value &= ~0xF000u; break;
        case Cpu::I386: value &= ~(AC_FLAG | ID_FLAG); break;
        case Cpu::I486: value &= ~ID_FLAG; break;
        }
        uc_mem_write(uc_, at, &value, wide_ ? 4 : 2);
    } else {
        uint32_t flags = static_cast<uint32_t>(readRegister(uc_, UC_X86_REG_EFLAGS));
        switch (cpu_) {
        // An 8086's bits 12 to 15 are cleared here, not set: the set bits appear in the pushed
        // copy alone.
        case Cpu::I8086:
        case Cpu::I286: flags &= ~(0xF000u | AC_FLAG | ID_FLAG); break;
        case Cpu::I386: flags &= ~(AC_FLAG | ID_FLAG); break;
        case Cpu::I486: flags &= ~ID_FLAG; break;
        }
        uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
    }
}

void ProcessorFlags::watch(uint32_t address, FlagsTransfer kind, bool wide) {
    watched_[address] = {kind, wide};
}

void ProcessorFlags::onWatched(uint32_t linear, uint32_t size) {
    // The fix-up comes before issued(): with two flags instructions in a row, the second one's
    // address is the first one's next_, and issued() would overwrite the first transfer still
    // pending.
    if (pending() && linear == next_) fixUp();
    const auto found = watched_.find(linear);
    if (found != watched_.end()) issued(found->second.first, found->second.second, linear + size);
}
