#pragma once

#include "protocol/meter_model.h"
#include "ui/language.h"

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
    // --meters all|one: every meter that answers, or the first one only, for this run; nullopt:
    // as chosen in 视图 → 多表.
    std::optional<bool> severalMeters;
    // --model NAME: the meter model spoken to, for this run; nullopt: the one kept in the settings
    // (meter/model), else the default.
    const MeterModel* model = nullptr;
    QString latencyTrace;         // --trace-latency FILE: opt-in timestamps of readings shown
    QString automation;           // --automation NAME: remote control over a local socket (tests)
    QString openView;             // --open-view curve|history|realtime: pressed once after start-up
    bool exitAfterShown = false;  // --exit-after-shown: quit once the window has painted
    QString loopLagTrace;  // --trace-loop-lag FILE: opt-in event-loop delay, one line a second
    std::optional<Language> language;  // --language zh|en: for this run only, the kept choice stays
};

[[nodiscard]] CommandLine parseCommandLine(const QStringList& arguments);

// The arguments without Qt's own options (-platform NAME, -style NAME, -reverse, the X11 ones such
// as -display NAME, ...), as the application object takes them. The program reads what this
// leaves before that object exists, so --help, --version and a mistyped option are answered
// where there is no display; once the object exists, what it left is read again and counts.
[[nodiscard]] QStringList withoutQtOptions(const QStringList& arguments);
