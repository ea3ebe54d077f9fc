// Every granule of a whole stream as the decode run makes it: the frame
// decoder's scaled subband samples and the synthesis's PCM of them, with one
// kernel set.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "input/input.h"
#include "kernels/kernels.h"
#include "layer2/layer2.h"
#include "synth/synth.h"
#include "tests/support/test_host.h"

struct DecodedGranule {
    Fix24 samples[SUBBAND_LIMIT][3];
    std::array<int16_t, GRANULE_SAMPLES> pcm;
};

struct DecodedStream {
    std::vector<DecodedGranule> granules;
    size_t frames = 0;
};

// A step that fails adds a test failure and ends the stream there.
inline DecodedStream decodeStreamGranules(const std::vector<uint8_t>& stream,
                                          const KernelSet& kernels) {
    TestHost host;
    host.putFile("DEMO.MP2", stream);
    std::vector<uint8_t> chunk(INPUT_CHUNK_SIZE);
    StreamInfo info{};
    BitReader reader{};
    FrameSync sync{};
    auto frame = std::make_unique<FrameData>();
    auto synthesis = std::make_unique<SynthesisState>();
    DecodedStream decoded;
    if (openInput(host, reader, info, "DEMO.MP2", chunk.data()) != RUN_OK) {
        ADD_FAILURE() << "the stream does not open";
        return decoded;
    }
    // The reader stands on the first frame's audio data.
    openFrameSync(sync, info);
    openFrame(*frame, subbandsOf(info), kernels.requantizeGranule);
    openSynthesis(*synthesis, kernels.synthesizeGranule);
    resetSynthesis(*synthesis);
    for (;;) {
        if (decodeSideInformation(reader, *frame) != RUN_OK) {
            ADD_FAILURE() << "the side information of frame " << decoded.frames << " failed";
            return decoded;
        }
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            if (decodeGranule(reader, *frame, g) != RUN_OK) {
                ADD_FAILURE() << "granule " << g << " of frame " << decoded.frames << " failed";
                return decoded;
            }
            DecodedGranule granule;
            std::memcpy(granule.samples, frame->samples, sizeof granule.samples);
            synthesizeGranule(*synthesis, frame->samples, granule.pcm.data());
            decoded.granules.push_back(granule);
        }
        ++decoded.frames;
        const FrameSearch next = findNextFrame(reader, sync);
        if (next == FRAME_SEARCH_FAILED) ADD_FAILURE() << "the sync search failed";
        if (next != FRAME_FOUND) return decoded;
    }
}
