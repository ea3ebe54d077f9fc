// The products of a matrix row for the 386 set. synth/integer_plan.h plans
// the row around this and states why it is exact; synth/synthesis_i386.h's
// matrixProductsI386Cpp is this routine in C++, step for step. The numbers
// shared with the C++ are synth/integer_plan_layout.h's. The same source
// assembles as 32-bit code and as the DOS program's 16-bit code, where its
// 32-bit instructions take 66h prefixes and its addresses are 16-bit ones
// (simd/i386_addressing.h).
//
// void matrixProductsI386(const Fix24* samples, const Fix24* columns,
//                         uint32_t* values, MatrixCounts* counts);
//
// In:
//   samples  the row's sample of subband 0; subband k's PLAN_SAMPLE_BYTES k
//            bytes on
//   columns  subband 0's PLAN_OWN_ROWS coefficients, own row r at r;
//            subband k's PLAN_COLUMN_BYTES k bytes on
//   values   the row's 64 values
//   counts   where the counts go
// Out:
//   values   own row r's sum of the products of its coefficients and the
//            samples, each product rounded as fixMul rounds it, at
//            PLAN_OWN_ROW_PLACE(r); the other 33 values as they were
//   counts   {multiplied, unsure}: how many samples are other than 0; 1
//            where one of those has none of PLAN_FRACTION_BITS set, else 0
//   %ebx, %esi, %edi, %ebp kept (cdecl); %eax, %ecx, %edx not.
//
// The plan. The subbands go two at a time, 0 and 1, 2 and 3, and so on; two
// whose samples are both 0 are passed over. Each other two is one call of a
// local subroutine, which multiplies with both samples held in registers as
// IMUL's multipliers (the early end of IMUL after the multiplier's
// significant bits makes a sample's product the cheaper, the fewer they
// are) and adds both products of an own row in a register before one
// addition to memory; where one sample is 0, its subband is left out and the
// other goes alone. The first two with a sample other than 0 go to
// .LmultiplyFirst, which writes the values rather than adding to them, so
// that nothing clears them first; where one of the two samples is 0 it
// clears them and adds as every later two do (.Lmultiply). Where every
// sample is 0, every own row's value is written 0.
//
// Registers, in the body (from matrixProductsI386 to .Ldone):
//   %ebx        the row's sample of subband 0 (samples), throughout
//   %ebp        the columns of the two subbands in hand: moved on by
//               2 PLAN_COLUMN_BYTES for each two, called or passed over
//   %esi        the values, throughout
//   %ecx, %edi  the two subbands' samples
//   %eax        their OR, which says whether both are 0
// In the subroutines (from .LmultiplyFirst on), called with %ecx, %edi,
// %ebp and %esi as above:
//   %ecx, %edi  the samples, IMUL's multipliers; where the first is 0,
//               .LsecondAlone moves the second into %ecx
//   %ebp        the first subband's column, the second's PLAN_COLUMN_BYTES
//               further; .LsecondAlone moves it there for .LaloneRows and
//               back (saved on the stack)
//   %edx:%eax   each product, then %eax its kept bits
//   %ebx        an own row's first product, where two subbands go together
//               (saved on the stack around the rows, and restored)
//   %esi        the values
// They return with %ebx, %ebp and %esi as they were called.
//
// Locals: two words at the top of the stack, MULTIPLIED and UNSURE. A
// subroutine runs below its return address, so it reaches them CALLED bytes
// further on: CALLED + MULTIPLIED(%esp). In 16-bit code too, calll pushes
// and retl pops a 4-byte return address. .LaloneRows, which .LsecondAlone
// calls with %ebp saved on the stack, touches no local.
//
// Falling through: .LclearFirst, once the values are cleared, falls into
// .Lmultiply, which adds the two subbands' products as for every later two.
// .Lalone, once it has counted its subband, falls into .LaloneRows, the
// rows of the first subband alone.
//
// 16-bit code: ADDP moves %bp by addw. The columns lie in the program's one
// 64 KiB segment, so no addw carries out of bit 15; and %bp addresses in SS,
// which is the program's segment as DS is.

#include "simd/i386_addressing.h"
#include "synth/integer_plan_layout.h"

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

    .text
    .globl  matrixProductsI386
    .type   matrixProductsI386, @function

