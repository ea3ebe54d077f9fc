// The command line, option by option: each option that takes a value
// checks it where it is read.
#include "options.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Base 0 lets strtoull read decimal, 0x hexadecimal and, after a leading 0, octal: "010" gives 8.
// The number must use up the whole text, so "12k" fails at the k, and empty text fails because end
// stays at text. value is overwritten even when the result is false.
bool parseNumber(const char* text, uint64_t& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 0);
    return end && *end == 0 && end != text;
}

// parseOptions asks this before it looks at the next argument. A new option with a value needs its
// name here as well as in setValue or setNumber, or it ends as an unknown option.
bool takesValue(const std::string& arg) {
    static const char* const WITH_VALUE[] = {
        "--dir", "--elf",      "--report", "--json",      "--summary",   "--screen", "--label",
        "--cpu", "--free-kib", "--expect", "--functions", "--ctrl-c-at", "--profile"};
    for (const char* name : WITH_VALUE)
        if (arg == name) return true;
    return false;
}

bool setCpu(const std::string& name, Options& options) {
    if (name == "8086")
        options.cpu = Cpu::I8086;
    else if (name == "286")
        options.cpu = Cpu::I286;
    else if (name == "386")
        options.cpu = Cpu::I386;
    else if (name == "486")
        options.cpu = Cpu::I486;
    else
        return false;
    // Reached with a known name, so cpu and cpuName change together; an unknown one leaves both as
    // they were.
    options.cpuName = name;
    return true;
}

// The options whose value is a number or a pair: false, with the complaint,
// for a value they do not take.
bool setNumber(const std::string& option, const char* text, Options& options,
               std::string& complaint) {
    uint64_t number = 0;
    if (option == "--free-kib") {
        // The model's memory is mapped in pages of 4 KiB.
        if (!parseNumber(text, number) || number > 1024 || number % 4 != 0) {
            complaint = "--free-kib takes a number of KiB, a multiple of 4";
            return false;
        }
        // number is at most 1024 here, so the cast loses nothing. 0 and 640 pass the check, 642
        // does not.
        options.dos.freeKib = static_cast<uint32_t>(number);
    } else if (option == "--ctrl-c-at") {
        if (!parseNumber(text, number) || number == 0) {
            complaint = "--ctrl-c-at takes a call number, 1 or more";
            return false;
        }
        options.dos.ctrlCAtCall = number;
    } else if (option == "--functions") {
        if (!parseNumber(text, number) || number > 100000) {
            complaint = "--functions takes a number";
            return false;
        }
        // 0 passes too: writeFunctions then names no function and sums them all in its last line.
        options.topFunctions = static_cast<unsigned>(number);
    } else if (option == "--expect") {
        const std::string pair = text;
        const size_t equals = pair.find('=');
        // The test for '=' comes first because npos + 1 wraps to 0, and the whole text would be
        // parsed as the number. With "clocks=0x10" the key is "clocks" and the number 16;
        // "clocks=" fails in parseNumber.
        if (equals == std::string::npos || !parseNumber(pair.c_str() + equals + 1, number)) {
            complaint = "--expect takes KEY=NUMBER";
            return false;
        }
        options.expectations.emplace_back(pair.substr(0, equals), number);
    }
    return true;
}

bool setValue(const std::string& option, const char* text, Options& options,
              std::string& complaint) {
    if (option == "--dir") options.dos.directory = text;
    if (option == "--elf") options.elf = text;
    if (option == "--report") options.report = text;
    if (option == "--json") options.json = text;
    if (option == "--summary") options.summary = text;
    if (option == "--screen") options.screen = text;
    if (option == "--profile") options.profile = text;
    if (option == "--label") options.label = text;
    if (option == "--cpu" && !setCpu(text, options)) {
        complaint = "--cpu takes 8086, 286, 386 or 486";
        return false;
    }
    // The text options and --cpu come here as well; they match no branch of setNumber, which then
    // returns true.
    return setNumber(option, text, options, complaint);
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& complaint) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (takesValue(arg)) {
            if (i + 1 >= argc) {
                complaint = arg + " needs a value";
                return false;
            }
            // ++i steps over the value, so the loop does not read it as an argument of its own. A
            // value may begin with a dash: after --label, --fast is the label's text.
            if (!setValue(arg, argv[++i], options, complaint)) return false;
        } else if (arg == "--fast") {
            options.fast = true;
        } else if (arg == "--forms") {
            options.listForms = true;
        } else if (!arg.empty() && arg[0] == '-') {
            complaint = "unknown option " + arg;
            return false;
        } else if (options.program.empty()) {
            options.program = arg;
        } else {
            complaint = "one program only";
            return false;
        }
    }
    if (options.program.empty()) {
        complaint = "no program given";
        return false;
    }
    // Tested after the loop because --fast and --cpu may come in either order.
    if (options.fast && (options.cpu == Cpu::I8086 || options.cpu == Cpu::I286)) {
        complaint = "--cpu 8086 and 286 check every instruction, which --fast does not";
        return false;
    }
    return true;
}

void printUsage(const std::string& complaint) {
    std::fprintf(
        stderr,
        "model386: %s\nusage: model386 [--dir DIR] [--elf FILE] [--cpu 8086|286|386|486] [--fast]\n"
        "                [--free-kib N] [--label TEXT] [--report FILE] [--json FILE]\n"
        "                [--summary FILE] [--screen FILE] [--forms] [--functions N] [--profile "
        "FILE]\n"
        "                [--ctrl-c-at N] [--expect KEY=VALUE]...\n"
        "                PROGRAM.COM\n",
        complaint.c_str());
}
