// The requantization and scaling of a granule for the 386 kernels
// (requantize_i386.cpp, whose comments state why it is exact): for each
// subband with samples (C other than 0), each of its three samples is
// fixMul(fixMul(s, C), F) with s = (code << shift) + offset, each product
// one IMUL whose multiplier is s, then F, and its kept bits taken by SHRD. The
// same source assembles as 32-bit code and as the DOS program's 16-bit code,
// where its addresses are 16-bit ones (simd/i386_addressing.h).
//
// void requantizePartsI386(const uint16_t* codes, const SampleSteps* steps,
//                          Fix24* samples)
//   codes    the granule's 36 codes, subband k's three from 3k on
//   steps    its SampleSteps: shift, offset, c and factor, 36 words each
//   samples  the 36 samples; a subband whose c is 0 is left as it is

#include "simd/i386_addressing.h"

    .set    VALUES, 36
    .set    SHIFT, 0
    .set    OFFSET, 4 * VALUES
    .set    C, 8 * VALUES
    .set    FACTOR, 12 * VALUES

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
    movb    SHIFT + 4 * \j(P(bp)), %cl
    shll    %cl, %eax
    addl    OFFSET + 4 * \j(P(bp)), %eax
    movl    %eax, %ecx
    movl    %ebx, %eax
    imull   %ecx
    shrdl   $24, %edx, %eax
    imull   FACTOR + 4 * \j(P(bp))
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
    leal    2 * VALUES(%esi), %eax
    movl    %eax, END(%esp)
.Lsubband:
    movl    C(P(bp)), %ebx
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
