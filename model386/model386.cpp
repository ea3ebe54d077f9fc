// model386: a real-mode PC that runs TRILVX.COM (or any small .COM that
// uses only what it models) and counts 80386 clocks by the table of Intel's
// 80386 Programmer's Reference Manual, chapter 17. This file is the
// program's order: the command line, the engines, one run of the model, and
// what it writes.
//
// Unicorn executes the program in 16-bit mode; a hook before each
// instruction counts it. Capstone's decoding of each address is made once
// and kept. An instruction whose clocks depend on what it does is finished
// at the next instruction's hook, when that is known: whether a conditional
// jump was taken and, for every transfer, the components m of the
// instruction it went to; how far a REP string instruction counted CX down.
// A memory hook counts the data transfers for the bus-cycle figures and
// catches the value a MUL, IMUL, BSF or BSR reads from memory. The DOS and
// BIOS services are served in the interrupt hook; their own work is not
// counted.
//
//   model386 [options] PROGRAM.COM
//     --dir DIR        the host directory DOS's files are in (default .)
//     --elf FILE       the program's ELF, for the function shares and the
//                      processor class the program found
//     --cpu 8086|286|386|486   what PUSHF and POPF show (default 386); on
//                      8086 and 286 every instruction must be an 8086's
//     --fast           no per-instruction hook: run at full speed, count nothing
//     --free-kib N     free memory past the program's segment, in KiB, a
//                      multiple of 4 (default 560)
//     --label TEXT     the name of the run in the report
//     --report FILE    the report (default: standard error)
//     --json FILE      the figures as one line of JSON
//     --summary FILE   one tab-separated line for a table of runs
//     --screen FILE    the 4,000 bytes of the text screen at the end
//     --forms          list every instruction form executed in the report
//     --functions N    list the N functions with the most clocks (default 15,
//                      0 for every function that ran)
//     --profile FILE   the clocks of every instruction that ran, by address:
//                      offset, function, times executed, clocks, instruction
//     --ctrl-c-at N    a Ctrl-C that DOS sees at the program's N-th int 21h
//                      call (any function, counted from 1): DOS's own int
//                      23h handler ends the program, the program's own is
//                      run (and counted) and the call then served
//     --expect K=V     a figure the run must give (clocks, instructions,
//                      prefix-bytes, two-register, transfers32, code-bytes,
//                      exit; bus-dx0, bus-dx1, bus-sx0, bus-sx1: the
//                      clocks with the bus); may be repeated
//
// Standard output carries what the program prints, in code page 437. The
// exit status is the program's exit code; 125 if the model stopped it (an
// interrupt, DOS or BIOS function or instruction it does not model, an
// instruction without a clock figure, an 8086 running a later processor's
// instruction); 2 for a wrong command line. With --expect, 0 if every
// figure is as expected and 1 if not. 124 if a --ctrl-c-at Ctrl-C ended the
// program through DOS's own int 23h handler (whose exit code is 0).
#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "model.h"
#include "options.h"
#include "report.h"
#include "run_facts.h"

namespace {

constexpr int MODEL_STOPPED = 125;
constexpr int ENDED_BY_CTRL_C = 124;
constexpr int USAGE = 2;

// Unicorn and Capstone in 16-bit x86 mode, closed when they go.
struct Engines {
    uc_engine* uc = nullptr;
    csh capstone = 0;
    bool capstoneOpen = false;

    bool open() {
        if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
            uc = nullptr;
            std::fprintf(stderr, "model386: cannot open Unicorn in 16-bit x86 mode\n");
            return false;
        }
        capstoneOpen = cs_open(CS_ARCH_X86, CS_MODE_16, &capstone) == CS_ERR_OK;
        if (!capstoneOpen || cs_option(capstone, CS_OPT_DETAIL, CS_OPT_ON) != CS_ERR_OK) {
            std::fprintf(stderr, "model386: cannot open Capstone in 16-bit x86 mode\n");
            return false;
        }
        return true;
    }
    ~Engines() {
        if (capstoneOpen) cs_close(&capstone);
        if (uc) uc_close(uc);
    }
};

