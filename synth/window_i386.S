// The window of a row for the 386 set: the 32 PCM samples of the newest row,
// each the sum of 16 products of a ring value and a window coefficient
// divided by 2^PLAN_WINDOW_SHIFT, each product's bits taken from
// PLAN_PRODUCT_SHIFT on as fixMul rounds it, the sum made a sample as
// pcmFromAccumulator does. synth/integer_plan.h plans the windows and
// states why they are exact; synth/synthesis_i386.h's
// windowByCoefficientI386Cpp, windowByRingI386Cpp and windowPairI386Cpp are
// these routines in C++, step for step. The numbers shared with the C++ are
// synth/integer_plan_layout.h's. The
// same source assembles as 32-bit code and as the DOS program's 16-bit code,
// where its 32-bit instructions take 66h prefixes and its addresses through
// %si, %di, %bp and %bx are 16-bit ones (simd/i386_addressing.h).
//
// void windowByCoefficientI386(const Fix24* newest, const Fix24* window,
//                              int16_t* pcm);
// void windowByRingI386(const Fix24* newest, const Fix24* window,
//                       int16_t* pcm);
// In:
//   newest  the newest row's first value, in a ring that runs on without
//           wrapping to the last value any tap reads, PLAN_TAP_VALUE(15, 31)
//   window  the 512 coefficients divided by 2^PLAN_WINDOW_SHIFT, tap t of
//           sample j at PLAN_TAP_COEFFICIENT(t, j)
//   pcm     the row's 32 samples
// Out:
//   pcm[j]  the sample of sum over t of the product of tap t's value and
//           coefficient: floor(sum / 512), clamped to 16 bits
//   %ebx, %esi, %edi, %ebp kept (cdecl); %eax, %ecx, %edx not.
// The two differ only in which factor IMUL takes as its multiplier, whose
// significant bits set how soon the 386 ends it: the coefficient, or the
// ring value, which the plan takes where every value the window reads is
// short. The product is the same. The first, which loud rows take, makes
// four samples a pass, the other two (window_row).
// Registers (window_row):
//   %esi        newest + j, for the pass's first sample j: moved on by
//               4 per bytes a pass, every tap a fixed distance from it
//   %edi        window + j, the same
//   %ebp        pcm + j: moved on by 2 per bytes a pass
//   %ecx        the passes left
//   %ebx        the sum of the sample in hand, then the sample
//   %edx:%eax   each product, then %eax its kept bits; free in to_sample
//
// void windowPairI386(const Fix24* newest, const Fix24* window, int16_t* pcm);
// In: as above, and the row before the newest, the older row, at newest +
//   PLAN_ROW_VALUES, its ring running on a row further.
// Out: pcm[0] to pcm[31] the older row's samples, pcm[32] to pcm[63] the
//   newest's; registers as above. Each coefficient is loaded into a register
//   once and is the multiplier of both rows' products, a clock less each
//   than from memory. Two samples of both rows a pass.
// Registers:
//   %esi        newest + j, moved on by 8 bytes a pass
//   %edi        window + j, the same; the passes end where it reaches
//               PAIR_END
//   %ecx        the tap's coefficient, then the place of the pass's samples
//               (from PAIR_PCM) for their stores
//   %ebx        the older row's sum, then its sample
//   %ebp        the newer row's sum, then its sample
//   %edx:%eax   each product, then %eax its kept bits; free in to_sample
// Locals: two words at the top of the stack, PAIR_PCM (pcm + j, moved on
//   by 4 bytes a pass) and PAIR_END (window + 32).
//
// Out of line: a sum outside [-PLAN_SUM_LIMIT, PLAN_SUM_LIMIT) goes to its
// clamping block (.L...Clamp...) after the routine's return, which makes the
// sample -32768 or 32767 by the sum's sign and jumps back to where the
// sample is stored (.L...Stored...).
//
// 16-bit code: ADDP moves %si, %di and %bp by addw. The ring, the window and
// the samples lie in the program's one 64 KiB segment, so no addw carries
// out of bit 15: the upper half of each register stays as it was passed,
// and windowPairI386's compare of the whole %edi with PAIR_END, made from
// %edi by a 32-bit LEA, is the compare of the 16-bit addresses. %bp
// addresses in SS, which is the program's segment as DS is. No 16-bit
// address has %sp or %cx in it: the frame's words and windowPairI386's
// stores through %ecx take 32-bit addresses (a 67h prefix each).

#include "simd/i386_addressing.h"
#include "synth/integer_plan_layout.h"

    .text
    .globl  windowByCoefficientI386
    .type   windowByCoefficientI386, @function
    .globl  windowByRingI386
    .type   windowByRingI386, @function
    .globl  windowPairI386
    .type   windowPairI386, @function

// The frame: four registers saved.
    .set    NEWEST, 20
    .set    WINDOW, 24
    .set    PCM, 28

