// The synthesis subband filter of ISO/IEC 11172-3 in double precision, written
// the plain way: the V vector of 1,024 values shifted by 64 for every row, the
// matrixing with cos((16 + i)(2k + 1)pi/64) over 32 subbands (those from 12 up
// zero), U built from V, and the window D (the decoder's own coefficients
// divided by 2^24). Nothing is rounded; the outputs are scaled by 32,768 so
// that they compare with PCM samples.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "synth/synth.h"

class ReferenceSynthesis {
public:
    static constexpr int SUBBANDS = 32;
    using Row = std::array<double, 32>;

    // Row r of a granule, as real numbers.
    static Row rowOf(const Fix24 samples[SUBBAND_LIMIT][3], unsigned r) {
        Row row{};
        for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) row[k] = samples[k][r] / 16777216.0;
        return row;
    }

    ReferenceSynthesis() {
        for (int i = 0; i < 64; ++i) {
            for (int k = 0; k < SUBBANDS; ++k) {
                n_[i][k] = std::cos((16 + i) * (2 * k + 1) * M_PI / 64);
            }
        }
    }

    // The 32 output values of one row of subband samples, times 32,768.
    Row synthesize(const Row& subbands) {
        for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            for (int k = 0; k < SUBBANDS; ++k) sum += n_[i][k] * subbands[k];
            v_[i] = sum;
        }
        double u[512];
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 32; ++j) {
                u[64 * i + j] = v_[128 * i + j];
                u[64 * i + 32 + j] = v_[128 * i + 96 + j];
            }
        }
        Row out{};
        for (int j = 0; j < 32; ++j) {
            double sum = 0;
            for (int i = 0; i < 16; ++i) {
                sum += u[j + 32 * i] * (SYNTH_WINDOW[j + 32 * i] / 16777216.0);
            }
            out[j] = sum * 32768;
        }
        return out;
    }

private:
    double n_[64][SUBBANDS];  // N[i][k]
    double v_[1024] = {};
};

// Samples whose exact value lies outside the 16-bit range are clamped by the
// decoder and not compared.
inline bool withinPcmRange(double exact) { return exact >= -32768.0 && exact <= 32767.0; }

// The same filterbank in the decoder's integer arithmetic, but in the plain
// form: the V vector really shifted by 64, U gathered from V, every product
// rounded towards minus infinity by an exact floor division, 32-bit sums.
// The decoder's ring must give the very same samples.
class ShiftedIntegerSynthesis {
public:
    static Fix24 product(Fix24 a, Fix24 b) {
        const long double exact = static_cast<long double>(a) * b / 16777216.0L;
        return static_cast<Fix24>(static_cast<int64_t>(std::floor(exact)));
    }
    static Fix24 add(Fix24 a, Fix24 b) {
        return static_cast<Fix24>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    }

    std::array<int16_t, 32> synthesize(const Fix24 samples[SUBBAND_LIMIT][3], unsigned r) {
        for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
        for (int i = 0; i < 64; ++i) {
            Fix24 sum = 0;
            for (unsigned k = 0; k < SUBBAND_LIMIT; ++k) {
                sum = add(sum, product(SYNTH_MATRIX[i * SUBBAND_LIMIT + k], samples[k][r]));
            }
            v_[i] = sum;
        }
        Fix24 u[512];
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 32; ++j) {
                u[64 * i + j] = v_[128 * i + j];
                u[64 * i + 32 + j] = v_[128 * i + 96 + j];
            }
        }
        std::array<int16_t, 32> out{};
        for (int j = 0; j < 32; ++j) {
            Fix24 acc = 0;
            for (int i = 0; i < 16; ++i) {
                acc = add(acc, product(u[j + 32 * i], SYNTH_WINDOW[j + 32 * i]));
            }
            const int64_t pcm = static_cast<int64_t>(std::floor(acc / 512.0));
            out[j] = static_cast<int16_t>(std::clamp<int64_t>(pcm, -32768, 32767));
        }
        return out;
    }

private:
    Fix24 v_[1024] = {};
};
