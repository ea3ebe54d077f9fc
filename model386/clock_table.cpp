// The clock table: Intel's 80386 Programmer's Reference Manual, chapter 17,
// the "Clocks" column of each instruction, real-address figures (the
// protected-mode figures left out). The 32-bit forms cost the same as the
// 16-bit forms; in 16-bit code they carry a 66h or 67h prefix, which the
// manual does not charge for. Where a register form and a memory form
// differ, the manual prints them as "register/memory"; here they are two
// entries. m is the number of components of the next instruction executed
// (each prefix byte, each opcode byte, the ModR/M byte, the SIB byte, the
// whole displacement and the whole immediate count one each).
//
// I/O instructions (IN, OUT, INS, OUTS), HLT, WAIT and the floating-point
// escapes are left out on purpose: the model has no ports and no
// coprocessor, and stops on them.
#include "clock_table.h"

#include <unordered_map>

namespace {

constexpr ClockRule F = ClockRule::Fixed;
constexpr ClockRule T = ClockRule::Transfer;
constexpr ClockRule C = ClockRule::Conditional;
constexpr ClockRule R = ClockRule::Repeated;
constexpr ClockRule M = ClockRule::Multiply;
constexpr ClockRule B = ClockRule::BitScan;

const char INC_NOTE[] = "INC's figures are blank in the manual's text; DEC's taken";
const char SUB_NOTE[] =
    "as printed: 7 with memory the source, 6 with memory the destination (ADD prints the reverse)";
const char IDIV_NOTE[] = "no memory figure printed; the register figure + 3, as for DIV";
const char XCHG_NOTE[] = "the r/m,r row prints only 3; the memory figure of the same opcode taken";
const char MUL_NOTE[] = "a multiplier with its top bit set taken as unsigned (large)";
const char BSF_NOTE[] = "n read as the zero bits scanned before the first 1";
const char JMPFAR_NOTE[] = "as printed (43+m; the protected-mode figure is lower)";
const char LOOP_NOTE[] = "only the taken figure is printed; a fall-through stops the model";
const char INTO_NOTE[] = "the figure without the trap; a trap would stop the model";

const ClockEntry TABLE[] = {
    // Moves, LEA, extension, exchange.
    {"mov r,r", F, 2, 0, nullptr},
    {"mov r,m", F, 4, 0, nullptr},  // also MOV acc,moffs (A0/A1)
    {"mov m,r", F, 2, 0, nullptr},  // also MOV moffs,acc (A2/A3)
    {"mov r,i", F, 2, 0, nullptr},
    {"mov m,i", F, 2, 0, nullptr},
    {"mov r,s", F, 2, 0, nullptr},
    {"mov m,s", F, 2, 0, nullptr},
    {"mov s,r", F, 2, 0, nullptr},
    {"mov s,m", F, 5, 0, nullptr},
    {"movzx r,r", F, 3, 0, nullptr},
    {"movzx r,m", F, 6, 0, nullptr},
    {"movsx r,r", F, 3, 0, nullptr},
    {"movsx r,m", F, 6, 0, nullptr},
    {"lea r,m", F, 2, 0, nullptr},
    {"xchg r,r", F, 3, 0, nullptr},
    {"xchg r,m", F, 5, 0, XCHG_NOTE},
    {"xchg m,r", F, 5, 0, XCHG_NOTE},
    {"xlat", F, 5, 0, nullptr},
    {"lds r,m", F, 7, 0, nullptr},
    {"les r,m", F, 7, 0, nullptr},
    {"lss r,m", F, 7, 0, nullptr},
    {"lfs r,m", F, 7, 0, nullptr},
    {"lgs r,m", F, 7, 0, nullptr},
    {"lahf", F, 2, 0, nullptr},
    {"sahf", F, 3, 0, nullptr},

    // ALU. ADD, ADC, AND: 7 with memory the destination, 6 with memory the
    // source. SUB, SBB, OR, XOR as printed: the reverse.
    {"add r,r", F, 2, 0, nullptr},
    {"add r,m", F, 6, 0, nullptr},
    {"add m,r", F, 7, 0, nullptr},
    {"add r,i", F, 2, 0, nullptr},
    {"add m,i", F, 7, 0, nullptr},
    {"adc r,r", F, 2, 0, nullptr},
    {"adc r,m", F, 6, 0, nullptr},
    {"adc m,r", F, 7, 0, nullptr},
    {"adc r,i", F, 2, 0, nullptr},
    {"adc m,i", F, 7, 0, nullptr},
    {"and r,r", F, 2, 0, nullptr},
    {"and r,m", F, 6, 0, nullptr},
    {"and m,r", F, 7, 0, nullptr},
    {"and r,i", F, 2, 0, nullptr},
    {"and m,i", F, 7, 0, nullptr},
    {"sub r,r", F, 2, 0, nullptr},
    {"sub r,m", F, 7, 0, SUB_NOTE},
    {"sub m,r", F, 6, 0, SUB_NOTE},
    {"sub r,i", F, 2, 0, nullptr},
    {"sub m,i", F, 7, 0, nullptr},
    {"sbb r,r", F, 2, 0, nullptr},
    {"sbb r,m", F, 7, 0, SUB_NOTE},
    {"sbb m,r", F, 6, 0, SUB_NOTE},
    {"sbb r,i", F, 2, 0, nullptr},
    {"sbb m,i", F, 7, 0, nullptr},
    {"or r,r", F, 2, 0, nullptr},
    {"or r,m", F, 7, 0, SUB_NOTE},
    {"or m,r", F, 6, 0, SUB_NOTE},
    {"or r,i", F, 2, 0, nullptr},
    {"or m,i", F, 7, 0, nullptr},
    {"xor r,r", F, 2, 0, nullptr},
    {"xor r,m", F, 7, 0, SUB_NOTE},
    {"xor m,r", F, 6, 0, SUB_NOTE},
    {"xor r,i", F, 2, 0, nullptr},
    {"xor m,i", F, 7, 0, nullptr},
    {"cmp r,r", F, 2, 0, nullptr},
    {"cmp r,m", F, 6, 0, nullptr},
    {"cmp m,r", F, 5, 0, nullptr},
    {"cmp r,i", F, 2, 0, nullptr},
    {"cmp m,i", F, 5, 0, nullptr},
    {"test r,r", F, 2, 0, nullptr},
    {"test m,r", F, 5, 0, nullptr},
    {"test r,i", F, 2, 0, nullptr},
    {"test m,i", F, 5, 0, nullptr},

    // INC, DEC, NEG, NOT, flags, conversions.
    {"inc r", F, 2, 0, INC_NOTE},
    {"inc m", F, 6, 0, INC_NOTE},
    {"dec r", F, 2, 0, nullptr},
    {"dec m", F, 6, 0, nullptr},
    {"neg r", F, 2, 0, nullptr},
    {"neg m", F, 6, 0, nullptr},
    {"not r", F, 2, 0, nullptr},
    {"not m", F, 6, 0, nullptr},
    {"cbw", F, 3, 0, nullptr},
    {"cwde", F, 3, 0, nullptr},
    {"cwd", F, 2, 0, nullptr},
    {"cdq", F, 2, 0, nullptr},
    {"clc", F, 2, 0, nullptr},
    {"stc", F, 2, 0, nullptr},
    {"cmc", F, 2, 0, nullptr},
    {"cld", F, 2, 0, nullptr},
    {"std", F, 2, 0, nullptr},
    {"cli", F, 3, 0, nullptr},
    {"sti", F, 3, 0, nullptr},
    {"nop", F, 3, 0, nullptr},

    // Shifts and rotates: by 1, by an immediate count and by CL alike; the
    // count never changes the clocks.
    {"shl r", F, 3, 0, nullptr},
    {"shl r,i", F, 3, 0, nullptr},
    {"shl r,r", F, 3, 0, nullptr},
    {"shl m", F, 7, 0, nullptr},
    {"shl m,i", F, 7, 0, nullptr},
    {"shl m,r", F, 7, 0, nullptr},
    {"sal r", F, 3, 0, nullptr},
    {"sal r,i", F, 3, 0, nullptr},
    {"sal r,r", F, 3, 0, nullptr},
    {"sal m", F, 7, 0, nullptr},
    {"sal m,i", F, 7, 0, nullptr},
    {"sal m,r", F, 7, 0, nullptr},
    {"shr r", F, 3, 0, nullptr},
    {"shr r,i", F, 3, 0, nullptr},
    {"shr r,r", F, 3, 0, nullptr},
    {"shr m", F, 7, 0, nullptr},
    {"shr m,i", F, 7, 0, nullptr},
    {"shr m,r", F, 7, 0, nullptr},
    {"sar r", F, 3, 0, nullptr},
    {"sar r,i", F, 3, 0, nullptr},
    {"sar r,r", F, 3, 0, nullptr},
    {"sar m", F, 7, 0, nullptr},
    {"sar m,i", F, 7, 0, nullptr},
    {"sar m,r", F, 7, 0, nullptr},
    {"rol r", F, 3, 0, nullptr},
    {"rol r,i", F, 3, 0, nullptr},
    {"rol r,r", F, 3, 0, nullptr},
    {"rol m", F, 7, 0, nullptr},
    {"rol m,i", F, 7, 0, nullptr},
    {"rol m,r", F, 7, 0, nullptr},
    {"ror r", F, 3, 0, nullptr},
    {"ror r,i", F, 3, 0, nullptr},
    {"ror r,r", F, 3, 0, nullptr},
    {"ror m", F, 7, 0, nullptr},
    {"ror m,i", F, 7, 0, nullptr},
    {"ror m,r", F, 7, 0, nullptr},
    {"rcl r", F, 9, 0, nullptr},
    {"rcl r,i", F, 9, 0, nullptr},
    {"rcl r,r", F, 9, 0, nullptr},
    {"rcl m", F, 10, 0, nullptr},
    {"rcl m,i", F, 10, 0, nullptr},
    {"rcl m,r", F, 10, 0, nullptr},
    {"rcr r", F, 9, 0, nullptr},
    {"rcr r,i", F, 9, 0, nullptr},
    {"rcr r,r", F, 9, 0, nullptr},
    {"rcr m", F, 10, 0, nullptr},
    {"rcr m,i", F, 10, 0, nullptr},
    {"rcr m,r", F, 10, 0, nullptr},
    {"shld r,r,i", F, 3, 0, nullptr},
    {"shld r,r,r", F, 3, 0, nullptr},
    {"shld m,r,i", F, 7, 0, nullptr},
    {"shld m,r,r", F, 7, 0, nullptr},
    {"shrd r,r,i", F, 3, 0, nullptr},
    {"shrd r,r,r", F, 3, 0, nullptr},
    {"shrd m,r,i", F, 7, 0, nullptr},
    {"shrd m,r,r", F, 7, 0, nullptr},

    // Multiply: the early-out rule, + 3 with the r/m operand in memory (the
    // IMUL page says so; the MUL page's ranges show the same). The
    // multiplier is the r/m operand of the one- and two-operand forms and
    // the immediate of the three-operand forms.
    {"mul r", M, 0, 0, MUL_NOTE},
    {"mul m", M, 0, 3, MUL_NOTE},
    {"imul r", M, 0, 0, nullptr},
    {"imul m", M, 0, 3, nullptr},
    {"imul r,r", M, 0, 0, nullptr},
    {"imul r,m", M, 0, 3, nullptr},
    {"imul r,r,i", M, 0, 0, nullptr},
    {"imul r,m,i", M, 0, 3, nullptr},
    // Divide.
    {"div r8", F, 14, 0, nullptr},
    {"div m8", F, 17, 0, nullptr},
    {"div r16", F, 22, 0, nullptr},
    {"div m16", F, 25, 0, nullptr},
    {"div r32", F, 38, 0, nullptr},
    {"div m32", F, 41, 0, nullptr},
    {"idiv r8", F, 19, 0, nullptr},
    {"idiv m8", F, 22, 0, IDIV_NOTE},
    {"idiv r16", F, 27, 0, nullptr},
    {"idiv m16", F, 30, 0, IDIV_NOTE},
    {"idiv r32", F, 43, 0, nullptr},
    {"idiv m32", F, 46, 0, IDIV_NOTE},

    // Stack.
    {"push r", F, 2, 0, nullptr},
    {"push m", F, 5, 0, nullptr},
    {"push i", F, 2, 0, nullptr},
    {"push s", F, 2, 0, nullptr},
    {"pop r", F, 4, 0, nullptr},
    {"pop m", F, 5, 0, nullptr},
    {"pop s", F, 7, 0, nullptr},
    {"pushf", F, 4, 0, nullptr},
    {"popf", F, 5, 0, nullptr},
    {"pusha", F, 18, 0, nullptr},
    {"popa", F, 24, 0, nullptr},
    {"enter i,i level 0", F, 10, 0, nullptr},
    {"enter i,i level 1", F, 12, 0, nullptr},
    // 15 + 4 (L - 1): n = L - 1.
    {"enter i,i level n", R, 15, 4, nullptr},
    {"leave", F, 4, 0, nullptr},

    // Control transfer.
    {"jmp rel", T, 7, 0, nullptr},
    {"jmp r", T, 7, 0, nullptr},
    {"jmp m", T, 10, 0, nullptr},
    {"jmp far", T, 12, 0, nullptr},
    {"jmp far m", T, 43, 0, JMPFAR_NOTE},
    {"call rel", T, 7, 0, nullptr},
    {"call r", T, 7, 0, nullptr},
    {"call m", T, 10, 0, nullptr},
    {"call far", T, 17, 0, nullptr},
    {"call far m", T, 22, 0, nullptr},
    {"ret", T, 10, 0, nullptr},
    {"ret i", T, 10, 0, nullptr},
    {"retf", T, 18, 0, nullptr},
    {"retf i", T, 18, 0, nullptr},
    {"jcc rel", C, 7, 3, nullptr},
    {"jcxz rel", C, 9, 5, nullptr},
    {"loop rel", C, 11, NO_FIGURE, LOOP_NOTE},
    {"loope rel", C, 11, NO_FIGURE, LOOP_NOTE},
    {"loopne rel", C, 11, NO_FIGURE, LOOP_NOTE},
    {"setcc r", F, 4, 0, nullptr},
    {"setcc m", F, 5, 0, nullptr},
    {"int i", F, 37, 0, nullptr},
    {"int3", F, 33, 0, nullptr},
    {"into", F, 3, 0, INTO_NOTE},
    {"iret", F, 22, 0, nullptr},

    // Bit instructions.
    {"bt r,r", F, 3, 0, nullptr},
    {"bt m,r", F, 12, 0, nullptr},
    {"bt r,i", F, 3, 0, nullptr},
    {"bt m,i", F, 6, 0, nullptr},
    {"bts r,r", F, 6, 0, nullptr},
    {"bts m,r", F, 13, 0, nullptr},
    {"bts r,i", F, 6, 0, nullptr},
    {"bts m,i", F, 8, 0, nullptr},
    {"btr r,r", F, 6, 0, nullptr},
    {"btr m,r", F, 13, 0, nullptr},
    {"btr r,i", F, 6, 0, nullptr},
    {"btr m,i", F, 8, 0, nullptr},
    {"btc r,r", F, 6, 0, nullptr},
    {"btc m,r", F, 13, 0, nullptr},
    {"btc r,i", F, 6, 0, nullptr},
    {"btc m,i", F, 8, 0, nullptr},
    // 10 + 3n, one figure for both operand kinds.
    {"bsf r,r", B, 10, 3, BSF_NOTE},
    {"bsf r,m", B, 10, 3, BSF_NOTE},
    {"bsr r,r", B, 10, 3, BSF_NOTE},
    {"bsr r,m", B, 10, 3, BSF_NOTE},

    // String instructions, n the elements processed (for REPE/REPNE CMPS
    // and SCAS, the comparisons made). LODS has no REP figure.
    {"movs", F, 7, 0, nullptr},
    {"rep movs", R, 5, 4, nullptr},
    {"stos", F, 4, 0, nullptr},
    {"rep stos", R, 5, 5, nullptr},
    {"lods", F, 5, 0, nullptr},
    {"cmps", F, 10, 0, nullptr},
    {"rep cmps", R, 5, 9, nullptr},
    {"scas", F, 7, 0, nullptr},
    {"rep scas", R, 5, 8, nullptr},
};

}  // namespace

const ClockEntry* findClockEntry(const std::string& form) {
    static const std::unordered_map<std::string, const ClockEntry*> index = [] {
        std::unordered_map<std::string, const ClockEntry*> built;
        for (const ClockEntry& entry : TABLE) built.emplace(entry.form, &entry);
        return built;
    }();
    const auto found = index.find(form);
    return found == index.end() ? nullptr : found->second;
}

int earlyOutClocks(uint64_t magnitude) {
    if (magnitude == 0) return 9;
    // ceil(log2 |m|): the bit length of |m| - 1.
    int ceilLog2 = 0;
    for (uint64_t rest = magnitude - 1; rest != 0; rest >>= 1) ++ceilLog2;
    return (ceilLog2 < 3 ? 3 : ceilLog2) + 6;
}
