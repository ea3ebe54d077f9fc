// A stand-in for synthesizeGranule that records every granule it is handed,
// where the reader stood at the call, and fails on cue.
#pragma once

#include <vector>

#include "input/input.h"
#include "synth/synth.h"

struct RecordedGranule {
    Fix24 samples[SUBBAND_LIMIT][3];
    uint16_t bytePos;
    uint8_t bitPos;
    ReadStatus state;
    uint16_t limit;
    unsigned inputReads;  // readFile calls of the input host so far
};

class TestHost;

struct SynthesisRecord {
    std::vector<RecordedGranule> granules;
    const BitReader* reader = nullptr;     // whose position each call records
    const TestHost* inputHost = nullptr;   // whose readFile calls each call counts
    size_t failingCall = 0;                // this call (from 1) returns RUN_WRITE_FAILED; 0: none
};

extern SynthesisRecord synthesisRecord;
