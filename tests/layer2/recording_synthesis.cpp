/*
 * Answers each synthesis call by appending the samples and the reader's current position to the
 * shared synthesisRecord, which keeps growing until a test clears it; the PCM buffer is left
 * untouched.
 */
#include "tests/layer2/recording_synthesis.h"

#include "tests/support/test_host.h"

SynthesisRecord synthesisRecord;

RunResult synthesizeGranule(SynthesisState&, const Fix24 samples[SUBBAND_LIMIT][3], PcmBuffer&) {
    // Zeroed first, so position and read count stay 0 when the record's pointers are null.
    RecordedGranule granule{};
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb)
        for (unsigned j = 0; j < 3; ++j) granule.samples[sb][j] = samples[sb][j];
    if (synthesisRecord.reader) {
        granule.bytePos = synthesisRecord.reader->bytePos;
        granule.bitPos = synthesisRecord.reader->bitPos;
        granule.state = synthesisRecord.reader->state;
        granule.limit = synthesisRecord.reader->limit;
    }
    if (synthesisRecord.inputHost)
        granule.inputReads = synthesisRecord.inputHost->count(HostCall::ReadFile);
    synthesisRecord.granules.push_back(granule);
    // Compared after the push, so the failing granule is recorded too, and a failingCall of 0
    // never matches.
    return synthesisRecord.granules.size() == synthesisRecord.failingCall ? RUN_WRITE_FAILED
                                                                          : RUN_OK;
}
