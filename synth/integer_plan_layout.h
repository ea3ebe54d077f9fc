// The numbers of the integer plan (synth/integer_plan.h) that its inner
// loops share with it: written once for the C++ of the plan and of its loops
// and for the 386 set's assembly of them (synth/matrix_i386.S,
// synth/window_i386.S), which all include this. Only #define, which the
// assembler's preprocessor reads as C++ does; the C++ builds its records from
// these numbers, or checks against them the ones it shares with the rest of
// the program.
#pragma once

// A granule's samples (GranuleSamples, samples[k][r]): a row's sample of
// subband k + 1 lies this many bytes after subband k's.
#define PLAN_SAMPLE_BYTES 12

// The matrix rows with products of their own, 0 to 15 and 33 to 47: own row
// r is row r for r < 16 and row 17 + r from r = 16 on, and its value lies at
// that place among the row's 64 values. The other rows follow from these.
// ((r + 16) / 32 is 0 for r < 16 and 1 from 16 to 47, without a comparison,
// to which the assembler gives the value -1 for true.)
#define PLAN_OWN_ROWS 31
#define PLAN_OWN_ROW_PLACE(r) ((r) + 17 * (((r) + 16) / 32))
// The columns: subband k's coefficients of the own rows, own row r at r, and
// subband k + 1's right after them.
#define PLAN_COLUMN_BYTES (4 * PLAN_OWN_ROWS)

// The sample bits that make a product with a fraction with every
// coefficient of rows 0 to 15 where one of them is set (the matrix's
// coefficients there have at most 6 trailing zero bits).
#define PLAN_FRACTION_BITS 0x3ffff

// What the matrix's inner loop tells of a row's samples (MatrixCounts): the
// byte offsets of its two words.
#define PLAN_COUNTS_MULTIPLIED 0
#define PLAN_COUNTS_UNSURE 4

// The window's coefficients are taken divided by 2^PLAN_WINDOW_SHIFT (each is
// a multiple of it), so fixMul's bits of a product are its bits from
// PLAN_PRODUCT_SHIFT on.
#define PLAN_WINDOW_SHIFT 8
#define PLAN_PRODUCT_SHIFT (24 - PLAN_WINDOW_SHIFT)

// A row of the ring: 64 values of 4 bytes.
#define PLAN_ROW_VALUES 64
#define PLAN_ROW_BYTES (4 * PLAN_ROW_VALUES)
// Tap t of the window's sample j, in values from the newest row's first
// value: the row of age t, its first half for even t and its second for odd
// t; and in coefficients from the window's first.
#define PLAN_TAP_VALUE(t, j) (32 * (t) + 64 * (((t) + 1) / 2) + (j))
#define PLAN_TAP_COEFFICIENT(t, j) (32 * (t) + (j))

// A windowed sum makes the sample sum >> PLAN_SAMPLE_SHIFT (floor(sum / 512))
// where it lies in [-PLAN_SUM_LIMIT, PLAN_SUM_LIMIT), else -32768 or 32767 by
// its sign.
#define PLAN_SAMPLE_SHIFT 9
#define PLAN_SUM_LIMIT 0x1000000
