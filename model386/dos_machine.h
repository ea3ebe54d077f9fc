// The DOS and BIOS that TRILVX.COM sees in the model: the program segment
// prefix and the memory arena, the int 21h and int 10h functions that the
// DOS host and the start-up code call, files in one host directory, and the
// colour text screen at B800h, the interrupt vectors at 0 (read only for
// the program: it sets them through DOS), and a Ctrl-C at a chosen DOS
// call, delivered as DOS does. Whatever else a program asks for is not
// modelled: serve() says so and the model stops.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct DosOptions {
    std::string directory = ".";  // DEMO.MP2 is read from here, DEMO.WAV written here
    uint16_t programSegment = 0x0400;
    // Free memory past the program's own 64 KiB segment: DOS gives the
    // program its segment and this much more, and once the program keeps
    // only what it needs, the allocation functions find all the rest free.
    uint32_t freeKib = 560;
    // The int 21h call (counted from 1, whatever its function) at which DOS
    // sees a Ctrl-C; 0 for none.
    uint64_t ctrlCAtCall = 0;
};

class DosMachine {
public:
    DosMachine(uc_engine* uc, const DosOptions& options);
    ~DosMachine();

    // The prefix, the program at offset 100h, a blank screen and the
    // registers as DOS leaves them for a .COM. False, with why, on failure.
    bool load(const std::vector<uint8_t>& program, std::string& error);

    // Serves int number, as the program has just executed it. False, with
    // why in reason, for whatever the model does not serve.
    bool serve(uint8_t number, std::string& reason);

    bool exited() const { return exited_; }
    // DOS's own int 23h handler ended the program (exit code 0).
    bool endedByCtrlC() const { return endedByCtrlC_; }
    // What became of the Ctrl-C asked for; empty if none was.
    std::string ctrlCOutcome() const;
    int exitCode() const { return exitCode_; }
    uint16_t programSegment() const { return options_.programSegment; }
    uint32_t entryAddress() const { return options_.programSegment * 16u + 0x100; }

    // The time of day the program reads: the given source, in seconds since
    // midnight. Without one the clock stands at 00:00:00.00.
    void setClock(std::function<double()> seconds) { clock_ = std::move(seconds); }

    // "int 21h/3Fh read" and so on, with how often each was served.
    const std::map<std::string, uint64_t>& serviceCalls() const { return calls_; }
    // The largest block the allocation function reported free (function 48h
    // refusing a request), 0 if it never did.
    uint32_t largestFreeReported() const { return largestFreeReported_; }
    // The 80 x 25 text screen, two bytes a cell.
    std::vector<uint8_t> screen() const;
    uint8_t cursorRow() const { return cursorRow_; }
    uint8_t cursorColumn() const { return cursorColumn_; }

private:
    struct Block {
        uint16_t segment;  // the first paragraph of the block; its arena header is the one before
        uint32_t paragraphs;
        bool free;
    };

    // The colour text screen.
    static constexpr uint32_t TEXT_SCREEN = 0xB8000;
    static constexpr unsigned COLUMNS = 80;
    static constexpr unsigned ROWS = 25;
    static constexpr uint8_t BLANK_ATTRIBUTE = 0x07;
    // DOS's handles: 0 to 4 the standard devices, then the files.
    static constexpr unsigned FIRST_FILE_HANDLE = 5;
    static constexpr unsigned HANDLE_COUNT = 20;

    // Loading (dos_machine.cpp): the memory, the prefix and the program,
    // the registers.
    bool mapMemory(std::string& error);
    bool writeProgram(const std::vector<uint8_t>& program, std::string& error);
    void setStartRegisters();

    // int 21h (dos_machine.cpp): each call counted, a Ctrl-C delivered at
    // the one asked for, then the function served; the end of the program,
    // the time and the Ctrl-C vector.
    bool serveDos(std::string& reason);
    void deliverCtrlC();
    void enterCtrlCHandler(uint16_t segment, uint16_t offset);
    void exitProgram();
    void tellTime();
    bool ctrlCVector(uint8_t function, std::string& reason);
    void call(const char* name);

    // The console and the screen (dos_console.cpp): int 21h function 09h,
    // the standard devices' bytes, int 10h.
    void printText();
    void printByte(uint8_t byte);
    void lineFeed();
    void blankScreen();
    bool serveVideo(std::string& reason);

    // Files in the host directory (dos_files.cpp).
    bool openFile(uint8_t function, std::string& reason);
    void closeFile();
    bool readFile(std::string& reason);
    bool writeFile(std::string& reason);
    void cutFile(int slot);
    void seek();
    bool deviceInformation(std::string& reason);
    bool hostPath(uint16_t segment, uint16_t offset, std::string& path, std::string& dosName,
                  std::string& reason);
    int handleSlot(uint16_t handle) const;

    // The memory arena (dos_memory.cpp): functions 48h, 49h and 4Ah.
    void allocate();
    void release();
    void resize();

    static std::string hexByte(unsigned value);
    uint16_t reg16(int id);
    uint32_t reg32(int id);
    void setReg16(int id, uint16_t value);
    void setCarry(bool carry);
    void fail(uint16_t code) {
        setReg16(UC_X86_REG_AX, code);
        setCarry(true);
    }

    uc_engine* uc_;
    DosOptions options_;
    uint32_t topSegment_ = 0;
    std::vector<Block> blocks_;
    std::vector<int> handles_;  // DOS handle -> host descriptor, -1 if closed
    bool exited_ = false;
    bool endedByCtrlC_ = false;
    uint64_t dosCalls_ = 0;
    bool retrying_ = false;  // the next int 21h is the one a Ctrl-C handler returned to
    std::string ctrlCDelivered_;
    int exitCode_ = 0;
    std::function<double()> clock_;
    std::map<std::string, uint64_t> calls_;
    uint32_t largestFreeReported_ = 0;
    uint8_t cursorRow_ = 0;
    uint8_t cursorColumn_ = 0;
};
