// The input side of a frame test: a bit reader over an in-memory DEMO.MP2
// made of a valid first header and a crafted frame body, standing just after
// the header as openInput leaves it, and a frame record opened for it.
#pragma once

#include <cstring>
#include <stdexcept>
#include <vector>

#include "input/input.h"
#include "layer2/layer2.h"
#include "tests/support/bitwriter.h"
#include "tests/support/test_host.h"

// 32 kHz, 32 kbit/s, single channel, no CRC.
inline const std::vector<uint8_t> FIRST_HEADER{0xFF, 0xFD, 0x18, 0xC0};

// The bytes of a frame body, then zero bytes, so that every read of the frame
// stays within the first chunk.
inline std::vector<uint8_t> padded(const BitWriter& body) {
    std::vector<uint8_t> bytes = body.bytes();
    bytes.resize(bytes.size() + 16, 0);
    return bytes;
}

struct FrameInput {
    TestHost host;
    // No longer than the largest chunk, so that the sanitized build reports
    // any read of a byte past a full chunk.
    std::vector<uint8_t> chunk;
    StreamInfo info{};
    BitReader reader{};
    FrameSync sync{};
    FrameData frame;
    uint8_t subbands = SUBBAND_LIMIT;  // what the frame was opened for

    explicit FrameInput(const std::vector<uint8_t>& body, uint16_t readLimit = INPUT_CHUNK_SIZE,
                        const std::vector<uint8_t>& header = FIRST_HEADER) {
        std::vector<uint8_t> bytes = header;
        bytes.insert(bytes.end(), body.begin(), body.end());
        chunk.resize(bytes.size() < readLimit ? bytes.size() : readLimit);
        host.readLimit = readLimit;
        host.putFile("DEMO.MP2", bytes);
        if (openInput(host, reader, info, "DEMO.MP2", chunk.data()) != RUN_OK)
            throw std::logic_error("FrameInput: the stream did not open");
        openFrameSync(sync, info);
        // Whatever the last frame left: every field must be written before it is read.
        std::memset(&frame, 0xA5, sizeof frame);
        open(SUBBAND_LIMIT, requantizeGranulePortable);
    }

    // The frame record wired for a stream of subbandCount subbands and a kernel.
    void open(uint8_t subbandCount, RequantizeGranule requantize) {
        subbands = subbandCount;
        openFrame(frame, subbandCount, requantize);
    }

    // Bits taken after the header, as long as all of them lay in the first chunk.
    size_t bitsRead() const { return (reader.bytePos - FIRST_HEADER.size()) * 8 + reader.bitPos; }
};

// Allocation fields of subbands 0 to count - 1: 4 bits for 0 and 1, 3 after.
inline BitWriter& putAllocations(BitWriter& bits, const std::vector<uint8_t>& allocations) {
    for (size_t sb = 0; sb < allocations.size(); ++sb) bits.put(allocations[sb], sb < 2 ? 4 : 3);
    return bits;
}
