// The window of a row for the 386 kernels (synthesis_i386.cpp, whose
// comments state why it is exact): the 32 PCM samples of the newest row, each
// the sum of 16 products of a ring value and a window coefficient divided by
// 256, each product shifted right by 16 as fixMul rounds it, the sum turned
// into a sample as pcmFromAccumulator does.
//
// Two entry points differ only in which factor IMUL takes as its multiplier,
// which sets how soon the 386 ends it: the coefficient, or the ring value
// where every value the window reads is short. The first, which loud rows
// take, makes four samples a pass, the other two. The same source assembles as
// 32-bit code and as the DOS program's 16-bit code, where its instructions
// take their 66h and 67h prefixes.
//
// void windowByCoefficientI386(const Fix24* newest, const Fix24* window,
//                              int16_t* pcm)
// void windowByRingI386(same)
//   newest  the newest row's first value in a ring that runs on, without
//           wrapping, to the last value any tap reads
//   window  the 512 coefficients divided by 256, tap t of sample j at 32t + j
//   pcm     the 32 samples

#include "simd/i386_addressing.h"

    .text
    .globl  windowByCoefficientI386
    .type   windowByCoefficientI386, @function
    .globl  windowByRingI386
    .type   windowByRingI386, @function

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
    .if \t == 0
    movl    %eax, %ebx
    .else
    addl    %eax, %ebx
    .endif
    .endm

// One sample: floor(sum / 512), or where the sum lies outside
// [-2^24, 2^24), -32768 or 32767 by its sign, at clamp.
    .macro  sample_at sample, by_ring, clamp, stored
    .irp t, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    tap     \t, \sample, \by_ring
    .endr
    leal    0x1000000(%ebx), %eax
    cmpl    $0x2000000, %eax
    jae     \clamp
    sarl    $9, %ebx
\stored:
    movw    %bx, 2 * \sample(P(bp))
    .endm

    .macro  clamped stored
    sarl    $31, %ebx
    xorl    $0x7fff, %ebx
    jmp     \stored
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
    clamped .L\name\()Stored\j
    .endif
    .endr
    .endm

windowByCoefficientI386:
    window_row 0, ByCoefficient, 4
    .size   windowByCoefficientI386, . - windowByCoefficientI386

windowByRingI386:
    window_row 1, ByRing, 2
    .size   windowByRingI386, . - windowByRingI386

    .section .note.GNU-stack, "", @progbits
