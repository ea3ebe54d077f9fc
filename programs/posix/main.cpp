// The program on a POSIX system: decodes DEMO.MP2 in the current directory
// into DEMO.WAV. It takes no arguments.
#include "driver/driver.h"
#include "runtime/posix/posix_host.h"

int main() {
    static PosixHost host;
    static Program program;
    host.exitProgram(runProgram(host, program));
}
