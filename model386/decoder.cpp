// Capstone's decoding turned into what the clock counting needs. The form
// of an instruction comes from its opcode where the table names forms by
// kind of transfer or by string operation, and from Capstone's mnemonic and
// operands everywhere else.
#include "decoder.h"

#include <unicorn/x86.h>

#include <cstdio>

namespace {

bool isPrefix(uint8_t byte) {
    switch (byte) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3: return true;
    default: return false;
    }
}

int unicornRegister(x86_reg reg) {
    switch (reg) {
    case X86_REG_AL: return UC_X86_REG_AL;
    case X86_REG_CL: return UC_X86_REG_CL;
    case X86_REG_DL: return UC_X86_REG_DL;
    case X86_REG_BL: return UC_X86_REG_BL;
    case X86_REG_AH: return UC_X86_REG_AH;
    case X86_REG_CH: return UC_X86_REG_CH;
    case X86_REG_DH: return UC_X86_REG_DH;
    case X86_REG_BH: return UC_X86_REG_BH;
    case X86_REG_AX: return UC_X86_REG_AX;
    case X86_REG_CX: return UC_X86_REG_CX;
    case X86_REG_DX: return UC_X86_REG_DX;
    case X86_REG_BX: return UC_X86_REG_BX;
    case X86_REG_SP: return UC_X86_REG_SP;
    case X86_REG_BP: return UC_X86_REG_BP;
    case X86_REG_SI: return UC_X86_REG_SI;
    case X86_REG_DI: return UC_X86_REG_DI;
    case X86_REG_EAX: return UC_X86_REG_EAX;
    case X86_REG_ECX: return UC_X86_REG_ECX;
    case X86_REG_EDX: return UC_X86_REG_EDX;
    case X86_REG_EBX: return UC_X86_REG_EBX;
    case X86_REG_ESP: return UC_X86_REG_ESP;
    case X86_REG_EBP: return UC_X86_REG_EBP;
    case X86_REG_ESI: return UC_X86_REG_ESI;
    case X86_REG_EDI: return UC_X86_REG_EDI;
    default: return -1;
    }
}

bool isSegmentRegister(x86_reg reg) {
    return reg == X86_REG_CS || reg == X86_REG_DS || reg == X86_REG_ES || reg == X86_REG_SS ||
           reg == X86_REG_FS || reg == X86_REG_GS;
}

char operandKind(const cs_x86_op& op) {
    switch (op.type) {
    // Control, debug and floating-point registers have no form in the
    // table: '?' matches none.
    case X86_OP_REG:
        return isSegmentRegister(op.reg) ? 's' : unicornRegister(op.reg) >= 0 ? 'r' : '?';
    case X86_OP_MEM: return 'm';
    case X86_OP_IMM: return 'i';
    default: return '?';
    }
}

// "add r,m": the mnemonic without its prefix words, then the operand kinds.
std::string operandForm(const std::string& name, const cs_x86& x86, bool sized) {
    std::string form = name;
    for (int i = 0; i < x86.op_count; ++i) {
        form += i == 0 ? ' ' : ',';
        form += operandKind(x86.operands[i]);
        if (sized && x86.operands[i].type != X86_OP_IMM)
            form += std::to_string(x86.operands[i].size * 8);
    }
    return form;
}

std::string bareMnemonic(const char* mnemonic) {
    std::string name = mnemonic;
    for (;;) {
        const size_t space = name.find(' ');
        if (space == std::string::npos) return name;
        const std::string word = name.substr(0, space);
        if (word != "rep" && word != "repe" && word != "repz" && word != "repne" &&
            word != "repnz" && word != "lock")
            return name;
        name = name.substr(space + 1);
    }
}

// The string operations by opcode, which have REP forms.
const char* stringOperation(uint8_t opcode) {
    switch (opcode) {
    case 0xA4:
    case 0xA5: return "movs";
    case 0xAA:
    case 0xAB: return "stos";
    case 0xAC:
    case 0xAD: return "lods";
    case 0xA6:
    case 0xA7: return "cmps";
    case 0xAE:
    case 0xAF: return "scas";
    case 0x6C:
    case 0x6D: return "ins";
    case 0x6E:
    case 0x6F: return "outs";
    default: return nullptr;
    }
}

const char* hex2(unsigned value) {
    static char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
    return text;
}

