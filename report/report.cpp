#include "report/report.h"

// Filled in with the console report.
void showInformation(HostServices&, ProgressBar&, const StreamInfo&) {}
void updateProgress(HostServices&, const ProgressBar&, const StreamInfo&) {}
void showSummary(HostServices&, const ProgressBar&, const StreamInfo&) {}
