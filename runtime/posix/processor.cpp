// The processor class from the flags register, as on a PC: an 8086 keeps
// flags bits 12 to 15 set, a 286 in real mode keeps them clear, a 386 cannot
// change the alignment-check flag (bit 18), a 486 or later can.
#include "runtime/posix/posix_host.h"

#if defined(__x86_64__) || defined(__i386__)

#if defined(__x86_64__)
#define PUSHF "pushfq\n\t"
#define POPF "popfq\n\t"
#define PUSH "pushq %[work]\n\t"
#define POP "popq %[work]\n\t"
// Steps past the red zone below the stack pointer, which compiled code may
// be using, and aligns the stack for the pushes and pops with AC set.
#define ENTER "movq %%rsp, %[saved]\n\tsubq $128, %%rsp\n\tandq $-16, %%rsp\n\t"
#define LEAVE "movq %[saved], %%rsp\n\t"
typedef unsigned long FlagsWord;
#else
#define PUSHF "pushfl\n\t"
#define POPF "popfl\n\t"
#define PUSH "pushl %[work]\n\t"
#define POP "popl %[work]\n\t"
#define ENTER "movl %%esp, %[saved]\n\tandl $-16, %%esp\n\t"
#define LEAVE "movl %[saved], %%esp\n\t"
typedef unsigned int FlagsWord;
#endif

namespace {

// Writes value into the flags register and returns what reads back; the
// original flags are restored before anything else runs.
FlagsWord flagsRoundTrip(FlagsWord value) {
    FlagsWord work = value;
    FlagsWord saved;
    // clang-format off
    __asm__ volatile(ENTER PUSHF   // keep the original flags
                     PUSH POPF     // write the value
                     PUSHF POP     // read it back
                     POPF          // restore the original flags
                     LEAVE
                     : [work] "+r"(work), [saved] "=&r"(saved)
                     :
                     : "memory", "cc");
    // clang-format on
    return work;
}

FlagsWord currentFlags() {
    FlagsWord work = 0;
    FlagsWord saved;
    __asm__ volatile(ENTER PUSHF POP LEAVE : [work] "+r"(work), [saved] "=&r"(saved) : : "memory");
    return work;
}

}  // namespace

uint8_t detectProcessorClass() {
    const FlagsWord original = currentFlags();
    const FlagsWord top = 0xF000;
    if ((flagsRoundTrip(original & ~top) & top) == top) return 0;
    if ((flagsRoundTrip((original & ~FlagsWord{0xFFFF}) | top) & top) == 0) return 1;
    const FlagsWord alignmentCheck = FlagsWord{1} << 18;
    const FlagsWord toggled = flagsRoundTrip(original ^ alignmentCheck);
    return ((toggled ^ original) & alignmentCheck) == 0 ? 2 : 3;
}

#else

uint8_t detectProcessorClass() { return 3; }

#endif
