#pragma once

#include "cli_options.h"

class StopSignals;

// Runs the command the options name on a running QCoreApplication; returns the exit status.
[[nodiscard]] int runCommand(const CliOptions& options, StopSignals& stopSignals);
