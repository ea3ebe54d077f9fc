/*
 * Stand-alone bodies for the wave output calls: each leaves its PcmBuffer untouched and reports
 * RUN_OK, so no sample is kept.
 */
#include "synth/synth.h"

// Filled in with the wave file.
RunResult writeWavHeader(PcmBuffer&, uint32_t) { return RUN_OK; }
RunResult appendSample(PcmBuffer&, int16_t) { return RUN_OK; }
RunResult flushPcmBuffer(PcmBuffer&) { return RUN_OK; }
RunResult flushPcmRemainder(PcmBuffer&) { return RUN_OK; }
RunResult finishWavFile(PcmBuffer&) { return RUN_OK; }
