// The program on DOS: decodes DEMO.MP2 in the current directory into
// DEMO.WAV. The start-up code (start.S) has printed the banner and checked
// the processor, in code an 8086 can run, before it calls dosMain.
#include "driver/driver.h"
#include "runtime/dos/dos_host.h"

namespace {
// Both are constant-initialized: nothing runs before dosMain.
DosHost host;
Program program;
}  // namespace

extern "C" [[noreturn]] void dosMain() {
    host.findStandardOutput();
    host.exitProgram(runAfterProcessorCheck(host, program));
    __builtin_unreachable();
}
