// The window of a row for the 386 kernels (synthesis_i386.cpp, whose
// comments state why it is exact): the 32 PCM samples of the newest row, each
// the sum of 16 products of a ring value and a window coefficient divided by
// 256, each product shifted right by 16 as fixMul rounds it, the sum turned
// into a sample as pcmFromAccumulator does.
//
// Two entry points differ only in which factor IMUL takes as its multiplier,
// which sets how soon the 386 ends it: the coefficient, or the ring value
// where every value the window reads is short. The first, which loud rows
// take, makes four samples a pass, the other two. A third makes the samples
// of two rows, the newest and the one before it, at once: each coefficient
// is loaded into a register once and is the multiplier of both rows'
// products, a clock less each than from memory.
//
// The same source assembles as 32-bit code and as the DOS program's 16-bit
// code, where its 32-bit instructions take 66h prefixes and its addresses
// are 16-bit ones (simd/i386_addressing.h).
//
// void windowByCoefficientI386(const Fix24* newest, const Fix24* window,
//                              int16_t* pcm)
// void windowByRingI386(same)
//   newest  the newest row's first value in a ring that runs on, without
//           wrapping, to the last value any tap reads
//   window  the 512 coefficients divided by 256, tap t of sample j at 32t + j
//   pcm     the 32 samples
// void windowPairI386(const Fix24* newest, const Fix24* window, int16_t* pcm)
//   the same, and the row before the newest at newest + 64, its ring running
//   on a row further; pcm[0] to pcm[31] that row's samples, pcm[32] to
//   pcm[63] the newest's

#include "simd/i386_addressing.h"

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

// Tap t of the sample `sample` places after %esi's and %edi's: the value of
// the row of age t, its first half for even t and its second for odd t.
// %ebx the sum.
    .macro  tap t, sample, by_ring
    .set    VALUE, 4 * (32 * \t + 64 * ((\t + 1) / 2) + \sample)
    .set    COEFFICIENT, 4 * (32 * \t + \sample)
    .if \by_ring
    movl    COEFFICIENT(P(di)), %eax
    imull   VALUE(P(si))
    .else
    movl    VALUE(P(si)), %eax
    imull   COEFFICIENT(P(di))
    .endif
    shrdl   $16, %edx, %eax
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
// outside [-2^24, 2^24), at \clamp, -32768 or 32767 by its sign (clamped,
// which goes back to \stored). %eax free.
    .macro  to_sample sum, clamp
    leal    0x1000000(\sum), %eax
    cmpl    $0x2000000, %eax
    jae     \clamp
    sarl    $9, \sum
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
    .set    ROW_BYTES, 256
    .macro  pair_tap t, sample
    .set    VALUE, 4 * (32 * \t + 64 * ((\t + 1) / 2) + \sample)
    .set    COEFFICIENT, 4 * (32 * \t + \sample)
    movl    COEFFICIENT(P(di)), %ecx
    movl    VALUE + ROW_BYTES(P(si)), %eax
    imull   %ecx
    shrdl   $16, %edx, %eax
    accumulate \t, %ebx
    movl    VALUE(P(si)), %eax
    imull   %ecx
    shrdl   $16, %edx, %eax
    accumulate \t, %ebp
    .endm

// The frame: four registers saved and two words of locals.
    .set    PAIR_PCM, 0             // the next samples' place
    .set    PAIR_END, 4             // the window's place past the last sample
    .set    PAIR_NEWEST, 8 + 20
    .set    PAIR_WINDOW, 8 + 24
    .set    PAIR_SAMPLES, 8 + 28

// Two samples of both rows a pass.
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
