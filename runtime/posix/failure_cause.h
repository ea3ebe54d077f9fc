// What the POSIX host keeps of its last failed call, and the line on
// standard error that names the file and the cause after a failure message.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/host.h"

// The host's calls that can fail, by what they were doing.
enum class FailedCall : uint8_t {
    None,
    ClaimMemory,
    Open,  // for reading
    Create,
    CreateOverInput,  // the name leads to the input file itself
    Read,
    Write,
    Seek,
    Size,
    Close,
};

struct CallFailure {
    FailedCall call = FailedCall::None;
    std::string file;  // the file it was working on, if any
    int error = 0;     // errno after it; 0 where the system gave none
};

// One line, ending in '\n': the program's name, the file, and the cause: the
// header fields refused, else the failed call (but for an open, which the
// file's name says) and the system's text for its error. As GNU tools put
// it: "trilvx: DEMO.MP2: No such file or directory", "trilvx: DEMO.WAV:
// write: No space left on device", "trilvx: DEMO.WAV: create: the same file
// as DEMO.MP2". Empty when nothing is known.
std::string failureLine(HeaderCheck refusal, const std::string& inputName, const CallFailure& last);
