// The DOS and BIOS that TRILVX.COM sees in the model: the program segment
// prefix and the memory arena, the int 21h and int 10h functions that the
// DOS host and the start-up code call, files in one host directory, and the
// colour text screen at B800h, the interrupt vectors at 0 (read only for
// the program: it sets them through DOS), and a Ctrl-C at a chosen DOS
// call, delivered as DOS does. Whatever else a program asks for is not
// modelled: serve() says so and the model stops. The console, the files
// and the memory arena are parts of their own, which the machine calls.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos_console.h"
#include "dos_files.h"
#include "dos_memory.h"
#include "dos_registers.h"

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
    uint32_t largestFreeReported() const { return arena_.largestFreeReported(); }
    // The 80 x 25 text screen, two bytes a cell.
    std::vector<uint8_t> screen() const { return console_.screen(); }

private:
    // Loading: the memory, the prefix and the program, the registers.
    bool mapMemory(std::string& error);
    bool writeProgram(const std::vector<uint8_t>& program, std::string& error);
    void setStartRegisters();

    // int 21h: each call counted, a Ctrl-C delivered at the one asked for,
    // then the function served by the machine or by the part it is of.
    bool serveDos(std::string& reason);
    void deliverCtrlC();
    void enterCtrlCHandler(uint16_t segment, uint16_t offset);
    void printText();
    void exitProgram();
    void tellTime();
    bool ctrlCVector(uint8_t function, std::string& reason);
    // int 10h: the video mode and the cursor.
    bool serveVideo(std::string& reason);
    void call(const char* name) { ++calls_[name]; }

    uc_engine* uc_;
    DosRegisters regs_;
    DosOptions options_;
    uint32_t topSegment_ = 0;
    DosConsole console_;
    DosFiles files_;
    DosArena arena_;
    bool exited_ = false;
    bool endedByCtrlC_ = false;
    uint64_t dosCalls_ = 0;
    bool retrying_ = false;  // the next int 21h is the one a Ctrl-C handler returned to
    std::string ctrlCDelivered_;
    int exitCode_ = 0;
    std::function<double()> clock_;
    std::map<std::string, uint64_t> calls_;
};
