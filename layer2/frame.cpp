#include "layer2/layer2.h"

// Filled in with the frame decoder.
RunResult decodeFrame(BitReader&, FrameData&, uint8_t, SynthesisState&, PcmBuffer&) { return RUN_OK; }
