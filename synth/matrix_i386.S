// The products of a matrix row for the 386 kernels (synthesis_i386.cpp,
// whose comments state why the row is exact): each subband's sample times the
// 31 coefficients of the rows that have products of their own, each product
// rounded as fixMul rounds it and added to that row's value.
//
// The subbands go two at a time, 0 and 1, 2 and 3, and so on. Where both
// have a sample other than 0, both samples are held in registers as the
// multipliers and the two products of a row are added in a register before
// one addition to memory: about 18.5 clocks a product and the sample's
// significant bits (IMUL's early end), against 20 and those bits where a
// subband goes alone. A subband whose sample is 0 is left out. The same
// source assembles as 32-bit code and as the DOS program's 16-bit code,
// where its 32-bit instructions take 66h prefixes and its addresses are
// 16-bit ones (simd/i386_addressing.h).
//
// void matrixProductsI386(const Fix24* samples, const Fix24* columns,
//                         uint32_t* values, MatrixCounts* counts)
//   samples  the row's sample of subband 0; subband k's is 12k bytes on
//   columns  subband 0's 31 coefficients, own row r at r; subband k's are
//            124k bytes on
//   values   the row's 64 values: own row r < 16 at values[r], own row
//            r >= 16 (row 17 + r) at values[17 + r]; the sums of the
//            products are written there
//   counts   {multiplied, unsure}: the subbands with a sample other than 0,
//            and 1 where one of those samples has none of the bits
//            FRACTION_BITS below, else 0

    .set    SAMPLE_BYTES, 12
    .set    COLUMN_BYTES, 124
    .set    FRACTION_BITS, 0x3ffff

// The frame: four registers saved, and two words of locals below them.
    .set    MULTIPLIED, 0
    .set    UNSURE, 4
    .set    LOCALS, 8
    .set    SAMPLES, LOCALS + 20
    .set    COLUMNS, LOCALS + 24
    .set    VALUES, LOCALS + 28
    .set    COUNTS, LOCALS + 32
// The locals as the subroutines below see them, under their return address.
    .set    CALLED, 4

#include "simd/i386_addressing.h"

    .text
    .globl  matrixProductsI386
    .type   matrixProductsI386, @function

    .macro  places r
    .set    FIRST, 4 * \r
    .set    SECOND, COLUMN_BYTES + 4 * \r
    .if \r < 16
    .set    PLACE, 4 * \r
    .else
    .set    PLACE, 4 * (17 + \r)
    .endif
    .endm

// Own row r of two subbands: %ebp their columns, %ecx and %edi their samples,
// %esi the values, added to (pair_row) or written (first_pair_row).
    .macro  pair_row r, op=addl
    places  \r
    movl    FIRST(P(bp)), %eax
    imull   %ecx
    shrdl   $24, %edx, %eax
    movl    %eax, %ebx
    movl    SECOND(P(bp)), %eax
    imull   %edi
    shrdl   $24, %edx, %eax
    addl    %ebx, %eax
    \op    %eax, PLACE(P(si))
    .endm

    .macro  first_pair_row r
    pair_row \r, movl
    .endm

// Own row r's value 0, from %eax.
    .macro  zero_row r
    places  \r
    movl    %eax, PLACE(P(si))
    .endm

// Own row r of one subband: %ebp its column, %ecx its sample.
    .macro  single_row r
    places  \r
    movl    FIRST(P(bp)), %eax
    imull   %ecx
    shrdl   $24, %edx, %eax
    addl    %eax, PLACE(P(si))
    .endm

    .macro  own_rows body
    .irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30
    \body   \r
    .endr
    .endm

// Two subbands, 2p and 2p + 1: %ecx and %edi their samples, or on to the
// next two where both are 0; %ebx the samples, %ebp the columns. Until the
// first of them with a sample other than 0, the values are written rather
// than added to: the units before, each going on to the units after once it
// has multiplied.
    .macro  two_subbands p, multiply, before
    movl    2 * \p * SAMPLE_BYTES(P(bx)), %ecx
    movl    (2 * \p + 1) * SAMPLE_BYTES(P(bx)), %edi
    movl    %ecx, %eax
    orl     %edi, %eax
    jz      1f
    calll   \multiply
    .if \before
    ADDP($2 * COLUMN_BYTES, bp)
    jmp     .Lafter\p
    .endif
