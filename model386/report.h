// What a run of the model found, written out: the readable report, one line
// of JSON, one line for a table of runs.
#pragma once

#include <string>

#include "run_facts.h"

struct ReportOptions {
    bool listForms = false;
    unsigned topFunctions = 15;
};

// The readable report.
std::string formatReport(const RunFacts& facts, const ReportOptions& options);
// The same figures as one line of JSON.
std::string formatJson(const RunFacts& facts);
// One tab-separated line for a summary table: the label, the rate, the
// frames, the clocks a frame, then for each processor its real-time factor
// without and with the prefix clocks, then for each its factor with the bus
// without and with a wait state.
std::string formatSummary(const RunFacts& facts);
