#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

enum class CliCommand { Read, Records, Ports };
enum class OutputFormat { Csv, Jsonl, Txt };

// What the reader's command line asks for. When exitCode is set the program prints message (to
// standard output for status 0, to standard error otherwise) and ends without touching a port.
struct CliOptions {
    std::optional<int> exitCode;
    QString message;
    CliCommand command = CliCommand::Read;
    std::vector<std::pair<int, QString>> portOverrides;  // --port N=DEVICE, in the order given
    bool demo = false;
    std::optional<int> count;                 // read: stop after this many readings
    std::optional<double> durationSeconds;    // read: stop after this long
    double timeoutSeconds = 10;               // how long the meter may take to answer
    OutputFormat format = OutputFormat::Csv;  // read: csv or jsonl; records: txt or csv
    QString outPath;                          // records: a file instead of standard output
    bool quiet = false;                       // no progress reports on standard error
};

// arguments[0] is the program's name, as in argv.
[[nodiscard]] CliOptions parseCliArguments(const QStringList& arguments);
