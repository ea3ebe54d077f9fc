// The layout of what the 386 requantizer's assembly reads and writes,
// written once for the assembly (layer2/requantize_i386.S) and its C++
// rendering (layer2/requantize_i386.h), which both include this. Only
// #define, which the assembler's preprocessor reads as C++ does; the C++
// checks against these numbers the records it shares with the rest of the
// program. (The synthesis's are synth/integer_plan_layout.h.)
#pragma once

// A granule's codes and samples, 3 of each subband in turn, and the byte
// offsets of the four arrays of SampleSteps, each of as many 4-byte words.
#define I386_GRANULE_VALUES 36
#define I386_STEPS_SHIFT 0
#define I386_STEPS_OFFSET (4 * I386_GRANULE_VALUES)
#define I386_STEPS_C (8 * I386_GRANULE_VALUES)
#define I386_STEPS_FACTOR (12 * I386_GRANULE_VALUES)
