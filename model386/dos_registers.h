// The model's processor registers as the DOS and BIOS functions read and
// set them, and an error the DOS way: the carry flag set and the error code
// in AX.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstdio>
#include <string>

class DosRegisters {
public:
    explicit DosRegisters(uc_engine* uc) : uc_(uc) {}

    uint16_t get16(int id) const {
        uint16_t value = 0;
        uc_reg_read(uc_, id, &value);
        return value;
    }
    uint32_t get32(int id) const {
        uint32_t value = 0;
        uc_reg_read(uc_, id, &value);
        return value;
    }
    void set16(int id, uint16_t value) { uc_reg_write(uc_, id, &value); }
    void setCarry(bool carry) {
        uint32_t flags = get32(UC_X86_REG_EFLAGS);
        flags = carry ? flags | 1u : flags & ~1u;
        uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
    }
    void fail(uint16_t code) {
        set16(UC_X86_REG_AX, code);
        setCarry(true);
    }
    uint8_t al() const { return get16(UC_X86_REG_AX) & 0xFF; }

private:
    uc_engine* uc_;
};

// A byte as DOS's documents write it: "4Ch".
inline std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
    return text;
}
