// The main loop over the frames: output created, header template written,
// every frame decoded, synthesized, stored, counted and shown, the wave file
// finished; an interrupt ends the loop early, the file finished all the same.
#include "driver/driver.h"

void countFrame(uint32_t& framesDecoded) {
    if (framesDecoded != 0xFFFFFFFFu) ++framesDecoded;
}

// One frame, the reader standing just after its header: its side
// information, then granule by granule the samples, their synthesis and
// their PCM, each granule done before the next one's codes overwrite it.
static_assert(GRANULE_SAMPLES <= PCM_PLACE_SAMPLES);

static RunResult decodeFrame(Program& program) {
    BitReader& reader = program.reader;
    FrameData& frame = program.frame;
    RunResult result = decodeSideInformation(reader, frame);
    if (result != RUN_OK) return result;
    for (unsigned g = 0; g < GRANULES_PER_FRAME; ++g) {
        result = decodeGranule(reader, frame, g);
        if (result != RUN_OK) return result;
        // The output stage lends the place the synthesis makes the samples in.
        int16_t* const place = samplesPlace(program.pcm, GRANULE_SAMPLES);
        synthesizeGranule(program.synthesis, frame.samples, place);
        result = appendPlacedSamples(program.pcm, place, GRANULE_SAMPLES);
        if (result != RUN_OK) return result;
    }
    return RUN_OK;
}

RunResult decodeStream(Program& program, const char* outputName, PcmBufferPtr pcmStorage) {
    const StreamInfo& info = program.info;
    PcmBuffer& pcm = program.pcm;
    HostServices& host = *program.host;
    const KernelSet& kernels = *program.kernels;

    // From here on an interrupt stops the run at the end of a frame, with the
    // wave file finished as at the end of the stream; one that came before
    // the output was created leaves it untouched.
    host.deferInterrupts();
    if (host.interruptRequested()) return RUN_INTERRUPTED;
    openPcmOutput(pcm, host, pcmStorage);
    RunResult result = createWavFile(pcm, outputName, samplesPerSecondOf(info));
    if (result != RUN_OK) return result;

    // The input stands on the first frame's audio data.
    openFrameSync(program.sync, info);
    openFrame(program.frame, subbandsOf(info), kernels.requantizeGranule);
    openSynthesis(program.synthesis, kernels.synthesizeGranule);
    resetSynthesis(program.synthesis);
    program.framesDecoded = 0;

    bool interrupted = false;
    for (;;) {
        result = decodeFrame(program);
        if (result != RUN_OK) return result;
        countFrame(program.framesDecoded);
        updateProgress(host, program.bar, program.framesDecoded, program.estimates.estimatedFrames);
        const FrameSearch next = findNextFrame(program.reader, program.sync);
        if (next == FRAME_SEARCH_FAILED) return RUN_READ_FAILED;
        // Once per frame, after the search, which may have waited for input.
        interrupted = host.interruptRequested();
        if (interrupted || next == FRAME_NOT_FOUND) break;
    }

    result = flushPcmRemainder(pcm);
    if (result != RUN_OK) return result;
    result = finishWavFile(pcm);
    if (result != RUN_OK) return result;
    // The data may not be on disk until the close succeeds.
    result = closeWavFile(pcm);
    if (result != RUN_OK) return result;
    host.closeFile(program.reader.inputFile);
    return interrupted ? RUN_INTERRUPTED : RUN_OK;
}
