// Console report: the information block, the progress bar drawn straight into
// the colour text screen after every frame, and the summary.
#pragma once

#include "input/input.h"
#include "runtime/runtime.h"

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

// The information block ends by recording the start time on the clock; the
// summary's decoding time is the time since then.
void showInformation(ConsoleServices& console, MachineServices& clock, ProgressBar& bar,
                     const StreamInfo& info);
void updateProgress(ConsoleServices& console, const ProgressBar& bar, const StreamInfo& info);
// A run that passed over damaged bytes shows their count after the frames.
void showSummary(ConsoleServices& console, MachineServices& clock, const ProgressBar& bar,
                 const StreamInfo& info, uint64_t bytesSkipped);
void printLabeledText(ConsoleServices& console, const char* label, const char* text);
// The value is 64-bit so that the summary shows the true byte count of an
// output beyond 4 GiB.
void printLabeledNumber(ConsoleServices& console, const char* label, uint64_t value);