1:
    ADDP($2 * COLUMN_BYTES, bp)
    .endm

matrixProductsI386:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    subl    $LOCALS, %esp
    xorl    %eax, %eax
    movl    %eax, MULTIPLIED(%esp)
    movl    %eax, UNSURE(%esp)
    movl    SAMPLES(%esp), %ebx
    movl    COLUMNS(%esp), %ebp
    movl    VALUES(%esp), %esi
    .irp p, 0,1,2,3,4,5
    two_subbands \p, .LmultiplyFirst, 1
    .endr
    // Every sample is 0.
    xorl    %eax, %eax
    own_rows zero_row
    jmp     .Ldone
.Lafter0:
    .irp p, 1,2,3,4,5
    two_subbands \p, .Lmultiply, 0
.Lafter\p:
    .endr
.Ldone:
    movl    COUNTS(%esp), %eax
    movl    MULTIPLIED(%esp), %ecx
    movl    %ecx, (%eax)
    movl    UNSURE(%esp), %ecx
    movl    %ecx, 4(%eax)
    addl    $LOCALS, %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl

// The same for the first two subbands with a sample other than 0: both
// subbands' products written where both have one, else the values cleared
// first.
.LmultiplyFirst:
    testl   %ecx, %ecx
    jz      .LclearFirst
    testl   %edi, %edi
    jz      .LclearFirst
    testl   $FRACTION_BITS, %ecx
    jz      .LfirstOfFirstUnsure
.LfirstOfFirstSure:
    testl   $FRACTION_BITS, %edi
    jz      .LsecondOfFirstUnsure
.LsecondOfFirstSure:
    addl    $2, CALLED + MULTIPLIED(%esp)
    pushl   %ebx
    own_rows first_pair_row
    popl    %ebx
    retl
.LclearFirst:
    xorl    %eax, %eax
    own_rows zero_row

// The products of two subbands of which one at least has a sample other
// than 0: %ecx and %edi their samples, %ebp their columns. Keeps %ebx, %ebp
// and %esi.
.Lmultiply:
    testl   %ecx, %ecx
    jz      .LsecondAlone
    testl   $FRACTION_BITS, %ecx
    jz      .LfirstUnsure
.LfirstSure:
    testl   %edi, %edi
    jz      .Lalone
    testl   $FRACTION_BITS, %edi
    jz      .LsecondUnsure
.LsecondSure:
    addl    $2, CALLED + MULTIPLIED(%esp)
    pushl   %ebx
    own_rows pair_row
    popl    %ebx
    retl

.LsecondAlone:
    testl   $FRACTION_BITS, %edi
    jz      .LsecondAloneUnsure
.LsecondAloneSure:
    incl    CALLED + MULTIPLIED(%esp)
    movl    %edi, %ecx
    pushl   %ebp
    ADDP($COLUMN_BYTES, bp)
    calll   .LaloneRows
    popl    %ebp
    retl

.Lalone:
    incl    CALLED + MULTIPLIED(%esp)
.LaloneRows:
    own_rows single_row
    retl

// Rare: a sample without any of FRACTION_BITS.
    .macro  unsure_then back
    movl    $1, CALLED + UNSURE(%esp)
    jmp     \back
    .endm
.LfirstUnsure:
    unsure_then .LfirstSure
.LsecondUnsure:
    unsure_then .LsecondSure
.LsecondAloneUnsure:
    unsure_then .LsecondAloneSure
.LfirstOfFirstUnsure:
    unsure_then .LfirstOfFirstSure
.LsecondOfFirstUnsure:
    unsure_then .LsecondOfFirstSure

    .size   matrixProductsI386, . - matrixProductsI386

    .section .note.GNU-stack, "", @progbits
