// Console report: the information block, the progress bar drawn straight into
// the colour text screen after every frame, and the summary.
#pragma once

#include "runtime/host.h"

// Where the bar stands on the screen; filled by showInformation.
struct ProgressBar {
    uint8_t cursorRow;  // row just below the bar line
    uint8_t cursorColumn;
    uint8_t columns;           // text columns of the video mode
    uint8_t page;              // active video page
    uint16_t firstCellOffset;  // byte offset of bar cell 0 in the text buffer
};

constexpr unsigned BAR_CELLS = 20;
constexpr uint32_t PROGRESS_STEPS = 1024;
constexpr unsigned PERCENT_CELL = 9;
constexpr uint8_t BAR_FILL_GLYPH = 0xDB;
constexpr uint8_t BAR_EMPTY_GLYPH = 0xB1;
constexpr uint8_t HIGHLIGHT_ATTRIBUTE = 0x70;
constexpr unsigned TEXT_SCRATCH_SIZE = 256;

// What the run expects, from the input's size and the bit rate: the PCM
// bytes and the frames to come.
struct Estimates {
    uint32_t estimatedSize;
    uint32_t estimatedFrames;
};

constexpr uint16_t FRAME_OUTPUT_BYTES = 2304;  // 1,152 samples of 16 bits

// Expected ratio of output to input bytes, unsigned 16.16, by bitrateIndex - 1.
extern const uint32_t ESTIMATE_RATIOS[2];

// bitrateIndex is 1 (32 kbit/s) or 2 (48 kbit/s), as the first header said.
Estimates computeEstimates(uint32_t inputSize, uint16_t bitrateIndex);

// What the summary shows of a finished run, each figure from where its
// owner keeps it.
struct RunFigures {
    uint32_t inputSize;      // bytes of DEMO.MP2
    uint32_t framesDecoded;  // the first frame included
    uint64_t outputBytes;    // PCM data bytes written, the header not counted
    uint64_t bytesSkipped;   // passed over after damage; shown unless 0
};

// The information block for a stream of the first header's bit rate and
// sampling frequency indexes; it ends by recording the start time on the
// clock, and the summary's decoding time is the time since then.
void showInformation(ConsoleServices& console, MachineServices& clock, ProgressBar& bar,
                     uint16_t bitrateIndex, uint16_t samplingIndex, const Estimates& estimates);
void updateProgress(ConsoleServices& console, const ProgressBar& bar, uint32_t framesDecoded,
                    uint32_t estimatedFrames);
void showSummary(ConsoleServices& console, MachineServices& clock, const ProgressBar& bar,
                 const RunFigures& run);
void printLabeledText(ConsoleServices& console, const char* label, const char* text);
// The value is 64-bit so that the summary shows the true byte count of an
// output beyond 4 GiB.
void printLabeledNumber(ConsoleServices& console, const char* label, uint64_t value);
