// The host services on DOS: DOS (int 21h) for text, exit codes, files,
// memory blocks and the clock; the BIOS (int 10h) for the video mode and the
// cursor; direct stores into the colour text buffer at segment B800h. With
// the standard output redirected away from the console, the cursor moves and
// the cell stores do nothing, so the screen stays as the user left it.
#pragma once

#include "runtime/host.h"

// Set by the program's int 23h handler (ctrl_c.S) once DOS has seen a
// Ctrl-C or Ctrl-Break; never cleared.
extern "C" volatile uint8_t dosInterruptNoted;

class DosHost final : public HostServices {
public:
    // Asks DOS where the standard output goes, once, before the run; until
    // then the screen is drawn as on the console.
    void findStandardOutput();

    // Files
    bool openForReading(const char* name, FileHandle& handle) override;
    bool createForWriting(const char* name, FileHandle& handle) override;
    bool readFile(FileHandle handle, BufferPtr buffer, uint16_t count,
                  uint16_t& bytesRead) override;
    bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) override;
    bool writeFile(FileHandle handle, PcmBufferPtr bytes, uint16_t count) override;
    bool seekToStart(FileHandle handle) override;
    bool fileSize(FileHandle handle, uint32_t& size) override;
    bool closeFile(FileHandle handle) override;
    // Console and screen
    void printText(const char* text) override;
    VideoMode getVideoMode() override;
    CursorPosition getCursor(uint8_t page) override;
    void setCursor(uint8_t page, uint8_t row, uint8_t column) override;
    void writeScreenCell(uint16_t offset, uint8_t value) override;
    // DOS has no place for it beside the screen: the message stands alone.
    void explainFailure(HeaderCheck) override {}
    // Machine
    void exitProgram(uint8_t code) override;
    uint8_t processorClass() override;
    uint16_t availableParagraphs() override;
    bool allocateBuffer(uint16_t byteCount, BufferPtr& buffer) override;
    bool allocateBuffer(uint16_t byteCount, PcmBufferPtr& buffer) override;
    TimeOfDay timeOfDay() override;
    // Ctrl-C and Ctrl-Break (int 23h): DOS's own handler, which ends the
    // program at once, until deferInterrupts installs the program's.
    void deferInterrupts() override;
    bool interruptRequested() override { return dosInterruptNoted != 0; }

private:
    // The segment of the next buffer's header paragraph, or 0 when nothing
    // is left to hand out.
    bool takeParagraphs(uint16_t byteCount, uint16_t& bufferSegment);

    uint16_t claimedSegment_ = 0;  // the block availableParagraphs claimed
    uint16_t claimedParagraphs_ = 0;
    uint16_t usedParagraphs_ = 0;
    uint16_t inputSegment_ = 0;  // the input chunk buffer, also in FS
    uint16_t pcmSegment_ = 0;    // the PCM buffer, also in GS
    bool screenShown_ = true;    // the printed texts go to the screen
};

// The processor class that the start-up code found before anything that
// needs a 386 ran.
extern "C" uint8_t dosProcessorClass;
