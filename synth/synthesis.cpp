#include "synth/synth.h"

// Filled in with the synthesis.
void resetSynthesis(SynthesisState& state) { state.resetPending = true; }
RunResult synthesizeGranule(SynthesisState&, const Fix24[SUBBAND_LIMIT][3], PcmBuffer&) { return RUN_OK; }