// The report, to its file or to standard error, and each file asked for.
void writeOutputs(const Options& options, const RunFacts& facts, const Model& model) {
    ReportOptions reportOptions;
    reportOptions.listForms = options.listForms;
    reportOptions.topFunctions = options.topFunctions ? options.topFunctions : ~0u;
    const std::string report = formatReport(facts, reportOptions);
    if (options.report.empty()) {
        std::fputs(report.c_str(), stderr);
    } else {
        std::ofstream(options.report) << report;
    }
    if (!options.json.empty()) std::ofstream(options.json) << formatJson(facts) << "\n";
    if (!options.summary.empty()) std::ofstream(options.summary) << formatSummary(facts) << "\n";
    if (!options.profile.empty()) {
        std::ofstream profile(options.profile);
        model.writeProfile(profile);
    }
    if (!options.screen.empty()) {
        std::ofstream screen(options.screen, std::ios::binary);
        screen.write(reinterpret_cast<const char*>(facts.screen.data()),
                     static_cast<std::streamsize>(facts.screen.size()));
    }
}

uint64_t expectedFigure(const RunFacts& facts, const std::string& key, bool& known) {
    known = true;
    const Counts& c = facts.counts;
    if (key == "clocks") return c.clocks;
    if (key == "instructions") return c.instructions;
    if (key == "prefix-bytes") return c.prefixBytes;
    if (key == "two-register") return c.twoRegisterAddresses;
    if (key == "transfers32") return c.transfers32;
    if (key == "code-bytes") return c.codeBytes;
    if (key == "exit") return static_cast<uint64_t>(facts.exitCode);
    // The clocks with the bus: bus-dx0, bus-dx1, bus-sx0, bus-sx1.
    for (unsigned i = 0; i < BUS_MACHINES; ++i) {
        const BusMachine& m = BUS_MACHINE[i];
        if (key ==
            std::string("bus-") + (m.widthBytes == 4 ? "dx" : "sx") + std::to_string(m.waitStates))
            return c.bus[i].clocks;
    }
    known = false;
    return 0;
}

// --expect: each figure asked for against the run's, a line for each that
// differs. True if all hold.
bool expectationsHold(const Options& options, const RunFacts& facts) {
    bool allHold = true;
    for (const auto& [key, wanted] : options.expectations) {
        bool known = false;
        const uint64_t got = expectedFigure(facts, key, known);
        if (!known) {
            std::fprintf(stderr, "model386: --expect: no figure named %s\n", key.c_str());
            allHold = false;
        } else if (got != wanted) {
            std::fprintf(stderr, "model386: %s is %llu, worked out by hand: %llu\n", key.c_str(),
                         static_cast<unsigned long long>(got),
                         static_cast<unsigned long long>(wanted));
            allHold = false;
        }
    }
    return allHold;
}

// The exit status, with a line on standard error where the model, not the
// program, ended the run.
int exitStatus(const Options& options, const RunFacts& facts) {
    if (!facts.stopReason.empty()) {
        std::fprintf(stderr, "model386: stopped: %s\n", facts.stopReason.c_str());
        return MODEL_STOPPED;
    }
    if (facts.endedByCtrlC) {
        std::fprintf(stderr,
                     "model386: ended by Ctrl-C (DOS's own int 23h handler, exit code 0)\n");
        return ENDED_BY_CTRL_C;
    }
    if (!options.expectations.empty()) return expectationsHold(options, facts) ? 0 : 1;
    return facts.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string complaint;
    if (!parseOptions(argc, argv, options, complaint)) {
        printUsage(complaint);
        return USAGE;
    }
    Engines engines;
    if (!engines.open()) return MODEL_STOPPED;
    Model model(options, engines.uc, engines.capstone);
    std::string error;
    if (!model.setUp(error)) {
        std::fprintf(stderr, "model386: %s\n", error.c_str());
        return MODEL_STOPPED;
    }
    model.run();
    std::fflush(stdout);
    RunFacts facts = model.facts();
    readStreamFacts(options.dos.directory, facts.stream);
    writeOutputs(options, facts, model);
    return exitStatus(options, facts);
}
