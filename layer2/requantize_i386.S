// The requantization and scaling of a granule for the 386 set: for each
// subband with samples (C other than 0), each of its three samples is
// fixMul(fixMul(s, C), F) with s = (code << shift) + offset, each product one
// IMUL whose multiplier is s, then F, and its kept bits taken by SHRD.
// layer2/requantize_i386.h states why it is exact; its requantizePartsI386Cpp
// is this routine in C++, step for step. The numbers shared with the C++ are
// simd/i386_layout.h's. The same source assembles as 32-bit code and as the
// DOS program's 16-bit code, where its addresses through %si, %di and %bp
// are 16-bit ones (simd/i386_addressing.h).
//
// void requantizePartsI386(const uint16_t* codes, const SampleSteps* steps,
//                          Fix24* samples);
// In:
//   codes    the granule's I386_GRANULE_VALUES codes, subband k's three
//            from 3k on
//   steps    its SampleSteps: shift, offset, c and factor, as many words
//            each, at I386_STEPS_SHIFT, I386_STEPS_OFFSET, I386_STEPS_C and
//            I386_STEPS_FACTOR
// Out:
//   samples  the granule's samples, subband k's three from 3k on; those of
//            a subband whose first c is 0 are left as they were
//   %ebx, %esi, %edi, %ebp kept (cdecl); %eax, %ecx, %edx not.
//
// Registers:
//   %esi        the subband's first code: moved on by 6 bytes a subband
//   %ebp        the subband's first steps (its shift; the other arrays at
//               fixed distances): moved on by 12 bytes a subband
//   %edi        the subband's first sample: moved on by 12 bytes a subband
//   %ebx        the subband's C, the multiplicand of the first product of
//               each of its samples
//   %cl         a sample's shift, which SHL takes modulo 32; then %ecx its s,
//               the first product's multiplier
//   %edx:%eax   each product, then %eax its kept bits: the first product's
//               the multiplicand of the second, whose multiplier is F in
//               memory
// Locals: one word at the top of the stack, END: codes +
//   2 I386_GRANULE_VALUES, where the subbands end.
//
// 16-bit code: ADDP moves %si, %di and %bp by addw. The codes, steps and
// samples lie in the program's one 64 KiB segment, so no addw carries out
// of bit 15: the upper half of %esi stays as it was passed, and the compare
// of the whole %esi with END, made from %esi by a 32-bit LEA, is the compare
// of the 16-bit addresses. %bp addresses in SS, which is the program's
// segment as DS is.

#include "simd/i386_addressing.h"
#include "simd/i386_layout.h"

// The frame: four registers saved and the word past the last code.
    .set    END, 0
    .set    CODES, 4 + 20
    .set    STEPS, 4 + 24
    .set    SAMPLES, 4 + 28

    .text
    .globl  requantizePartsI386
    .type   requantizePartsI386, @function

// Sample j of the subband at %si's, %bp's and %di's: %ebx the subband's C.
    .macro  sample j
    movzwl  2 * \j(P(si)), %eax
    movb    I386_STEPS_SHIFT + 4 * \j(P(bp)), %cl
    shll    %cl, %eax
    addl    I386_STEPS_OFFSET + 4 * \j(P(bp)), %eax
    movl    %eax, %ecx
    movl    %ebx, %eax
    imull   %ecx
    shrdl   $24, %edx, %eax
    imull   I386_STEPS_FACTOR + 4 * \j(P(bp))
    shrdl   $24, %edx, %eax
    movl    %eax, 4 * \j(P(di))
    .endm

requantizePartsI386:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    subl    $4, %esp
    movl    CODES(%esp), %esi
    movl    STEPS(%esp), %ebp
    movl    SAMPLES(%esp), %edi
    leal    2 * I386_GRANULE_VALUES(%esi), %eax
    movl    %eax, END(%esp)
.Lsubband:
    movl    I386_STEPS_C(P(bp)), %ebx
    testl   %ebx, %ebx
    jz      .Lnext
    sample  0
    sample  1
    sample  2
.Lnext:
    ADDP($6, si)
    ADDP($12, bp)
    ADDP($12, di)
    cmpl    END(%esp), %esi
    jb      .Lsubband
    addl    $4, %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl
    .size   requantizePartsI386, . - requantizePartsI386

    .section .note.GNU-stack, "", @progbits
