// The order of a run: banner, start-up checks, buffers, input, estimates,
// then the information block, the decode run and the summary. The only place
// where a failure becomes a message and an exit code.
#include "driver/driver.h"

// Carries one run from banner to exit code. Both entry points share one path: runProgram prints
// the banner and tests the processor, then hands over to runAfterProcessorCheck, which fills the
// Program record as it goes. Each step reads what earlier ones stored there, so their order
// matters. Failures return through fail, while an interrupted run leaves with its own code and no
// message.
const char BANNER_TEXT[] =
    "\r\n"
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\r\n"
    "\xB3\xB1              TRILVAX              \xB1\xB3\r\n"
    "\xB3\xB1      Audio MPEG decoder demo      \xB1\xB3\r\n"
    "\xB3\xB1          Audio Layer II           \xB1\xB3\r\n"
    "\xB3\xB1           Version 1.1\xE1            \xB1\xB3\r\n"
    "\xB3\xB1 ********************************* \xB1\xB3\r\n"
    "\xB3\xB1 *     Read TRILVX.DOC file      * \xB1\xB3\r\n"
    "\xB3\xB1 ********************************* \xB1\xB3\r\n"
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\r\n"
    "\r\n"
    " ---- INFORMATION ----\r\n"
    "$";

const char PROCESSOR_MESSAGE[] = "\r\n\r\n*** Requires a 386 or better processor! ***\r\n$";
const char MEMORY_MESSAGE[] = "\r\n\r\n*** Not enough memory available!  150K required ***\r\n$";
const char ALLOCATION_MESSAGE[] = "\r\n\r\n*** RAM Memory error!  Program aborted ***\r\n$";
const char INVALID_DATA_MESSAGE[] =
    "\r\n\r\n"
    "*** Invalid data error!  Program aborted          ***\r\n"
    "*** Input file must be a single channel, Level 2, ***\r\n"
    "*** 32kbs or 48kbs, 32/16khz file wiht no other   ***\r\n"
    "*** options (CRC, etc.)                            ***\r\n"
    "$";
const char FILE_MESSAGE[] = "\r\n\r\n*** File error!  Program aborted ***\r\n$";
const char DATA_MESSAGE[] = "\r\n\r\n*** DATA ERROR!  Program aborted ***\r\n$";

static const char INPUT_NAME[] = "DEMO.MP2";
static const char OUTPUT_NAME[] = "DEMO.WAV";

// The fixed message, then whatever the host can tell of its cause.
static uint8_t fail(ConsoleServices& host, const char* message,
                    HeaderCheck refusal = HEADER_VALID) {
    // The refusal says more than HEADER_VALID only when the input's header was turned down; other
    // callers leave the default.
    host.printText(message);
    host.explainFailure(refusal);
    return EXIT_FAILURE_CODE;
}

uint8_t runProgram(HostServices& host, Program& program) {
    host.printText(BANNER_TEXT);
    // Class 2 is the lowest that passes. The test comes before processorFeatures is asked and a
    // kernel set chosen.
    if (host.processorClass() < 2) return fail(host, PROCESSOR_MESSAGE);
    return runAfterProcessorCheck(host, program);
}

uint8_t runAfterProcessorCheck(HostServices& host, Program& program) {
    // decodeStream dereferences both host and kernels from the record, so both must be set before
    // it is called.
    program.host = &host;
    program.kernels = &chooseKernelSet(processorFeatures());
    if (host.availableParagraphs() < MIN_FREE_PARAGRAPHS) return fail(host, MEMORY_MESSAGE);

    BufferPtr inputBuffer;
    PcmBufferPtr pcmStorage;
    // This buffer goes to openInput for the reader; the second one stays unused until decodeStream
    // opens the PCM output on it.
    if (!host.allocateBuffer(INPUT_CHUNK_SIZE, inputBuffer)) return fail(host, ALLOCATION_MESSAGE);
    if (!host.allocateBuffer(INPUT_CHUNK_SIZE, pcmStorage)) return fail(host, ALLOCATION_MESSAGE);

    HeaderCheck refusal = HEADER_VALID;
    const RunResult opened =
        openInput(host, program.reader, program.info, INPUT_NAME, inputBuffer, &refusal);
    if (opened == RUN_BAD_HEADER) return fail(host, INVALID_DATA_MESSAGE, refusal);
    // Failures other than a refused header end here, without a refusal to explain.
    if (opened != RUN_OK) return fail(host, FILE_MESSAGE);
    const StreamInfo& info = program.info;
    // Needed before the information block, and again by decodeStream, which measures its progress
    // against estimatedFrames.
    program.estimates = computeEstimates(info.inputSize, info.bitrateIndex);

    showInformation(host, host, program.bar, info.bitrateIndex, info.samplingIndex,
                    program.estimates);
    const RunResult decoded = decodeStream(program, OUTPUT_NAME, pcmStorage);
    // An interrupted run shows no summary: its end is the interrupt's.
    if (decoded == RUN_INTERRUPTED) return EXIT_INTERRUPTED_CODE;
    // This covers the output side too: a wave file that cannot be created, flushed or closed ends
    // with DATA_MESSAGE, not FILE_MESSAGE.
    if (decoded != RUN_OK) return fail(host, DATA_MESSAGE);
    // The counts are final here, since decodeStream returns RUN_OK only after the remainder is
    // flushed and the wave file finished and closed.
    showSummary(host, host, program.bar,
                {.inputSize = info.inputSize,
                 .framesDecoded = program.framesDecoded,
                 .outputBytes = program.pcm.bytesWritten,
                 .bytesSkipped = program.sync.bytesSkipped});
    return EXIT_SUCCESS_CODE;
}
