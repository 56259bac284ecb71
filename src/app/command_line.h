#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// What the command line asks for. When exitCode is set the program prints message (to standard
// output for status 0, to standard error otherwise) and ends without opening its window.
struct CommandLine {
    std::optional<int> exitCode;
    QString message;
    std::vector<std::pair<int, QString>> portOverrides;  // --port N=DEVICE, in the order given
    bool demo = false;
    QString latencyTrace;
    QString automation;  // --automation NAME: remote control over a local socket (tests)  //
                         // --trace-latency FILE: opt-in timestamps of readings shown
};

[[nodiscard]] CommandLine parseCommandLine(const QStringList& arguments);
