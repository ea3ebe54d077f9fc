// The main loop over the frames: output created, header template written,
// every frame decoded, counted and shown, the wave file finished.
#include "driver/driver.h"

static uint32_t samplesPerSecond(const StreamInfo& info) {
    return info.samplingIndex == 1 ? 48000 : 32000;
}

// At 32 and 48 kbit/s a 48 kHz stream carries only the eight lowest subbands.
static uint8_t subbandCount(const StreamInfo& info) {
    return info.samplingIndex == 1 ? SUBBAND_LIMIT_48K : SUBBAND_LIMIT;
}

void countFrame(StreamInfo& info) {
    if (info.framesDecoded != 0xFFFFFFFFu) ++info.framesDecoded;
}

RunResult decodeStream(Program& program, const char* outputName, PcmBufferPtr pcmStorage) {
    HostServices& host = *program.host;
    StreamInfo& info = program.info;
    PcmBuffer& pcm = program.pcm;
    pcm.storage = pcmStorage;
    pcm.host = &host;
    pcm.info = &info;

    if (!host.createForWriting(outputName, pcm.outputFile)) return RUN_WRITE_FAILED;
    RunResult result = writeWavHeader(pcm, samplesPerSecond(info));
    if (result != RUN_OK) return result;

    // The first frame's audio data follows its header, which the input check
    // has read; no sync search is made for it.
    setReadPosition(program.reader, 4, 0);
    pcm.writeOffset = 0;
    info.framesDecoded = 0;
    resetSynthesis(program.synthesis);

    const uint8_t subbands = subbandCount(info);
    for (;;) {
        result = decodeFrame(program.reader, program.frame, subbands, program.synthesis, pcm);
        if (result != RUN_OK) return result;
        countFrame(info);
        updateProgress(host, program.bar, info);
        const FrameSearch next = findNextFrame(program.reader);
        if (next == FRAME_SEARCH_FAILED) return RUN_READ_FAILED;
        if (next == FRAME_NOT_FOUND) break;
    }

    result = flushPcmRemainder(pcm);
    if (result != RUN_OK) return result;
    result = finishWavFile(pcm);
    if (result != RUN_OK) return result;
    // The data may not be on disk until the close succeeds.
    if (!host.closeFile(pcm.outputFile)) return RUN_WRITE_FAILED;
    host.closeFile(program.reader.inputFile);
    return RUN_OK;
}
