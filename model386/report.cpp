// The report of a run: the totals by the table, the four processors, the
// sensitivities the table leaves out, the functions by share, and the forms.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <vector>

#include "report.h"

#include "runtime/posix/cp437.h"

namespace {

// The SX's 16-bit bus moves a 32-bit operand in two bus cycles instead of
// one; at two clocks a bus cycle with no wait states, two clocks more each.
constexpr uint64_t SX_CLOCKS_PER_32_BIT_TRANSFER = 2;
// Without wait states; busFloor adds the machine's wait states to it, so a cycle there takes 2
// clocks or 3.
constexpr uint64_t CLOCKS_PER_BUS_CYCLE = 2;
// One 16-bit sample after another, 1,152 x 2 bytes, so it must change together with
// SAMPLES_PER_FRAME.
constexpr uint64_t BYTES_PER_FRAME = 2304;  // 1,152 16-bit samples
constexpr uint64_t SAMPLES_PER_FRAME = 1152;

// 1234567 as "1,234,567".
std::string grouped(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: for 1234567
        // before i = 1 (6 left) and i = 4 (3 left). The test on i keeps 123456 from starting with
        // one.
        if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// A value with a fixed number of decimals, as text. snprintf cuts what does not fit in the buffer
// instead of running past it.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A share with one decimal: 1 of 8 gives "12.5%". With a whole of zero there is nothing to divide
// by and the cell shows "-".
std::string percent(uint64_t part, uint64_t whole) {
    return whole == 0
               ? "-"
               : fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + "%";
}

// A cell of the text screen as UTF-8, in code page 437: NUL and FFh (the
// no-break space) as blanks, the other control bytes as FAh, the middle dot.
void appendCell(uint8_t byte, std::string& line) {
    if (byte == 0 || byte == 0xFF) {
        // Both become a plain space, which lets writeScreen trim them from the end of a row like
        // typed spaces.
        line += ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
        appendCp437AsUtf8(0xFA, line);
    } else {
        appendCp437AsUtf8(byte, line);
    }
}

double audioSeconds(const StreamFacts& stream) {
    if (stream.rate == 0) return 0;
    return static_cast<double>(stream.frames * SAMPLES_PER_FRAME) / stream.rate;
}

// The four processors' figures: total clocks of the run on each.
struct ProcessorFigures {
    const char* name;
    // The nominal clock; clocks / (megahertz * 1e6) gives the seconds of the run.
    double megahertz;
    // Whether the data bus is 16 bits wide; busMachine takes it to find the matching bus.
    bool sx;
    uint64_t clocks;              // the table's, plus the SX's extra bus cycles on an SX
    uint64_t clocksWithPrefixes;  // and one clock per prefix byte
};

// Derives the four processors from one set of counts, since the run is counted once and not per
// processor. The order here is the order of the rows in the report and of the columns in
// formatSummary, so a change moves the summary's columns.
std::vector<ProcessorFigures> processorFigures(const Counts& counts) {
    // Each 32-bit transfer costs an SX one more bus cycle: 1,000 of them add 2,000 clocks.
    const uint64_t sxExtra = counts.transfers32 * SX_CLOCKS_PER_32_BIT_TRANSFER;
    std::vector<ProcessorFigures> figures = {
        {"386DX-33", 33, false, counts.clocks, 0},
        {"386DX-40", 40, false, counts.clocks, 0},
        {"386SX-16", 16, true, counts.clocks + sxExtra, 0},
        {"386SX-25", 25, true, counts.clocks + sxExtra, 0},
    };
    // Added after the table is built, on top of clocks that already hold the SX's extra, so the
    // figure with prefixes includes both on an SX.
    for (ProcessorFigures& figure : figures)
        figure.clocksWithPrefixes = figure.clocks + counts.prefixBytes;
    return figures;
}

// A count a frame, rounded, or "-" without frames.
std::string perFrame(uint64_t count, const StreamFacts& stream) {
    if (!stream.frames) return "-";
    // Adding 0.5 before the cast cuts off the fraction rounds to the nearest: 1,000 clocks over 3
    // frames give 333, 5 over 2 give 3.
    return grouped(static_cast<uint64_t>(count / static_cast<double>(stream.frames) + 0.5));
}

// How the run ended, on which processor, and what the program found.
void writeOutcome(std::ostream& out, const RunFacts& facts) {
    out << "== " << facts.label << " ==\n";
    if (!facts.stopReason.empty()) out << "STOPPED: " << facts.stopReason << "\n";
    // The exit code means something only once the program has ended; without that its default of 0
    // would look like a success.
    out << "exit code " << (facts.exited ? std::to_string(facts.exitCode) : "none (did not end)");
    out << "; processor model " << facts.cpu;
    // -1 stands for a class that is not known, so 0 is still printed as a class found.
    if (facts.processorClass >= 0) out << "; processor class found " << facts.processorClass;
    out << "\n";
    if (!facts.ctrlC.empty()) out << "Ctrl-C: " << facts.ctrlC << "\n";
    // Zero means no instruction was checked, and the line is left out rather than claiming a check
    // of nothing.
    if (facts.not8086Checked != 0)
        out << "8086 check: " << grouped(facts.not8086Checked)
            << " instructions executed, every one an 8086 instruction\n";
    // A paragraph is 16 bytes: 40,000 paragraphs are 640,000 bytes. The ull makes the product 64
    // bits wide, as a large 32-bit count times 16 could wrap.
    if (facts.largestFreeReported != 0)
        out << "free memory DOS reported: " << grouped(facts.largestFreeReported) << " paragraphs ("
            << grouped(facts.largestFreeReported * 16ull) << " bytes)\n";
}

// Sample rate, frames and length of the audio. It depends on DEMO.WAV having been found, not on
// the stream: with the wave but no known rate it still prints, with "rate unknown" and 0.000 s.
void writeStream(std::ostream& out, const StreamFacts& s) {
    if (!s.haveWave) return;
    out << "stream: " << (s.rate ? std::to_string(s.rate) + " Hz" : "rate unknown") << ", "
        << grouped(s.frames) << " frames (DEMO.WAV: " << grouped(s.waveDataBytes)
        << " bytes of samples";
    // 4,608 bytes are exactly 2 frames; 5,000 leave 392 over and get the remark.
    if (s.waveDataBytes % BYTES_PER_FRAME != 0) out << ", not a whole number of frames";
    // An unknown stream rate is 0 and so differs from a real one in the wave's header, which is
    // then printed as the only rate there is.
    if (s.waveRate != s.rate) out << ", its header says " << s.waveRate << " Hz";
    out << "), " << fixed(audioSeconds(s), 3) << " s of audio\n";
}

// The totals by the table, and the services, which it does not count.
void writeTotals(std::ostream& out, const RunFacts& facts) {
    const Counts& c = facts.counts;
    const StreamFacts& s = facts.stream;
    out << "\nBy the table (Intel's 80386 Programmer's Reference Manual, chapter 17):\n";
    out << "  instructions executed   " << grouped(c.instructions) << "\n";
    out << "  clocks                  " << grouped(c.clocks);
    // Left out without frames, where perFrame would only give "-".
    if (s.frames) out << "   (" << perFrame(c.clocks, s) << " a frame)";
    out << "\n";
    out << "  conditional transfers   " << grouped(c.taken) << " taken, " << grouped(c.notTaken)
        << " not taken\n";
    out << "  string elements         " << grouped(c.repeatedElements) << " under REP\n";
    // The test also guards the division: a program without multiplications has no average.
    if (c.multiplies)
        out << "  multiplications         " << grouped(c.multiplies) << ", "
            << fixed(static_cast<double>(c.multiplyClocks) / static_cast<double>(c.multiplies), 2)
            << " clocks each on average (early-out)\n";
    out << "  services (not counted)  ";
    bool first = true;
    // The map hands out its entries sorted by name, so two runs list their services in the same
    // order.
    for (const auto& [name, count] : facts.serviceCalls) {
        out << (first ? "" : ", ") << name << " x" << grouped(count);
        first = false;
    }
    out << "\n    (each INT counts its own 37 clocks; the DOS and BIOS work behind it does "
           "not)\n";
}

// The time and the real-time factor on each processor, without and with
// the prefix clocks.
void writeProcessors(std::ostream& out, const RunFacts& facts) {
    const StreamFacts& s = facts.stream;
    // 0 when the rate is unknown; the factors below are then printed as 0.000, which means no
    // figure and not an infinitely fast processor.
    const double seconds = audioSeconds(s);
    out << "\nOn each processor, at its nominal clock:\n"
           "  DX: the table's clocks. SX: the table's clocks + 2 for each 32-bit data transfer"
           " the\n"
           "  program made (a 4-byte read or write: 32-bit operands, read and write apart when"
           " both,\n"
           "  32-bit pushes and pops with the 66h CALL's and RET's return addresses, 32-bit "
           "string\n"
           "  elements), its second 16-bit bus cycle at 2 clocks without wait states. With "
           "prefixes:\n"
           "  one clock more for each prefix byte executed.\n";
    out << "  processor    clocks/frame    seconds  x real time  |  with prefixes: clocks/frame"
           "    seconds  x real time\n";
    // Time is clocks over frequency, and the factor is time over audio: 66,000,000 clocks at 33
    // MHz take 2 s, and for 4 s of audio that is 0.500, twice as fast as needed.
    for (const ProcessorFigures& f : processorFigures(facts.counts)) {
        const double time = static_cast<double>(f.clocks) / (f.megahertz * 1e6);
        const double timePrefixed = static_cast<double>(f.clocksWithPrefixes) / (f.megahertz * 1e6);
        char line[256];
        // The column widths match the heading written above the loop; the two have to change
        // together.
        std::snprintf(line, sizeof line, "  %-10s %14s %10.2f %12.3f  |  %27s %10.2f %12.3f\n",
                      f.name, perFrame(f.clocks, s).c_str(), time,
                      seconds > 0 ? time / seconds : 0.0, perFrame(f.clocksWithPrefixes, s).c_str(),
                      timePrefixed, seconds > 0 ? timePrefixed / seconds : 0.0);
        out << line;
    }
    out << "  (x real time: 386 seconds per second of audio; below 1 keeps up)\n";
}

// The index in BUS_MACHINE of a processor's bus at a number of wait states.
unsigned busMachine(bool sx, unsigned waitStates) {
    // A width of 2 bytes marks the SX's bus, any other the DX's. The search relies on BUS_MACHINE
    // having both widths with each number of wait states asked for, as no match gives index 0, the
    // same answer as a match on the first entry.
    for (unsigned i = 0; i < BUS_MACHINES; ++i)
        if ((BUS_MACHINE[i].widthBytes == 2) == sx && BUS_MACHINE[i].waitStates == waitStates)
            return i;
    return 0;
}

// No schedule of the run on a machine is faster than its instructions with
// their data in series and the code free, nor than the bus busy with the
// code's bytes, each fetched once, and the data.
uint64_t busFloor(const Counts& c, unsigned machine) {
    // Takes the larger of two lower bounds, since a run can beat neither. The bound from the data
    // was added up during the run; the bound from the bus is worked out here from bytes and
    // cycles.
    const BusMachine& m = BUS_MACHINE[machine];
    // 2 clocks without wait states, 3 with one.
    const uint64_t cycle = CLOCKS_PER_BUS_CYCLE + m.waitStates;
    // The division rounds down, which keeps this a floor. 1,001 code bytes on a 4-byte bus are 250
    // cycles; with 100 data cycles that makes 350, at one wait state 1,050 clocks.
    const uint64_t busy = (c.codeBytes / m.widthBytes + c.bus[machine].dataCycles) * cycle;
    return std::max(c.bus[machine].dataInSeries, busy);
}

// Seconds of processor time per second of audio, 0 when the length of the audio is unknown. The
// megahertz come in here only, so processors that share a bus share its clocks and differ in this
// factor.
double realTime(uint64_t clocks, double megahertz, double seconds) {
    return seconds > 0 ? static_cast<double>(clocks) / (megahertz * 1e6) / seconds : 0.0;
}

// Each processor without and with a wait state, its code fetched and its
// data moved over the bus by the prefetch queue's rules (bus.h).
void writeBus(std::ostream& out, const RunFacts& facts) {
    const Counts& c = facts.counts;
    const StreamFacts& s = facts.stream;
    const double seconds = audioSeconds(s);
    out << "\nWith the bus: the code fetched into the 16-byte prefetch queue and the data moved\n"
           "  over the same bus, 4 bytes a cycle on the DX, 2 on the SX, a cycle 2 clocks without\n"
           "  wait states and 3 with one; the data of each instruction first, then the rest of "
           "its\n"
           "  clocks; a transfer of control empties the queue (model386/README.md). Floor: no\n"
           "  schedule beats the data in series with the code free, nor the bus busy with each\n"
           "  code byte once and the data.\n";
    out << "  processor  wait  clocks/frame  x real time |  floor/frame  x real time |  fetch "
           "cycles  waited for code  data waited\n";
    for (const ProcessorFigures& f : processorFigures(c)) {
        // Two rows for each processor, without and with one wait state.
        for (unsigned waitStates = 0; waitStates <= 1; ++waitStates) {
            // Both DX processors find the same machine, as do both SX ones: their clocks a frame
            // are equal, and only the real-time columns differ.
            const unsigned machine = busMachine(f.sx, waitStates);
            const BusFigures& b = c.bus[machine];
            const uint64_t floor = busFloor(c, machine);
            char line[256];
            std::snprintf(line, sizeof line,
                          "  %-10s %4u %13s %12.3f | %12s %12.3f | %13s %16s %12s\n", f.name,
                          waitStates, perFrame(b.clocks, s).c_str(),
                          realTime(b.clocks, f.megahertz, seconds), perFrame(floor, s).c_str(),
                          realTime(floor, f.megahertz, seconds), perFrame(b.codeCycles, s).c_str(),
                          perFrame(b.codeWait, s).c_str(), perFrame(b.dataWait, s).c_str());
            out << line;
        }
    }
    out << "  (fetch cycles, waited for code and data waited: a frame's worth; the clocks the\n"
           "  instructions waited for their bytes, and their data for a fetch cycle to end)\n";
}

// What the table does not charge, as counts and clock estimates: the
// prefix bytes, the two-register addresses, the code fetch and the data
// transfers on the two buses.
void writeLeftOut(std::ostream& out, const Counts& c) {
    // The arrays are indexed by the size of the transfer in bytes, so only 1, 2 and 4 are of use
    // here and slots 0 and 3 are passed over.
    const uint64_t reads = c.reads[1] + c.reads[2] + c.reads[4];
    const uint64_t writes = c.writes[1] + c.writes[2] + c.writes[4];
    out << "\nWhat the table leaves out (not in the totals above), as counts and clocks:\n";
    // The same number stands as count and as clocks, at one clock for each byte.
    out << "  prefix bytes            " << grouped(c.prefixBytes) << " executed: +"
        << grouped(c.prefixBytes) << " clocks at one each (" << percent(c.prefixBytes, c.clocks)
        << ")\n";
    out << "  two-register addresses  " << grouped(c.twoRegisterAddresses)
        << " memory operands with a base and an index (LEA's included): +"
        << grouped(c.twoRegisterAddresses) << " clocks at one each ("
        << percent(c.twoRegisterAddresses, c.clocks) << ")\n";
    // Bytes over bus width, rounded down to whole cycles, as if the code were fetched in full
    // units and nothing fetched in vain; the prefetch queue's own count is in writeBus.
    out << "  code fetch              " << grouped(c.codeBytes)
        << " bytes of instructions executed;\n"
        << "                          DX, 4 bytes a bus cycle: " << grouped(c.codeBytes / 4)
        << " cycles, " << grouped(c.codeBytes / 4 * CLOCKS_PER_BUS_CYCLE)
        << " clocks; SX, 2 bytes: " << grouped(c.codeBytes / 2) << " cycles, "
        << grouped(c.codeBytes / 2 * CLOCKS_PER_BUS_CYCLE) << " clocks\n";
    out << "  data transfers          " << grouped(reads) << " reads (" << grouped(c.reads[1])
        << " 8-bit, " << grouped(c.reads[2]) << " 16-bit, " << grouped(c.reads[4]) << " 32-bit), "
        << grouped(writes) << " writes (" << grouped(c.writes[1]) << ", " << grouped(c.writes[2])
        << ", " << grouped(c.writes[4]) << ")\n";
    // These cycles already contain the cost of misalignment. A 4-byte read at address 1 touches
    // the dwords at 0 and 4, two cycles on the DX, and the words at 0, 2 and 4, three on the SX.
    out << "                          DX bus cycles " << grouped(c.dxDataCycles) << " ("
        << grouped(c.dxDataCycles * CLOCKS_PER_BUS_CYCLE) << " clocks), SX bus cycles "
        << grouped(c.sxDataCycles) << " (" << grouped(c.sxDataCycles * CLOCKS_PER_BUS_CYCLE)
        << " clocks); " << grouped(c.misaligned) << " misaligned\n";
    // The same sum as the busy bus in busFloor, for the machines without wait states.
    const uint64_t dxBus = (c.codeBytes / 4 + c.dxDataCycles) * CLOCKS_PER_BUS_CYCLE;
    const uint64_t sxBus = (c.codeBytes / 2 + c.sxDataCycles) * CLOCKS_PER_BUS_CYCLE;
    // Each share is of that processor's own total: the DX's is the table's clocks, the SX's has
    // the extra for 32-bit transfers added as in processorFigures. A share above 100% means the
    // bus would need longer than the instructions do.
    out << "  bus time, code and data "
        << "DX " << grouped(dxBus) << " clocks (" << percent(dxBus, c.clocks)
        << " of the table's), SX " << grouped(sxBus) << " clocks ("
        << percent(sxBus, c.clocks + c.transfers32 * SX_CLOCKS_PER_32_BIT_TRANSFER)
        << " of the SX total), at 2 clocks a bus cycle and no wait states\n";
}

// The functions that ran, by their clocks: the first topFunctions of them,
// then the others together.
void writeFunctions(std::ostream& out, const RunFacts& facts, unsigned topFunctions) {
    const Counts& c = facts.counts;
    const StreamFacts& s = facts.stream;
    // Without clocks there are no shares to show.
    if (facts.functions.empty() || !c.clocks) return;
    // Pointers into facts.functions, so sorting moves no strings and leaves the caller's order
    // alone. They hold as long as facts does.
    std::vector<const FunctionUse*> order;
    for (const FunctionUse& f : facts.functions)
        if (f.instructions) order.push_back(&f);
    // Most clocks first. The sort is not stable, so functions with equal clocks may come in any
    // order.
    std::sort(order.begin(), order.end(),
              [](const FunctionUse* a, const FunctionUse* b) { return a->clocks > b->clocks; });
    out << "\nFunctions by share of the clocks (with the bus: the clocks a frame its instructions "
           "add on each bus):\n";
    // The four bus columns are busClocks[0] to [3], so the headings rely on the order of
    // BUS_MACHINE: DX without and with a wait state, then the SX likewise.
    out << "   share        clocks   clocks/frame  with the bus: DX 0ws     DX 1ws     SX 0ws     "
           "SX 1ws  instructions  function\n";
    // Gathers the functions past the limit; its counters start at zero by their initializers.
    FunctionUse rest;
    size_t others = 0;
    // Prints one row, for a function or for the sum of the others, which is why the name is passed
    // separately. A name too long for the buffer is cut, and the line's newline with it.
    auto line = [&](const FunctionUse& f, const std::string& name) {
        char text[512];
        std::snprintf(text, sizeof text, "  %6s %14s %14s %23s %10s %10s %10s %13s  %s\n",
                      percent(f.clocks, c.clocks).c_str(), grouped(f.clocks).c_str(),
                      perFrame(f.clocks, s).c_str(), perFrame(f.busClocks[0], s).c_str(),
                      perFrame(f.busClocks[1], s).c_str(), perFrame(f.busClocks[2], s).c_str(),
                      perFrame(f.busClocks[3], s).c_str(), grouped(f.instructions).c_str(),
                      name.c_str());
        out << text;
    };
    for (size_t i = 0; i < order.size(); ++i) {
        const FunctionUse& f = *order[i];
        // With a limit of 15 and 20 functions, 15 get their own row and 5 go into "(5 others)". A
        // limit of 0 puts every function there.
        if (i < topFunctions) {
            line(f, f.name);
            continue;
        }
        ++others;
        rest.clocks += f.clocks;
        rest.instructions += f.instructions;
        for (unsigned b = 0; b < BUS_MACHINES; ++b) rest.busClocks[b] += f.busClocks[b];
    }
    // No row when the limit covers them all.
    if (others) {
        char name[32];
        std::snprintf(name, sizeof name, "(%zu others)", others);
        line(rest, name);
    }
}

// The forms that ran whose figure the manual leaves unclear, with what the
// model took; with listForms, every form that ran, by its clocks.
void writeForms(std::ostream& out, const RunFacts& facts, bool listForms) {
    bool anyNote = false;
    for (const FormUse& f : facts.forms) {
        // A form may come without a table entry, so the pointer is tested before its note is read.
        if (!f.count || !f.entry || !f.entry->note) continue;
        // The heading waits for the first note, so a run without one prints no empty section.
        if (!anyNote) out << "\nForms executed whose figure the manual leaves unclear:\n";
        anyNote = true;
        out << "  " << f.form << " x" << grouped(f.count) << ": " << f.entry->note << "\n";
    }
    if (!listForms) return;
    // Pointers again, to sort by clocks without touching facts.forms.
    std::vector<const FormUse*> order;
    for (const FormUse& f : facts.forms)
        if (f.count) order.push_back(&f);
    std::sort(order.begin(), order.end(),
              [](const FormUse* a, const FormUse* b) { return a->clocks > b->clocks; });
    out << "\nForms executed:\n   share        clocks         count  form\n";
    for (const FormUse* f : order) {
        char line[256];
        std::snprintf(line, sizeof line, "  %6s %14s %13s  %s\n",
                      percent(f->clocks, facts.counts.clocks).c_str(), grouped(f->clocks).c_str(),
                      grouped(f->count).c_str(), f->form.c_str());
        out << line;
    }
}

// The text screen's characters down to its last row that is not blank.
void writeScreen(std::ostream& out, const std::vector<uint8_t>& screen) {
    if (screen.empty()) return;
    // A cell takes two bytes, the character first and its attribute after it: row 1, column 2 is
    // at (80 + 2) * 2 = 164. Nothing checks the bounds, so a screen that is not empty must hold 80
    // x 25 cells, 4,000 bytes.
    auto character = [&](int row, int column) { return screen[(row * 80 + column) * 2]; };
    // Stays -1 for a blank screen, and then neither the heading nor a row is printed.
    int last = -1;
    // Rows are visited from the top, so the last assignment leaves the lowest row with a character
    // in it. Blank rows above that one are still printed, to keep the layout.
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            if (character(row, column) != ' ' && character(row, column) != 0) last = row;
    if (last >= 0) out << "\nThe text screen at the end (characters only):\n";
    for (int row = 0; row <= last; ++row) {
        std::string line;
        // Converted first and trimmed after: the bytes appendCell turned into spaces then go from
        // the end of the row as well.
        for (int column = 0; column < 80; ++column) appendCell(character(row, column), line);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << "  |" << line << "\n";
    }
}

// A string as JSON: quoted, its quotes and backslashes escaped, control
// characters left out.
std::string jsonText(const std::string& value) {
    std::string quoted = "\"";
    for (char ch : value) {
        // The backslash goes in ahead of the character, which is itself added below.
        if (ch == '"' || ch == '\\') quoted += '\\';
        // Dropping newlines too keeps the JSON on one line. Where char is signed, bytes from 80h
        // up are negative and would be dropped as well without the cast.
        if (static_cast<unsigned char>(ch) < 0x20) continue;
        quoted += ch;
    }
    return quoted + "\"";
}

// Writes a member that begins with its own comma, so it has to follow another member of the
// object, as it does in formatJson. An unknown audio length gives factors of 0, since "-" would
// not be a JSON number.
void writeJsonProcessors(std::ostream& out, const Counts& c, double seconds) {
    out << ",\"processors\":{";
    bool first = true;
    for (const ProcessorFigures& f : processorFigures(c)) {
        const double time = static_cast<double>(f.clocks) / (f.megahertz * 1e6);
        const double timePrefixed = static_cast<double>(f.clocksWithPrefixes) / (f.megahertz * 1e6);
        out << (first ? "" : ",") << jsonText(f.name) << ":{\"clocks\":" << f.clocks
            << ",\"clocksWithPrefixes\":" << f.clocksWithPrefixes
            << ",\"seconds\":" << fixed(time, 4)
            << ",\"secondsWithPrefixes\":" << fixed(timePrefixed, 4)
            << ",\"factor\":" << fixed(seconds > 0 ? time / seconds : 0, 4)
            << ",\"factorWithPrefixes\":" << fixed(seconds > 0 ? timePrefixed / seconds : 0, 4)
            << "}";
        first = false;
    }
    out << "}";
}

// Keyed by bus machine and not by processor, as the clocks do not depend on the frequency. It also
// begins with a comma. The queue flushes and the data in series appear here but not in the
// readable report.
void writeJsonBus(std::ostream& out, const Counts& c) {
    out << ",\"bus\":{";
    for (unsigned i = 0; i < BUS_MACHINES; ++i) {
        const BusFigures& b = c.bus[i];
        out << (i ? "," : "") << jsonText(BUS_MACHINE[i].name) << ":{\"clocks\":" << b.clocks
            << ",\"floor\":" << busFloor(c, i) << ",\"dataInSeries\":" << b.dataInSeries
            << ",\"codeCycles\":" << b.codeCycles << ",\"dataCycles\":" << b.dataCycles
            << ",\"codeWait\":" << b.codeWait << ",\"dataWait\":" << b.dataWait
            << ",\"queueFlushes\":" << b.queueFlushes << "}";
    }
    out << "}";
}

// The functions that ran.
void writeJsonFunctions(std::ostream& out, const std::vector<FunctionUse>& functions) {
    out << ",\"functions\":[";
    bool first = true;
    // In the order of facts.functions, unsorted and without a limit, unlike writeFunctions.
    for (const FunctionUse& f : functions) {
        // Skipped entries are why the comma hangs on a flag and not on the position in the list.
        if (!f.instructions) continue;
        out << (first ? "" : ",") << "{\"name\":" << jsonText(f.name) << ",\"clocks\":" << f.clocks
            << ",\"instructions\":" << f.instructions << ",\"busClocks\":[";
        for (unsigned i = 0; i < BUS_MACHINES; ++i) out << (i ? "," : "") << f.busClocks[i];
        out << "]}";
        first = false;
    }
    out << "]";
}

}  // namespace

// Puts the sections together in reading order. The outcome, the stream, the screen and the time on
// the host are there for each run; the sections in between need counts.
std::string formatReport(const RunFacts& facts, const ReportOptions& options) {
    std::ostringstream out;
    writeOutcome(out, facts);
    writeStream(out, facts.stream);
    // Without counting the counters say nothing about the program, so one line takes the place of
    // tables of zeros.
    if (!facts.counting) {
        out << "(run without counting)\n";
    } else {
        writeTotals(out, facts);
        writeProcessors(out, facts);
        writeBus(out, facts);
        writeLeftOut(out, facts.counts);
        writeFunctions(out, facts, options.topFunctions);
        writeForms(out, facts, options.listForms);
    }
    writeScreen(out, facts.screen);
    out << "(model ran " << fixed(facts.hostSeconds, 1) << " s on this machine)\n";
    return out.str();
}

// Writes one object without a newline at its end. Nothing is left out for a run without counting
// or without an exit: the figures stand at what the facts hold, and "counting" and "exited" tell a
// reader whether they mean anything.
std::string formatJson(const RunFacts& facts) {
    const Counts& c = facts.counts;
    const StreamFacts& s = facts.stream;
    std::ostringstream out;
    const double seconds = audioSeconds(s);
    out << "{\"stream\":" << jsonText(facts.label) << ",\"cpu\":" << jsonText(facts.cpu)
        << ",\"exited\":" << (facts.exited ? "true" : "false") << ",\"exit\":" << facts.exitCode
        << ",\"stopped\":" << jsonText(facts.stopReason)
        << ",\"processorClass\":" << facts.processorClass << ",\"rate\":" << s.rate
        << ",\"frames\":" << s.frames << ",\"audioSeconds\":" << fixed(seconds, 6)
        << ",\"counting\":" << (facts.counting ? "true" : "false")
        << ",\"instructions\":" << c.instructions << ",\"clocks\":" << c.clocks
        << ",\"prefixBytes\":" << c.prefixBytes
        << ",\"twoRegisterAddresses\":" << c.twoRegisterAddresses
        << ",\"codeBytes\":" << c.codeBytes << ",\"transfers32\":" << c.transfers32
        << ",\"dxDataCycles\":" << c.dxDataCycles << ",\"sxDataCycles\":" << c.sxDataCycles
        << ",\"misaligned\":" << c.misaligned << ",\"taken\":" << c.taken
        << ",\"notTaken\":" << c.notTaken << ",\"repeatedElements\":" << c.repeatedElements;
    // These three each begin with a comma and so must come after the members above and before the
    // closing brace.
    writeJsonProcessors(out, c, seconds);
    writeJsonBus(out, c);
    writeJsonFunctions(out, facts.functions);
    out << "}";
    return out.str();
}

// Builds the line from 20 fields: 4 for the run, 2 for each of the four processors by the table,
// then 2 for each with the bus. Missing values are written as "-" so that the columns stay in
// place. The newline is left to the caller.
std::string formatSummary(const RunFacts& facts) {
    const StreamFacts& s = facts.stream;
    const double seconds = audioSeconds(s);
    // Adding half the divisor rounds to the nearest in whole numbers: for 1,000 clocks and 3
    // frames, (1,000 + 1) / 3 = 333. No commas group the digits, unlike in perFrame, so the field
    // reads as a plain number.
    std::string line =
        facts.label + "\t" + std::to_string(s.rate) + "\t" + std::to_string(s.frames) + "\t" +
        (s.frames ? std::to_string((facts.counts.clocks + s.frames / 2) / s.frames) : "-");
    for (const ProcessorFigures& f : processorFigures(facts.counts)) {
        const double time = static_cast<double>(f.clocks) / (f.megahertz * 1e6);
        const double timePrefixed = static_cast<double>(f.clocksWithPrefixes) / (f.megahertz * 1e6);
        line += '\t';
        // Tested here as well, since realTime and the report show an unknown factor as 0 and the
        // table wants "-".
        line += seconds > 0 ? fixed(time / seconds, 3) : "-";
        line += '\t';
        line += seconds > 0 ? fixed(timePrefixed / seconds, 3) : "-";
    }
    // Then each processor with the bus, without and with a wait state.
    for (const ProcessorFigures& f : processorFigures(facts.counts)) {
        for (unsigned waitStates = 0; waitStates <= 1; ++waitStates) {
            // Only the clocks depend on the bus; realTime then brings in the processor's
            // frequency.
            const uint64_t clocks = facts.counts.bus[busMachine(f.sx, waitStates)].clocks;
            line += '\t';
            line += seconds > 0 ? fixed(realTime(clocks, f.megahertz, seconds), 3) : "-";
        }
    }
    return line;
}
