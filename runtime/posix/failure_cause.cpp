/*
 * Builds the one-line failure text from values the caller passes in, keeping no state and making
 * no system calls. A header refusal takes precedence: its bits are looked up in a table and the
 * recorded call is ignored. Otherwise the line is put together from the call's kind, its file and
 * its saved errno.
 */
#include "runtime/posix/failure_cause.h"

#include <cstring>

namespace {

const char PROGRAM[] = "trilvx: ";

// The fields a refusal can name, in the order their bits come.
struct RefusedField {
    HeaderCheck bit;
    const char* text;
};

// Table order is the order of the causes in the line. A bit without a row here adds no text.
const RefusedField REFUSED_FIELDS[] = {
    {HEADER_TOO_SHORT, "shorter than a frame header (4 bytes)"},
    {HEADER_NO_SYNC_WORD, "no frame header at the start (no sync word)"},
    {HEADER_NOT_MPEG1, "not MPEG-1 audio (ID bit 0)"},
    {HEADER_NOT_LAYER_II, "not Layer II"},
    {HEADER_CRC, "CRC-protected"},
    {HEADER_BIT_RATE, "bit rate not 32 or 48 kbit/s"},
    {HEADER_SAMPLING_FREQUENCY, "sampling frequency not 32 or 48 kHz"},
    {HEADER_NOT_SINGLE_CHANNEL, "stereo or dual channel, not single channel"},
    {HEADER_BAD_TAG, "an ID3 tag whose header is not that of ID3v2.2 to 2.4"},
    {HEADER_ONLY_TAG, "no frame header after its ID3v2 tag"},
    {HEADER_RIFF_WAVE, "a RIFF/WAVE file (such as a DEMO.WAV), not an MPEG audio stream"},
};

// What the call was doing, where the file's name alone does not say it.
const char* callText(FailedCall call) {
    // With no default case, compilers that check enum switches can warn when a new FailedCall is
    // not handled.
    switch (call) {
    case FailedCall::None:
    // failureLine puts "memory: " in front itself, so nothing is added here.
    case FailedCall::ClaimMemory:
    case FailedCall::Open: break;
    case FailedCall::Create:
    case FailedCall::CreateOverInput: return "create: ";
    case FailedCall::Read: return "read: ";
    case FailedCall::Write: return "write: ";
    case FailedCall::Seek: return "seek: ";
    case FailedCall::Size: return "size: ";
    case FailedCall::Close: return "close: ";
    }
    return "";
}

}  // namespace

std::string failureLine(HeaderCheck refusal, const std::string& inputName,
                        const CallFailure& last) {
    std::string line = PROGRAM;
    if (refusal != HEADER_VALID) {
        if (!inputName.empty()) line += inputName + ": ";
        // Empty before the first match only: HEADER_NOT_LAYER_II with HEADER_CRC gives "not Layer
        // II, CRC-protected".
        const char* separator = "";
        for (const RefusedField& field : REFUSED_FIELDS) {
            if ((refusal & field.bit) == 0) continue;
            line = line + separator + field.text;
            separator = ", ";
        }
        return line + "\n";
    }
    // Returns before the program's name, already in line, can be printed without a cause.
    if (last.call == FailedCall::None) return "";
    if (last.call == FailedCall::ClaimMemory) line += "memory: ";
    if (!last.file.empty()) line += last.file + ": ";
    line += callText(last.call);
    // Tested before the error number, so last.error is ignored for this call.
    if (last.call == FailedCall::CreateOverInput) {
        line += "the same file as " + inputName;
    } else {
        // A write can fail without an error of the system's: it wrote nothing.
        line += last.error != 0 ? std::strerror(last.error) : "nothing written";
    }
    return line + "\n";
}
