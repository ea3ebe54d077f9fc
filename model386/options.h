// The command line of model386 (the options are described at the top of
// model386.cpp): the program, what the model is to be, what it writes, and
// the figures a run must give.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dos_machine.h"

enum class Cpu { I8086, I286, I386, I486 };

struct Options {
    std::string program;
    std::string elf;
    std::string report;
    std::string json;
    std::string summary;
    std::string screen;
    std::string profile;
    std::string label;
    Cpu cpu = Cpu::I386;
    std::string cpuName = "386";
    bool fast = false;
    bool listForms = false;
    unsigned topFunctions = 15;
    DosOptions dos;
    std::vector<std::pair<std::string, uint64_t>> expectations;
};

// Reads the command line into options. False, with what is wrong in
// complaint, for a command line the model does not take.
bool parseOptions(int argc, char** argv, Options& options, std::string& complaint);

// The complaint and how the command line goes, on standard error.
void printUsage(const std::string& complaint);
