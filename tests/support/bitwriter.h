// Builds a bit stream for the tests: values appended most significant bit
// first, the last byte padded with zero bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

class BitWriter {
public:
    // Appends the low count bits (0 to 32) of value, most significant first.
    BitWriter& put(uint32_t value, unsigned count) {
        if (count > 32 || (count < 32 && value >> count != 0))
            throw std::invalid_argument("BitWriter: value does not fit its bit count");
        for (unsigned i = count; i-- > 0;) putBit((value >> i) & 1u);
        return *this;
    }

    // Appends count zero bits.
    BitWriter& zeros(size_t count) {
        for (size_t i = 0; i < count; ++i) putBit(0);
        return *this;
    }

    size_t bitCount() const { return bitCount_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void putBit(uint32_t bit) {
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() = static_cast<uint8_t>(bytes_.back() | 0x80u >> (bitCount_ % 8));
        ++bitCount_;
    }

    std::vector<uint8_t> bytes_;
    size_t bitCount_ = 0;
};
