// The frame decoder alone: the input bytes are the audio data of a stream,
// the bit reader standing on its first bit as after a frame header. Frames
// are decoded one after the other, through the real synthesis into the PCM
// buffer, with 12 subbands (32 kHz) and again with 8 (48 kHz), until the
// input is used up. Besides the sanitizers' checks, every value decoded must
// lie in the range the tables allow, and every frame must give exactly 2,304
// bytes of PCM.
#include <cstdint>
#include <cstring>

#include "fuzz/strict_host.h"
#include "layer2/layer2.h"
#include "synth/synth.h"

namespace {

[[noreturn]] void fault(const char* what) { fuzzFault("frame fuzzer", what); }

// The input has no more bytes after the first chunk, and every write of the
// PCM buffer succeeds and is counted.
class FrameHost : public StrictHost {
public:
    uint64_t bytesWritten = 0;

    FrameHost() : StrictHost("frame fuzzer") {}
    bool readFile(FileHandle, BufferPtr, uint16_t, uint16_t& bytesRead) override {
        bytesRead = 0;
        return true;
    }
    bool writeFile(FileHandle, const uint8_t*, uint16_t count) override {
        bytesWritten += count;
        return true;
    }
    bool seekToStart(FileHandle) override { return true; }
};

// |sample| <= 16/15 after requantization, twice that after scaling.
constexpr int64_t SAMPLE_BOUND = (int64_t{2} * 16 * FIX24_ONE) / 15 + 1;

void checkFrame(const FrameData& frame, uint8_t subbandCount) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        const unsigned allocation = frame.allocation[sb];
        if (allocation >= (sb < 2 ? 16u : 8u)) fault("allocation out of range");
        if (sb >= subbandCount && allocation != 0) fault("subband beyond the stream's count used");
        if (frame.scfsi[sb] > 3 || (allocation == 0 && frame.scfsi[sb] != 0))
            fault("scfsi out of range");
        const AllocEntry& entry = ALLOC_TABLE[sb][allocation];
        for (unsigned j = 0; j < 3; ++j) {
            if (frame.scaleIndex[sb][j] > 63) fault("scale-factor index out of range");
            if (allocation == 0) {
                if (frame.scaleIndex[sb][j] != SILENT_SCALE_INDEX) fault("silent subband scaled");
                if (frame.codes[sb][j] != 0 || frame.samples[sb][j] != 0)
                    fault("silent subband has samples");
                continue;
            }
            // Separate codes may reach one above the highest level; grouped
            // ones are reduced below the level count.
            const unsigned codeLimit = entry.codesPerTriplet == 3 ? 1u << entry.bits : entry.levels;
            if (frame.codes[sb][j] >= codeLimit) fault("code out of range");
            const int64_t sample = frame.samples[sb][j];
            if (sample > SAMPLE_BOUND || sample < -SAMPLE_BOUND) fault("sample out of range");
        }
    }
}

constexpr uint32_t MAX_FRAMES = 32;

void decodeFrames(const uint8_t* data, size_t size, uint8_t subbandCount) {
    static uint8_t chunk[INPUT_CHUNK_SIZE];
    static uint8_t storage[PCM_BUFFER_SIZE];
    static StreamInfo info;
    static BitReader reader;
    static FrameData frame;
    static SynthesisState synthesis;
    static PcmBuffer pcm;
    FrameHost host;

    const size_t length = size < INPUT_CHUNK_SIZE ? size : INPUT_CHUNK_SIZE;
    std::memcpy(chunk, data, length);
    info = StreamInfo{};
    reader = BitReader{chunk, static_cast<uint16_t>(length), 0, 0, 7, READ_OK, &host};
    frame = FrameData{};
    synthesis = SynthesisState{};
    pcm = PcmBuffer{storage, 0, 9, &host, &info, {}};
    resetSynthesis(synthesis);
    // An empty input is at its end before the first bit, as after a 4-byte file.
    if (length == 0) refillInput(reader);

    // Once the input is used up every read gives zeros; one frame more
    // decodes from them, and nothing changes after that. A frame takes at
    // least its 38 allocation bits (26 at 48 kHz), so a long input of zeros
    // would be hundreds of frames: the synthesis makes that slow, and past a
    // few buffer flushes nothing new happens.
    uint32_t frames = 0;
    do {
        if (decodeFrame(reader, frame, subbandCount, synthesis, pcm) != RUN_OK)
            fault("decodeFrame failed without a failed read or write");
        ++frames;
        checkFrame(frame, subbandCount);
        if (pcm.writeOffset % 2 != 0) fault("odd PCM write offset");
        if (info.outputBytes + pcm.writeOffset != uint64_t{frames} * FRAME_OUTPUT_BYTES)
            fault("a frame did not give 1,152 samples");
        if (info.outputBytes != host.bytesWritten) fault("outputBytes is not what was written");
    } while (reader.state == READ_OK && frames < MAX_FRAMES);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decodeFrames(data, size, SUBBAND_LIMIT);
    decodeFrames(data, size, SUBBAND_LIMIT_48K);
    return 0;
}
