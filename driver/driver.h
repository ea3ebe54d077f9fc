// Program driver and decode run: the order of a run, the start-up checks,
// the failure messages and exit codes, and the main loop over the frames.
#pragma once

#include "input/input.h"
#include "kernels/kernels.h"
#include "layer2/layer2.h"
#include "pcm/pcm.h"
#include "report/report.h"
#include "runtime/constants.h"
#include "runtime/host.h"
#include "synth/synth.h"

constexpr uint16_t MIN_FREE_PARAGRAPHS = 9442;  // 151,072 bytes ("150K")

// The fixed records of one run. Every field is zero when the program starts.
struct Program {
    HostServices* host;
    const KernelSet* kernels;  // chosen at start-up
    StreamInfo info;
    Estimates estimates;
    uint32_t framesDecoded;  // the run's count of frames, the first included
    BitReader reader;
    FrameSync sync;
    FrameData frame;
    SynthesisState synthesis;
    PcmBuffer pcm;
    ProgressBar bar;
};

// Runs the whole program on the given host and returns its exit code
// (EXIT_SUCCESS_CODE, EXIT_FAILURE_CODE, or EXIT_INTERRUPTED_CODE when the
// decode run stopped for an interrupt). The entry point hands the code to
// exitProgram.
uint8_t runProgram(HostServices& host, Program& program);
// The run from the memory check on, for a start-up path that has already
// printed the banner and checked the processor itself.
uint8_t runAfterProcessorCheck(HostServices& host, Program& program);

// The banner and the failure messages, each ending with its '$'.
extern const char BANNER_TEXT[];
extern const char PROCESSOR_MESSAGE[];
extern const char MEMORY_MESSAGE[];
extern const char ALLOCATION_MESSAGE[];
extern const char INVALID_DATA_MESSAGE[];
extern const char FILE_MESSAGE[];
extern const char DATA_MESSAGE[];

// Adds the frame just decoded to framesDecoded, which stops at 4,294,967,295
// rather than wrapping back to 0 (after some 600 GB of input).
void countFrame(uint32_t& framesDecoded);

// Creates the output, decodes every frame of the open input into it and
// finishes the wave file, with the program's kernel set. Any failure value
// ends the run where it happened. Interrupts are deferred from its start: one
// noted before the output is created returns RUN_INTERRUPTED at once; one
// noted later stops the run after the frame in hand, and the wave file is
// finished and closed as at the end of the stream before RUN_INTERRUPTED.
RunResult decodeStream(Program& program, const char* outputName, PcmBufferPtr pcmStorage);