// Own row r's coefficient of the first subband (FIRST) and of the second
// (SECOND) from %ebp, and its value's place from %esi (PLACE).
    .macro  places r
    .set    FIRST, 4 * \r
    .set    SECOND, PLAN_COLUMN_BYTES + 4 * \r
    .set    PLACE, 4 * PLAN_OWN_ROW_PLACE(\r)
    .endm

// Own row r of two subbands: %ebp their columns, %ecx and %edi their samples,
// %esi the values, added to (pair_row) or written (first_pair_row). %ebx is
// taken for the first product.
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
// next two where both are 0; %ebx the samples, %ebp the columns, moved on
// past the two either way. `before`: the two come before the first with a
// sample other than 0 (multiply is .LmultiplyFirst), and once one of them
// has called it, the run goes on after the same two of the chain that adds
// (.Lafter\p).
    .macro  two_subbands p, multiply, before
    movl    2 * \p * PLAN_SAMPLE_BYTES(P(bx)), %ecx
    movl    (2 * \p + 1) * PLAN_SAMPLE_BYTES(P(bx)), %edi
    movl    %ecx, %eax
    orl     %edi, %eax
    jz      1f
    calll   \multiply
    .if \before
    ADDP($2 * PLAN_COLUMN_BYTES, bp)
    jmp     .Lafter\p
    .endif
1:
    ADDP($2 * PLAN_COLUMN_BYTES, bp)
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
    // The chain that writes: the twos up to the first with a sample other
    // than 0.
    .irp p, 0,1,2,3,4,5
    two_subbands \p, .LmultiplyFirst, 1
    .endr
    // Every sample is 0.
    xorl    %eax, %eax
    own_rows zero_row
    jmp     .Ldone
    // The chain that adds: the twos after it.
.Lafter0:
    .irp p, 1,2,3,4,5
    two_subbands \p, .Lmultiply, 0
.Lafter\p:
    .endr
.Ldone:
    movl    COUNTS(%esp), %eax
    movl    MULTIPLIED(%esp), %ecx
    movl    %ecx, PLAN_COUNTS_MULTIPLIED(%eax)
    movl    UNSURE(%esp), %ecx
    movl    %ecx, PLAN_COUNTS_UNSURE(%eax)
    addl    $LOCALS, %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl

// The first two subbands with a sample other than 0: both subbands' products
// written where both have one, else the values cleared first.
.LmultiplyFirst:
    testl   %ecx, %ecx
    jz      .LclearFirst
    testl   %edi, %edi
    jz      .LclearFirst
    testl   $PLAN_FRACTION_BITS, %ecx
    jz      .LfirstOfFirstUnsure
.LfirstOfFirstSure:
    testl   $PLAN_FRACTION_BITS, %edi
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
    // Falls through: the two subbands added to the cleared values.

// The products of two subbands of which one at least has a sample other
// than 0, added to the values: %ecx and %edi their samples, %ebp their
// columns.
.Lmultiply:
    testl   %ecx, %ecx
    jz      .LsecondAlone
    testl   $PLAN_FRACTION_BITS, %ecx
    jz      .LfirstUnsure
.LfirstSure:
    testl   %edi, %edi
    jz      .Lalone
    testl   $PLAN_FRACTION_BITS, %edi
    jz      .LsecondUnsure
.LsecondSure:
    addl    $2, CALLED + MULTIPLIED(%esp)
    pushl   %ebx
    own_rows pair_row
    popl    %ebx
    retl

.LsecondAlone:
    testl   $PLAN_FRACTION_BITS, %edi
    jz      .LsecondAloneUnsure
.LsecondAloneSure:
    incl    CALLED + MULTIPLIED(%esp)
    movl    %edi, %ecx
    pushl   %ebp
    ADDP($PLAN_COLUMN_BYTES, bp)
    calll   .LaloneRows
    popl    %ebp
    retl

.Lalone:
    incl    CALLED + MULTIPLIED(%esp)
    // Falls through: the first subband's rows.
.LaloneRows:
    own_rows single_row
    retl

// Rare: a sample without any of PLAN_FRACTION_BITS. Each notes it and goes
// back to where it was.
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