// Tap t of the sample `sample` places after %esi's and %edi's. %ebx the sum.
    .macro  tap t, sample, by_ring
    .set    VALUE, 4 * PLAN_TAP_VALUE(\t, \sample)
    .set    COEFFICIENT, 4 * PLAN_TAP_COEFFICIENT(\t, \sample)
    .if \by_ring
    movl    COEFFICIENT(P(di)), %eax
    imull   VALUE(P(si))
    .else
    movl    VALUE(P(si)), %eax
    imull   COEFFICIENT(P(di))
    .endif
    shrdl   $PLAN_PRODUCT_SHIFT, %edx, %eax
    accumulate \t, %ebx
    .endm

// The product in %eax: the first tap's starts the sum, the others add to it.
    .macro  accumulate t, sum
    .if \t == 0
    movl    %eax, \sum
    .else
    addl    %eax, \sum
    .endif
    .endm

// The sum in \sum made a sample: floor(sum / 512), or where the sum lies
// outside [-PLAN_SUM_LIMIT, PLAN_SUM_LIMIT), at \clamp, -32768 or 32767 by
// its sign (clamped, which goes back to \stored). %eax free.
    .macro  to_sample sum, clamp
    leal    PLAN_SUM_LIMIT(\sum), %eax
    cmpl    $2 * PLAN_SUM_LIMIT, %eax
    jae     \clamp
    sarl    $PLAN_SAMPLE_SHIFT, \sum
    .endm

    .macro  clamped sum, stored
    sarl    $31, \sum
    xorl    $0x7fff, \sum
    jmp     \stored
    .endm

// One sample of the row.
    .macro  sample_at sample, by_ring, clamp, stored
    .irp t, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    tap     \t, \sample, \by_ring
    .endr
    to_sample %ebx, \clamp
\stored:
    movw    %bx, 2 * \sample(P(bp))
    .endm

// The row, `per` samples at a time (2 or 4).
    .macro  window_row by_ring, name, per
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    movl    NEWEST(%esp), %esi
    movl    WINDOW(%esp), %edi
    movl    PCM(%esp), %ebp
    movl    $32 / \per, %ecx
.L\name\()Pass:
    .irp j, 0,1,2,3
    .if \j < \per
    sample_at \j, \by_ring, .L\name\()Clamp\j, .L\name\()Stored\j
    .endif
    .endr
    ADDP($4 * \per, si)
    ADDP($4 * \per, di)
    ADDP($2 * \per, bp)
    decl    %ecx
    jnz     .L\name\()Pass
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl
    .irp j, 0,1,2,3
    .if \j < \per
.L\name\()Clamp\j:
    clamped %ebx, .L\name\()Stored\j
    .endif
    .endr
    .endm

windowByCoefficientI386:
    window_row 0, ByCoefficient, 4
    .size   windowByCoefficientI386, . - windowByCoefficientI386

windowByRingI386:
    window_row 1, ByRing, 2
    .size   windowByRingI386, . - windowByRingI386

// Tap t of sample j of both rows: %ecx the coefficient, %ebx the older
// row's sum, %ebp the newer's.
    .macro  pair_tap t, sample
    .set    VALUE, 4 * PLAN_TAP_VALUE(\t, \sample)
    .set    COEFFICIENT, 4 * PLAN_TAP_COEFFICIENT(\t, \sample)
    movl    COEFFICIENT(P(di)), %ecx
    movl    VALUE + PLAN_ROW_BYTES(P(si)), %eax
    imull   %ecx
    shrdl   $PLAN_PRODUCT_SHIFT, %edx, %eax
    accumulate \t, %ebx
    movl    VALUE(P(si)), %eax
    imull   %ecx
    shrdl   $PLAN_PRODUCT_SHIFT, %edx, %eax
    accumulate \t, %ebp
    .endm

// The frame: four registers saved and two words of locals.
    .set    PAIR_PCM, 0             // the next samples' place
    .set    PAIR_END, 4             // the window's place past the last sample
    .set    PAIR_NEWEST, 8 + 20
    .set    PAIR_WINDOW, 8 + 24
    .set    PAIR_SAMPLES, 8 + 28

windowPairI386:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    subl    $8, %esp
    movl    PAIR_NEWEST(%esp), %esi
    movl    PAIR_WINDOW(%esp), %edi
    movl    PAIR_SAMPLES(%esp), %eax
    movl    %eax, PAIR_PCM(%esp)
    leal    4 * 32(%edi), %eax
    movl    %eax, PAIR_END(%esp)
.LpairPass:
    .irp j, 0,1
    .irp t, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    pair_tap \t, \j
    .endr
    movl    PAIR_PCM(%esp), %ecx
    to_sample %ebx, .LpairClampOlder\j
.LpairStoredOlder\j:
    movw    %bx, 2 * \j(%ecx)
    to_sample %ebp, .LpairClampNewer\j
.LpairStoredNewer\j:
    movw    %bp, 64 + 2 * \j(%ecx)
    .endr
    ADDP($8, si)
    ADDP($8, di)
    addl    $4, PAIR_PCM(%esp)
    cmpl    PAIR_END(%esp), %edi
    jb      .LpairPass
    addl    $8, %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl
    .irp j, 0,1
.LpairClampOlder\j:
    clamped %ebx, .LpairStoredOlder\j
.LpairClampNewer\j:
    clamped %ebp, .LpairStoredNewer\j
    .endr
    .size   windowPairI386, . - windowPairI386

    .section .note.GNU-stack, "", @progbits
