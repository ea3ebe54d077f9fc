// The program without its processor check, for profilers: valgrind's
// processor does not pass the flags-register test of a real one. Everything
// else is the program itself: DEMO.MP2 in, DEMO.WAV out, the same screen.
#include "driver/driver.h"
#include "runtime/posix/posix_host.h"

int main() {
    static PosixHost host;
    static Program program;
    host.printText(BANNER_TEXT);
    host.exitProgram(runAfterProcessorCheck(host, program));
}
