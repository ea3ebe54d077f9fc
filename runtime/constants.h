// The status of a step, the exit codes, and the constants the stages share.
//
// Portable core: only <cstdint>/<cstddef> and the language itself.
#pragma once

#include <cstdint>

typedef uint8_t RunResult;

constexpr RunResult RUN_OK = 0;
constexpr RunResult RUN_OPEN_FAILED = 1;   // input cannot be opened or sized
constexpr RunResult RUN_READ_FAILED = 2;   // a read of the input failed
constexpr RunResult RUN_BAD_HEADER = 4;    // first frame header missing or invalid
constexpr RunResult RUN_WRITE_FAILED = 5;  // output cannot be created, written or closed
constexpr RunResult RUN_INTERRUPTED = 6;   // stopped for an interrupt, the output finished

// The first frame header's check: HEADER_VALID, or the fields it refused
// (RUN_BAD_HEADER), one bit each. A header without the sync word, or not of
// MPEG-1 or not of Layer II, is refused for that alone: its other fields mean
// other things there; so is an input that is no stream at all. The driver
// hands the refusal to explainFailure.
typedef uint16_t HeaderCheck;

constexpr HeaderCheck HEADER_VALID = 0;
constexpr HeaderCheck HEADER_TOO_SHORT = 0x01;           // the first read gave under 4 bytes
constexpr HeaderCheck HEADER_NO_SYNC_WORD = 0x02;        // the first 12 bits are not all ones
constexpr HeaderCheck HEADER_NOT_MPEG1 = 0x04;           // ID bit 0
constexpr HeaderCheck HEADER_NOT_LAYER_II = 0x08;        // layer bits other than 1 then 0
constexpr HeaderCheck HEADER_CRC = 0x10;                 // protection bit 0: a CRC follows
constexpr HeaderCheck HEADER_BIT_RATE = 0x20;            // bit rate index other than 1 or 2
constexpr HeaderCheck HEADER_SAMPLING_FREQUENCY = 0x40;  // sampling index other than 1 or 2
constexpr HeaderCheck HEADER_NOT_SINGLE_CHANNEL = 0x80;  // stereo, joint stereo or dual channel
constexpr HeaderCheck HEADER_BAD_TAG = 0x100;    // begins "ID3", not with an ID3v2 tag's header
constexpr HeaderCheck HEADER_ONLY_TAG = 0x200;   // the input ends in or just after its ID3v2 tag
constexpr HeaderCheck HEADER_RIFF_WAVE = 0x400;  // a RIFF/WAVE file

constexpr uint8_t EXIT_SUCCESS_CODE = 0;
constexpr uint8_t EXIT_FAILURE_CODE = 1;
// The run stopped for an interrupt. exitProgram then ends the program by the
// interrupt itself, as the system would have (a POSIX shell shows 128 plus
// the signal's number); this code is its stand-in where that is impossible.
constexpr uint8_t EXIT_INTERRUPTED_CODE = 130;

constexpr unsigned SUBBAND_LIMIT = 12;        // subbands decoded
constexpr unsigned GRANULES_PER_FRAME = 12;   // 3 samples per subband each
constexpr uint16_t INPUT_CHUNK_SIZE = 65535;  // bytes per read of the input
constexpr uint32_t PCM_BUFFER_SIZE = 65536;   // bytes of the PCM buffer
constexpr uint16_t PARAGRAPH_SIZE = 16;       // unit of the memory check
