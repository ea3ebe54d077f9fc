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

// The prefix bytes before the opcode, and what they change.
struct Prefixes {
    unsigned count = 0;
    bool operandSize = false;  // 66h
    bool addressSize = false;  // 67h
    bool repeat = false;       // F2h or F3h
};

Prefixes readPrefixes(const uint8_t* bytes, unsigned size) {
    Prefixes prefixes;
    while (prefixes.count < size && isPrefix(bytes[prefixes.count])) {
        const uint8_t byte = bytes[prefixes.count];
        if (byte == 0x66) prefixes.operandSize = true;
        if (byte == 0x67) prefixes.addressSize = true;
        if (byte == 0xF2 || byte == 0xF3) prefixes.repeat = true;
        ++prefixes.count;
    }
    return prefixes;
}

// The bytes of a ModR/M operand's SIB and displacement.
struct ModrmExtra {
    bool sib = false;
    unsigned displacementBytes = 0;
};

ModrmExtra modrmExtra(const uint8_t* modrmAt, bool addressSize) {
    const unsigned mod = modrmAt[0] >> 6;
    const unsigned rm = modrmAt[0] & 7;
    ModrmExtra extra;
    if (mod == 3) return extra;
    if (addressSize) {
        if (rm == 4) {
            extra.sib = true;
            if (mod == 0 && (modrmAt[1] & 7) == 5) extra.displacementBytes = 4;
        }
        if (mod == 0 && rm == 5) extra.displacementBytes = 4;
        if (mod == 1) extra.displacementBytes = 1;
        if (mod == 2) extra.displacementBytes = 4;
    } else {
        if (mod == 0 && rm == 6) extra.displacementBytes = 2;
        if (mod == 1) extra.displacementBytes = 1;
        if (mod == 2) extra.displacementBytes = 2;
    }
    return extra;
}

// The components m counts when the instruction is a transfer's target:
// prefixes, opcode bytes, ModR/M, SIB, displacement, immediate, each one.
// False when the bytes they take do not add up to the instruction's size.
bool countComponents(const uint8_t* bytes, const cs_x86& x86, const Prefixes& prefixes,
                     unsigned size, unsigned& components) {
    const uint8_t opcode = bytes[prefixes.count];
    const bool twoByte = opcode == 0x0F;
    const unsigned opcodeBytes = twoByte ? 2 : 1;
    components = prefixes.count + opcodeBytes;
    unsigned encoded = prefixes.count + opcodeBytes;
    if (x86.encoding.modrm_offset != 0) {
        const ModrmExtra extra =
            modrmExtra(bytes + x86.encoding.modrm_offset, prefixes.addressSize);
        components += 1 + (extra.sib ? 1 : 0) + (extra.displacementBytes ? 1 : 0);
        encoded += 1 + (extra.sib ? 1 : 0) + extra.displacementBytes;
    } else if (!twoByte && opcode >= 0xA0 && opcode <= 0xA3) {
        components += 1;  // the memory offset, a displacement
        encoded += prefixes.addressSize ? 4 : 2;
    }
    if (encoded > size) return false;
    if (encoded < size) {
        // The immediate; ENTER and the far pointers have two fields.
        components += (!twoByte && (opcode == 0xC8 || opcode == 0xEA || opcode == 0x9A)) ? 2 : 1;
    }
    return true;
}