// The opcodes that came with the 80186, 80286 and 80386.
std::string not8086Reason(const uint8_t* bytes, unsigned prefixes, const cs_x86& x86) {
    for (unsigned i = 0; i < prefixes; ++i) {
        switch (bytes[i]) {
        case 0x66: return "the operand-size prefix 66h";
        case 0x67: return "the address-size prefix 67h";
        case 0x64: return "the FS prefix 64h";
        case 0x65: return "the GS prefix 65h";
        default: break;
        }
    }
    const uint8_t opcode = bytes[prefixes];
    if (opcode == 0x0F) return "the two-byte opcode 0Fh " + std::string(hex2(bytes[prefixes + 1]));
    if ((opcode >= 0x60 && opcode <= 0x6F) || opcode == 0xC0 || opcode == 0xC1 || opcode == 0xC8 ||
        opcode == 0xC9 || opcode == 0xF1)
        return "the opcode " + std::string(hex2(opcode)) + " of a later processor";
    if ((opcode == 0x8C || opcode == 0x8E) && ((bytes[prefixes + 1] >> 3) & 7) >= 4)
        return "the FS or GS register";
    for (int i = 0; i < x86.op_count; ++i) {
        const cs_x86_op& op = x86.operands[i];
        if (op.type == X86_OP_REG && (op.size == 4 || op.reg == X86_REG_FS || op.reg == X86_REG_GS))
            return "a 32-bit, FS or GS register";
    }
    return {};
}

}  // namespace

