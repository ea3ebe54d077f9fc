// The synthesis tables: the matrixing coefficients of the twelve decoded
// subbands, written by tools/gentables, and the synthesis window, copied once
// from ISO/IEC 11172-3 Table B.3.
#include "synth/synth.h"

// Row i, column k: cos((16 + i)(2k + 1)pi/64) x 2^24, rounded to nearest.
const Fix24 SYNTH_MATRIX[SYNTH_MATRIX_ROWS * SUBBAND_LIMIT] = {
#include "synth/synth_matrix.dat"
};

const Fix24 SYNTH_WINDOW[512] = {
#include "synth/synth_window.dat"
};
