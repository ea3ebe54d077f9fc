// The screen the Linux program leaves, for the DOS program's screen checks:
// the whole program run over the test host on DEMO.MP2 of the current
// folder, its screen then saved as SCRDUMP.COM saves the DOS program's
// (columns, page, cursor row and column, then 25 rows of character and
// attribute bytes). With a file limit, DEMO.WAV cannot grow beyond that many
// bytes, as on a full disk. The clock stands still, so the decoding time is
// 00:00.00.
//
// usage: screen_reference SCREEN.BIN [FILE_LIMIT]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "driver/driver.h"
#include "tests/support/test_host.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: screen_reference SCREEN.BIN [FILE_LIMIT]\n");
        return 2;
    }
    TestHost host;
    try {
        host.putFile("DEMO.MP2", readBinaryFile("DEMO.MP2"));
    } catch (const std::exception& problem) {
        std::fprintf(stderr, "screen_reference: DEMO.MP2: %s\n", problem.what());
        return 2;
    }
    if (argc == 3) host.fileLimit = static_cast<size_t>(std::strtoull(argv[2], nullptr, 10));
    const auto program = std::make_unique<Program>();
    runProgram(host, *program);

    std::ofstream out(argv[1], std::ios::binary);
    const VideoMode mode = host.screen.videoMode();
    const CursorPosition cursor = host.screen.cursor();
    out.put(static_cast<char>(mode.columns)).put(static_cast<char>(mode.page));
    out.put(static_cast<char>(cursor.row)).put(static_cast<char>(cursor.column));
    for (uint16_t offset = 0; offset < SCREEN_BYTES; ++offset)
        out.put(static_cast<char>(host.screen.byteAt(offset)));
    if (!out.flush()) {
        std::fprintf(stderr, "screen_reference: %s: cannot write\n", argv[1]);
        return 2;
    }
    return 0;
}