bool decodeInstruction(csh capstone, const uint8_t* bytes, size_t available, uint32_t address,
                       uint16_t offset, Decoded& out, std::string& error) {
    cs_insn* insn = nullptr;
    const size_t count = cs_disasm(capstone, bytes, available, offset, 1, &insn);
    if (count == 0) {
        error = "Capstone cannot decode the bytes";
        for (size_t i = 0; i < available && i < 8; ++i) error += " " + std::string(hex2(bytes[i]));
        return false;
    }
    const cs_x86& x86 = insn->detail->x86;
    out = Decoded{};
    out.address = address;
    out.size = static_cast<uint8_t>(insn->size);
    out.text = std::string(insn->mnemonic) + (insn->op_str[0] ? " " : "") + insn->op_str;

    bool operandSize = false;
    bool addressSize = false;
    bool repeat = false;
    unsigned prefixes = 0;
    while (prefixes < out.size && isPrefix(bytes[prefixes])) {
        if (bytes[prefixes] == 0x66) operandSize = true;
        if (bytes[prefixes] == 0x67) addressSize = true;
        if (bytes[prefixes] == 0xF2 || bytes[prefixes] == 0xF3) repeat = true;
        ++prefixes;
    }
    out.prefixBytes = static_cast<uint8_t>(prefixes);
    const uint8_t opcode = bytes[prefixes];
    const bool twoByte = opcode == 0x0F;
    const uint8_t second = bytes[prefixes + 1];
    const unsigned opcodeBytes = twoByte ? 2 : 1;

    // Components: prefixes, opcode bytes, ModR/M, SIB, displacement, immediate.
    unsigned components = prefixes + opcodeBytes;
    unsigned encoded = prefixes + opcodeBytes;
    const bool hasModrm = x86.encoding.modrm_offset != 0;
    if (hasModrm) {
        const uint8_t modrm = bytes[x86.encoding.modrm_offset];
        const unsigned mod = modrm >> 6;
        const unsigned rm = modrm & 7;
        components += 1;
        encoded += 1;
        unsigned displacement = 0;
        if (mod != 3) {
            if (addressSize) {
                if (rm == 4) {
                    components += 1;  // SIB
                    encoded += 1;
                    const uint8_t sib = bytes[x86.encoding.modrm_offset + 1];
                    if (mod == 0 && (sib & 7) == 5) displacement = 4;
                }
                if (mod == 0 && rm == 5) displacement = 4;
                if (mod == 1) displacement = 1;
                if (mod == 2) displacement = 4;
            } else {
                if (mod == 0 && rm == 6) displacement = 2;
                if (mod == 1) displacement = 1;
                if (mod == 2) displacement = 2;
            }
        }
        if (displacement != 0) {
            components += 1;
            encoded += displacement;
        }
    } else if (!twoByte && opcode >= 0xA0 && opcode <= 0xA3) {
        components += 1;  // the memory offset, a displacement
        encoded += addressSize ? 4 : 2;
    }
    if (encoded > out.size) {
        error = "the encoding of '" + out.text + "' does not add up";
        cs_free(insn, count);
        return false;
    }
    if (encoded < out.size) {
        // The immediate; ENTER and the far pointers have two fields.
        components += (!twoByte && (opcode == 0xC8 || opcode == 0xEA || opcode == 0x9A)) ? 2 : 1;
    }
    out.components = static_cast<uint8_t>(components);

    for (int i = 0; i < x86.op_count; ++i) {
        const cs_x86_op& op = x86.operands[i];
        if (op.type == X86_OP_MEM && op.mem.base != X86_REG_INVALID &&
            op.mem.index != X86_REG_INVALID)
            ++out.twoRegisterAddresses;
    }
    out.counter32 = addressSize;
    if (addressSize && bareMnemonic(insn->mnemonic) != "lea") {
        for (int i = 0; i < x86.op_count && out.offsetCount < 2; ++i) {
            const cs_x86_op& op = x86.operands[i];
            if (op.type != X86_OP_MEM) continue;
            Decoded::Offset& place = out.offsets[out.offsetCount++];
            place.base = op.mem.base == X86_REG_INVALID ? -1 : unicornRegister(op.mem.base);
            place.index = op.mem.index == X86_REG_INVALID ? -1 : unicornRegister(op.mem.index);
            place.scale = static_cast<uint8_t>(op.mem.scale);
            place.displacement = static_cast<int32_t>(op.mem.disp);
            place.bytes = op.size;
        }
    }
    out.not8086 = not8086Reason(bytes, prefixes, x86);

    // The form.
    const unsigned reg = hasModrm ? (bytes[x86.encoding.modrm_offset] >> 3) & 7 : 0;
    const bool registerOperand = hasModrm && (bytes[x86.encoding.modrm_offset] >> 6) == 3;
    const char* rm = registerOperand ? "r" : "m";
    std::string form;
    if (!twoByte && opcode >= 0x70 && opcode <= 0x7F)
        form = "jcc rel";
    else if (twoByte && second >= 0x80 && second <= 0x8F)
        form = "jcc rel";
    else if (twoByte && second >= 0x90 && second <= 0x9F)
        form = std::string("setcc ") + rm;
    else if (twoByte)
        form = operandForm(bareMnemonic(insn->mnemonic), x86, false);
    else {
        switch (opcode) {
        case 0xE3: form = "jcxz rel"; break;
        case 0xE2: form = "loop rel"; break;
        case 0xE1: form = "loope rel"; break;
        case 0xE0: form = "loopne rel"; break;
        case 0xEB:
        case 0xE9: form = "jmp rel"; break;
        case 0xEA: form = "jmp far"; break;
        case 0xE8: form = "call rel"; break;
        case 0x9A: form = "call far"; break;
        case 0xC3: form = "ret"; break;
        case 0xC2: form = "ret i"; break;
        case 0xCB: form = "retf"; break;
        case 0xCA: form = "retf i"; break;
        case 0xCD: form = "int i"; break;
        case 0xCC: form = "int3"; break;
        case 0xCE: form = "into"; break;
        case 0xCF: form = "iret"; break;
        case 0xD7: form = "xlat"; break;
        case 0x9C: form = "pushf"; break;
        case 0x9D: form = "popf"; break;
        case 0x60: form = "pusha"; break;
        case 0x61: form = "popa"; break;
        case 0xC8: {
            const unsigned level = bytes[out.size - 1] & 31;
            form = level == 0   ? "enter i,i level 0"
                   : level == 1 ? "enter i,i level 1"
                                : "enter i,i level n";
            out.fixedClocks = level > 1 ? 15 + 4 * static_cast<int>(level - 1) : 0;
            break;
        }
        case 0xFF:
            if (reg == 2)
                form = std::string("call ") + rm;
            else if (reg == 3)
                form = "call far m";
            else if (reg == 4)
                form = std::string("jmp ") + rm;
            else if (reg == 5)
                form = "jmp far m";
            break;
        default: break;
        }
        if (form.empty()) {
            if (const char* operation = stringOperation(opcode)) {
                form = repeat ? std::string("rep ") + operation : operation;
                out.repeatString = repeat;
            }
        }
        if (form.empty()) {
            const std::string name = bareMnemonic(insn->mnemonic);
            form = operandForm(name, x86, name == "div" || name == "idiv");
        }
    }
    out.form = form;
    out.entry = findClockEntry(form);
    if (out.entry && out.entry->rule == ClockRule::Fixed) {
        out.fixedClocks = out.entry->clocks;
        out.countAtIssue = true;
    } else if (out.entry && !twoByte && opcode == 0xC8) {
        // ENTER's nesting level is in the instruction: 15 + 4 (L - 1) is known here.
        out.countAtIssue = true;
    }

    // The operand a multiplication or bit scan depends on.
    if (out.entry &&
        (out.entry->rule == ClockRule::Multiply || out.entry->rule == ClockRule::BitScan)) {
        const bool multiply = out.entry->rule == ClockRule::Multiply;
        const int which = multiply ? (x86.op_count == 1 ? 0 : x86.op_count == 2 ? 1 : 2) : 1;
        const cs_x86_op& op = x86.operands[which];
        out.sourceBytes = op.size;
        out.sourceSigned = multiply && bareMnemonic(insn->mnemonic) == "imul";
        out.scanReverse = !multiply && bareMnemonic(insn->mnemonic) == "bsr";
        if (op.type == X86_OP_REG) {
            out.source = SourceKind::Register;
            out.sourceRegister = unicornRegister(op.reg);
            if (out.sourceRegister < 0) {
                error = "no register to read for '" + out.text + "'";
                cs_free(insn, count);
                return false;
            }
        } else if (op.type == X86_OP_MEM) {
            out.source = SourceKind::Memory;
        } else {
            out.source = SourceKind::Immediate;
            out.immediate = op.imm;
            // The immediate at the destination's size.
            out.sourceBytes = x86.operands[0].size;
        }
    }
    if (!twoByte && (opcode == 0x9C || opcode == 0x9D)) {
        out.flags = opcode == 0x9C ? FlagsTransfer::Push : FlagsTransfer::Pop;
        out.flags32 = operandSize;
    }
    cs_free(insn, count);
    return true;
}
