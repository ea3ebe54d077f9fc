// The frame decoder alone: the input bytes are the audio data of a stream,
// the bit reader standing on its first bit as after a frame header. Frames
// are decoded one after the other, side information and then the twelve
// granules, with 12 subbands (32 kHz) and again with 8 (48 kHz), until the
// input is used up: once with the portable requantization, and once with
// each other kernel set this processor runs, each over a reader and a host
// of its own. Besides the sanitizers' checks, after every step each set
// must give what the portable one gives (result, reader, reads of the
// input, frame record), and every value decoded must lie in the range the
// tables allow. What becomes of the samples, the synthesis and the PCM, is
// the decode run's, which the run fuzzer drives.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/strict_host.h"
#include "kernels/kernels.h"
#include "layer2/layer2.h"

namespace {

[[noreturn]] void fault(const char* what) { fuzzFault("frame fuzzer", what); }

// The input has no more bytes after the first chunk; its reads are counted.
class FrameHost : public StrictHost {
public:
    unsigned reads = 0;

    bool readFile(FileHandle, BufferPtr, uint16_t, uint16_t& bytesRead) override {
        ++reads;
        bytesRead = 0;
        return true;
    }
};

// One decoding of the input: its own host, reader and frame record.
struct Decoding {
    FrameHost host;
    BitReader reader;
    FrameData frame;

    Decoding(BufferPtr chunk, uint16_t length, uint8_t subbandCount, RequantizeGranule requantize)
        : reader{chunk, length, 0, 0, 0, 7, READ_OK, &host, 0}, frame{} {
        openFrame(frame, subbandCount, requantize);
        // An empty input is at its end before the first bit, as after a 4-byte file.
        if (length == 0) refillInput(reader);
    }
};

// |sample| <= 16/15 after requantization, twice that after scaling.
constexpr int64_t SAMPLE_BOUND = (int64_t{2} * 16 * FIX24_ONE) / 15 + 1;

void checkSideInformation(const FrameData& frame, uint8_t subbandCount) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        const unsigned allocation = frame.allocation[sb];
        if (allocation >= (sb < 2 ? 16u : 8u)) fault("allocation out of range");
        if (sb >= subbandCount && allocation != 0) fault("subband beyond the stream's count used");
        if (frame.scfsi[sb] > 3 || (allocation == 0 && frame.scfsi[sb] != 0))
            fault("scfsi out of range");
        for (unsigned j = 0; j < 3; ++j) {
            if (frame.scaleIndex[sb][j] > 63) fault("scale-factor index out of range");
            if (allocation == 0 && frame.scaleIndex[sb][j] != SILENT_SCALE_INDEX)
                fault("silent subband scaled");
        }
    }
}

void checkGranule(const FrameData& frame) {
    for (unsigned sb = 0; sb < SUBBAND_LIMIT; ++sb) {
        const unsigned allocation = frame.allocation[sb];
        const AllocEntry& entry = ALLOC_TABLE[sb][allocation];
        for (unsigned j = 0; j < 3; ++j) {
            if (allocation == 0) {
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

// A kernel set's decoding against the portable one after a step: the same
// reader and reads, the same side information, and after a granule the
// same codes and samples.
void compare(const Decoding& set, const Decoding& portable, bool granule) {
    const BitReader& a = set.reader;
    const BitReader& b = portable.reader;
    if (a.state != b.state || a.limit != b.limit || a.bytePos != b.bytePos || a.bitPos != b.bitPos)
        fault("a kernel set's reader differs from the portable one's");
    if (set.host.reads != portable.host.reads)
        fault("a kernel set read the input more or less often than the portable one");
    const FrameData& x = set.frame;
    const FrameData& y = portable.frame;
    if (std::memcmp(x.allocation, y.allocation, sizeof x.allocation) != 0 ||
        std::memcmp(x.scfsi, y.scfsi, sizeof x.scfsi) != 0 ||
        std::memcmp(x.scaleIndex, y.scaleIndex, sizeof x.scaleIndex) != 0)
        fault("a kernel set's side information differs from the portable one's");
    if (!granule) return;
    if (std::memcmp(x.codes, y.codes, sizeof x.codes) != 0)
        fault("a kernel set's codes differ from the portable one's");
    if (std::memcmp(x.samples, y.samples, sizeof x.samples) != 0)
        fault("a kernel set's samples differ from the portable one's");
}

constexpr uint32_t MAX_FRAMES = 32;

void decodeFrames(const uint8_t* data, size_t size, uint8_t subbandCount) {
    // Exactly the input's bytes, on the heap, so that a read of the chunk at
    // or past its limit is an out-of-bounds read. No refill writes to it.
    const uint16_t length =
        static_cast<uint16_t>(size < INPUT_CHUNK_SIZE ? size : INPUT_CHUNK_SIZE);
    const std::unique_ptr<uint8_t[]> chunk(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(chunk.get(), data, length);

    Decoding portable(chunk.get(), length, subbandCount, requantizeGranulePortable);
    std::vector<std::unique_ptr<Decoding>> sets;
    for (unsigned n = 0; n < KERNEL_SET_COUNT; ++n) {
        const KernelSet& set = KERNEL_SETS[n];
        if ((set.needs & ~processorFeatures()) != 0) continue;
        if (set.requantizeGranule == requantizeGranulePortable) continue;
        sets.push_back(
            std::make_unique<Decoding>(chunk.get(), length, subbandCount, set.requantizeGranule));
    }

    // Once the input is used up every read gives zeros; one frame more
    // decodes from them, and nothing changes after that. A frame takes at
    // least its 38 allocation bits (26 at 48 kHz), so a long input of zeros
    // would be hundreds of frames alike; a few of them show all there is.
    uint32_t frames = 0;
    do {
        if (decodeSideInformation(portable.reader, portable.frame) != RUN_OK)
            fault("decodeSideInformation failed without a failed read");
        checkSideInformation(portable.frame, subbandCount);
        for (const auto& set : sets) {
            if (decodeSideInformation(set->reader, set->frame) != RUN_OK)
                fault("decodeSideInformation failed without a failed read");
            compare(*set, portable, false);
        }
        for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
            if (decodeGranule(portable.reader, portable.frame, g) != RUN_OK)
                fault("decodeGranule failed without a failed read");
            checkGranule(portable.frame);
            for (const auto& set : sets) {
                if (decodeGranule(set->reader, set->frame, g) != RUN_OK)
                    fault("decodeGranule failed without a failed read");
                compare(*set, portable, true);
            }
        }
        ++frames;
    } while (portable.reader.state == READ_OK && frames < MAX_FRAMES);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decodeFrames(data, size, SUBBAND_LIMIT);
    decodeFrames(data, size, SUBBAND_LIMIT_48K);
    return 0;
}