// The memory operands with a base and an index, and, under 32-bit
// addressing (67h), the offsets of the memory operands, which a real-mode
// 386 holds to the segment's 64 KiB limit (LEA reaches no memory).
void noteMemoryOperands(const cs_insn& insn, bool addressSize, Decoded& out) {
    const cs_x86& x86 = insn.detail->x86;
    for (int i = 0; i < x86.op_count; ++i) {
        const cs_x86_op& op = x86.operands[i];
        if (op.type == X86_OP_MEM && op.mem.base != X86_REG_INVALID &&
            op.mem.index != X86_REG_INVALID)
            ++out.twoRegisterAddresses;
    }
    if (!addressSize || bareMnemonic(insn.mnemonic) == "lea") return;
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

// The forms the table names by one-byte opcode: the control transfers and
// the instructions whose operands say nothing of their cost. Empty for the
// rest. ENTER's nesting level sets its figure.
std::string formByOpcode(const uint8_t* bytes, uint8_t opcode, unsigned reg, const char* rm,
                         Decoded& out) {
    switch (opcode) {
    case 0xE3: return "jcxz rel";
    case 0xE2: return "loop rel";
    case 0xE1: return "loope rel";
    case 0xE0: return "loopne rel";
    case 0xEB:
    case 0xE9: return "jmp rel";
    case 0xEA: return "jmp far";
    case 0xE8: return "call rel";
    case 0x9A: return "call far";
    case 0xC3: return "ret";
    case 0xC2: return "ret i";
    case 0xCB: return "retf";
    case 0xCA: return "retf i";
    case 0xCD: return "int i";
    case 0xCC: return "int3";
    case 0xCE: return "into";
    case 0xCF: return "iret";
    case 0xD7: return "xlat";
    case 0x9C: return "pushf";
    case 0x9D: return "popf";
    case 0x60: return "pusha";
    case 0x61: return "popa";
    case 0xC8: {
        const unsigned level = bytes[out.size - 1] & 31;
        out.fixedClocks = level > 1 ? 15 + 4 * static_cast<int>(level - 1) : 0;
        return level == 0   ? "enter i,i level 0"
               : level == 1 ? "enter i,i level 1"
                            : "enter i,i level n";
    }
    case 0xFF:
        if (reg == 2) return std::string("call ") + rm;
        if (reg == 3) return "call far m";
        if (reg == 4) return std::string("jmp ") + rm;
        if (reg == 5) return "jmp far m";
        return {};
    default: return {};
    }
}

// The form looked up in the clock table: by opcode where the table names
// forms by kind of transfer or by string operation, else from Capstone's
// mnemonic and operands.
std::string formOf(const uint8_t* bytes, const cs_insn& insn, const Prefixes& prefixes,
                   Decoded& out) {
    const cs_x86& x86 = insn.detail->x86;
    const uint8_t opcode = bytes[prefixes.count];
    const uint8_t second = bytes[prefixes.count + 1];
    const bool hasModrm = x86.encoding.modrm_offset != 0;
    const uint8_t modrm = hasModrm ? bytes[x86.encoding.modrm_offset] : 0;
    const unsigned reg = (modrm >> 3) & 7;
    const char* rm = hasModrm && (modrm >> 6) == 3 ? "r" : "m";
    if (opcode == 0x0F) {
        if (second >= 0x80 && second <= 0x8F) return "jcc rel";
        if (second >= 0x90 && second <= 0x9F) return std::string("setcc ") + rm;
        return operandForm(bareMnemonic(insn.mnemonic), x86, false);
    }
    if (opcode >= 0x70 && opcode <= 0x7F) return "jcc rel";
    std::string form = formByOpcode(bytes, opcode, reg, rm, out);
    if (!form.empty()) return form;
    if (const char* operation = stringOperation(opcode)) {
        out.repeatString = prefixes.repeat;
        return prefixes.repeat ? std::string("rep ") + operation : operation;
    }
    const std::string name = bareMnemonic(insn.mnemonic);
    return operandForm(name, x86, name == "div" || name == "idiv");
}

// The operand a multiplication's or a bit scan's clocks depend on: the
// multiplier of MUL and IMUL (the r/m operand, the immediate of the
// three-operand form), the source of BSF and BSR. False, with why in error,
// for a register the model cannot read.
bool noteClockOperand(const cs_insn& insn, Decoded& out, std::string& error) {
    const cs_x86& x86 = insn.detail->x86;
    const bool multiply = out.entry->rule == ClockRule::Multiply;
    const int which = multiply ? (x86.op_count == 1 ? 0 : x86.op_count == 2 ? 1 : 2) : 1;
    const cs_x86_op& op = x86.operands[which];
    out.sourceBytes = op.size;
    out.sourceSigned = multiply && bareMnemonic(insn.mnemonic) == "imul";
    out.scanReverse = !multiply && bareMnemonic(insn.mnemonic) == "bsr";
    if (op.type == X86_OP_REG) {
        out.source = SourceKind::Register;
        out.sourceRegister = unicornRegister(op.reg);
        if (out.sourceRegister < 0) {
            error = "no register to read for '" + out.text + "'";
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
    return true;
}

// Capstone's decoding of one instruction, freed when it goes.
struct Disassembly {
    cs_insn* insn = nullptr;
    size_t count = 0;
    ~Disassembly() {
        if (count != 0) cs_free(insn, count);
    }
};

}  // namespace

bool decodeInstruction(csh capstone, const uint8_t* bytes, size_t available, uint32_t address,
                       uint16_t offset, Decoded& out, std::string& error) {
    Disassembly disassembly;
    disassembly.count = cs_disasm(capstone, bytes, available, offset, 1, &disassembly.insn);
    if (disassembly.count == 0) {
        error = "Capstone cannot decode the bytes";
        for (size_t i = 0; i < available && i < 8; ++i) {
            error += " ";
            error += hex2(bytes[i]);
        }
        return false;
    }
    const cs_insn& insn = *disassembly.insn;
    out = Decoded{};
    out.address = address;
    out.size = static_cast<uint8_t>(insn.size);
    out.text = std::string(insn.mnemonic) + (insn.op_str[0] ? " " : "") + insn.op_str;

    const Prefixes prefixes = readPrefixes(bytes, out.size);
    out.prefixBytes = static_cast<uint8_t>(prefixes.count);
    unsigned components = 0;
    if (!countComponents(bytes, insn.detail->x86, prefixes, out.size, components)) {
        error = "the encoding of '" + out.text + "' does not add up";
        return false;
    }
    out.components = static_cast<uint8_t>(components);
    noteMemoryOperands(insn, prefixes.addressSize, out);
    out.counter32 = prefixes.addressSize;
    out.not8086 = not8086Reason(bytes, prefixes.count, insn.detail->x86);

    const uint8_t opcode = bytes[prefixes.count];
    const bool oneByte = opcode != 0x0F;
    out.form = formOf(bytes, insn, prefixes, out);
    out.entry = findClockEntry(out.form);
    if (out.entry && out.entry->rule == ClockRule::Fixed) {
        out.fixedClocks = out.entry->clocks;
        out.countAtIssue = true;
    } else if (out.entry && oneByte && opcode == 0xC8) {
        // ENTER's nesting level is in the instruction: 15 + 4 (L - 1) is known here.
        out.countAtIssue = true;
    }
    out.transfersControl = (out.entry && out.entry->rule == ClockRule::Transfer) ||
                           (oneByte && (opcode == 0xCC || opcode == 0xCD || opcode == 0xCF));
    if (out.entry &&
        (out.entry->rule == ClockRule::Multiply || out.entry->rule == ClockRule::BitScan) &&
        !noteClockOperand(insn, out, error))
        return false;
    if (oneByte && (opcode == 0x9C || opcode == 0x9D)) {
        out.flags = opcode == 0x9C ? FlagsTransfer::Push : FlagsTransfer::Pop;
        out.flags32 = prefixes.operandSize;
    }
    return true;
}
