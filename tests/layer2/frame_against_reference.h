// A frame decoded two ways and held against itself step by step: by the
// decoder, as the decode run calls it (decodeSideInformation, then
// decodeGranule for granules 0 to 11) with one kernel set's requantization,
// and by the reference steps of reference_frame.h. After the side
// information and after every granule both must have given the same result,
// left the reader in the same place and state, read the input as often, and
// hold the same frame record; where asked, the granules synthesized (the
// decoder's with the set's synthesis kernels, the reference's with the
// portable ones) must give the same PCM.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "synth/synth.h"
#include "tests/layer2/frame_input.h"
#include "tests/layer2/reference_frame.h"
#include "tests/support/kernel_sets.h"

// What one decoding of a frame left after one of its steps: step 0 is the
// side information, step g + 1 granule g.
struct StepRecord {
    RunResult result;
    FrameData frame;
    uint16_t bytePos;
    uint8_t bitPos;
    uint16_t limit;
    ReadStatus state;
    unsigned inputReads;                       // readFile calls of the input host so far
    std::array<int16_t, GRANULE_SAMPLES> pcm;  // the granule synthesized, where asked
};

// A synthesis wired to a set of kernels and reset, as the decode run starts one.
inline std::unique_ptr<SynthesisState> startedSynthesis(SynthesizeGranule synthesize) {
    auto synthesis = std::make_unique<SynthesisState>();  // value-initialized: all zeros
    openSynthesis(*synthesis, synthesize);
    resetSynthesis(*synthesis);
    return synthesis;
}

// One frame, step(s) making step s, recorded after each step up to the first
// that fails; each granule synthesized when a synthesis is given.
template <class Step>
std::vector<StepRecord> recordFrame(FrameInput& in, SynthesisState* synthesis, Step step) {
    std::vector<StepRecord> records;
    for (unsigned s = 0; s <= GRANULES_PER_FRAME; ++s) {
        StepRecord record{};
        record.result = step(s);
        record.frame = in.frame;
        record.bytePos = in.reader.bytePos;
        record.bitPos = in.reader.bitPos;
        record.limit = in.reader.limit;
        record.state = in.reader.state;
        record.inputReads = in.host.count(HostCall::ReadFile);
        if (s > 0 && record.result == RUN_OK && synthesis)
            synthesizeGranule(*synthesis, in.frame.samples, record.pcm.data());
        records.push_back(record);
        if (record.result != RUN_OK) break;
    }
    return records;
}

// The decoder, with the kernel the frame record was opened with.
inline std::vector<StepRecord> decodeByDecoder(FrameInput& in,
                                               SynthesisState* synthesis = nullptr) {
    return recordFrame(in, synthesis, [&](unsigned s) {
        return s == 0 ? decodeSideInformation(in.reader, in.frame)
                      : decodeGranule(in.reader, in.frame, s - 1);
    });
}

// The reference steps, for the subbands the frame record was opened for.
inline std::vector<StepRecord> decodeByReference(FrameInput& in,
                                                 SynthesisState* synthesis = nullptr) {
    return recordFrame(in, synthesis, [&](unsigned s) {
        return s == 0 ? reference::decodeSideInformationBySteps(in.reader, in.frame, in.subbands)
                      : reference::decodeGranuleBySteps(in.reader, in.frame, s - 1);
    });
}

// The same steps with the same results; after each, the same reader and
// input reads; after each that succeeded, the same side information, and
// after each granule the same codes, samples and PCM. What a failed step
// leaves in the record is not compared: the frame is over.
inline void expectSameSteps(const std::vector<StepRecord>& decoder,
                            const std::vector<StepRecord>& reference, bool synthesized = false) {
    ASSERT_EQ(decoder.size(), reference.size()) << "steps made";
    for (size_t s = 0; s < reference.size(); ++s) {
        SCOPED_TRACE(s == 0 ? std::string("side information") : "granule " + std::to_string(s - 1));
        const StepRecord& a = decoder[s];
        const StepRecord& b = reference[s];
        ASSERT_EQ(a.result, b.result);
        ASSERT_EQ(a.inputReads, b.inputReads);
        ASSERT_EQ(a.state, b.state);
        ASSERT_EQ(a.limit, b.limit);
        ASSERT_EQ(a.bytePos, b.bytePos);
        ASSERT_EQ(a.bitPos, b.bitPos);
        if (b.result != RUN_OK) continue;
        const FrameData& x = a.frame;
        const FrameData& y = b.frame;
        ASSERT_EQ(std::memcmp(x.allocation, y.allocation, sizeof x.allocation), 0);
        ASSERT_EQ(std::memcmp(x.scfsi, y.scfsi, sizeof x.scfsi), 0);
        ASSERT_EQ(std::memcmp(x.scaleIndex, y.scaleIndex, sizeof x.scaleIndex), 0);
        if (s == 0) continue;
        ASSERT_EQ(std::memcmp(x.codes, y.codes, sizeof x.codes), 0);
        ASSERT_EQ(std::memcmp(x.samples, y.samples, sizeof x.samples), 0);
        if (synthesized) {
            ASSERT_TRUE(a.pcm == b.pcm) << "PCM";
        }
    }
}

// How a body is served and decoded for expectFrameAsReference.
struct FrameConditions {
    uint8_t subbands = SUBBAND_LIMIT;
    uint16_t readLimit = INPUT_CHUNK_SIZE;  // most bytes one read of the input delivers
    unsigned failingRead = 0;               // this readFile call (from 1) fails; 0: none
    bool synthesize = false;
};

// The frame of a body after the first header, decoded both ways over inputs
// of their own, the decoder with the given kernel set.
inline void expectFrameAsReference(const std::vector<uint8_t>& body, const KernelSet& kernels,
                                   const FrameConditions& conditions = {}) {
    FrameInput decoderInput(body, conditions.readLimit);
    FrameInput referenceInput(body, conditions.readLimit);
    decoderInput.open(conditions.subbands, kernels.requantizeGranule);
    referenceInput.open(conditions.subbands, requantizeGranulePortable);
    if (conditions.failingRead) {
        decoderInput.host.failCall(HostCall::ReadFile, conditions.failingRead);
        referenceInput.host.failCall(HostCall::ReadFile, conditions.failingRead);
    }
    std::unique_ptr<SynthesisState> decoderSynthesis, referenceSynthesis;
    if (conditions.synthesize) {
        decoderSynthesis = startedSynthesis(kernels.synthesizeGranule);
        referenceSynthesis = startedSynthesis(synthesizeGranulePortable);
    }
    expectSameSteps(decodeByDecoder(decoderInput, decoderSynthesis.get()),
                    decodeByReference(referenceInput, referenceSynthesis.get()),
                    conditions.synthesize);
}
