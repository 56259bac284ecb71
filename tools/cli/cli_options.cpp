#include "cli_options.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <cmath>
#include <map>
#include <set>

namespace {

const QString kProgram = QStringLiteral("clampmeter-cli");

const QString kDescription = QStringLiteral(
    "Reads a handheld AC/DC clamp meter without a window. It finds the meter on serial ports 1 "
    "to 10 as the clampmeter program does.\n"
    "\n"
    "Commands:\n"
    "  read     Write each live reading (about two a second) as a CSV or JSON line.\n"
    "  records  Read the meter's stored records and write their listing.\n"
    "  ports    List the devices behind port numbers 1 to 10.\n"
    "\n"
    "Exit status: 0 done, 1 output error, 2 bad usage, 3 no meter answered within --timeout.");

CliOptions usageError(const QString& problem) {
    CliOptions result;
    result.exitCode = 2;
    result.message = QStringLiteral("%1: %2 (see %1 --help)\n").arg(kProgram, problem);
    return result;
}

// A positive number of seconds, '.' as the decimal mark whatever the locale.
std::optional<double> parseSeconds(const QString& text) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    return seconds;
}

}  // namespace

CliOptions parseCliArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("read, records or ports."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral(
            "Map port number N (1 to 10) to DEVICE, e.g. --port 1=/dev/ttyUSB0. Repeatable."),
        QStringLiteral("N=DEVICE"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral("read, records: start a simulated meter on a pseudo-terminal as port 1."));
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("read: stop after N readings."),
                                         QStringLiteral("N"));
    const QCommandLineOption durationOption(QStringLiteral("duration"),
                                            QStringLiteral("read: stop after SECONDS."),
                                            QStringLiteral("SECONDS"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral("read, records: give up when no meter has answered after SECONDS "
                       "(default 10)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("read: csv (default) or jsonl. records: txt (default, the listing the "
                       "window saves) or csv."),
        QStringLiteral("FORMAT"));
    const QCommandLineOption outOption(
        QStringLiteral("out"),
        QStringLiteral("records: write FILE (replaced only once complete) instead of standard "
                       "output."),
        QStringLiteral("FILE"));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet"),
        QStringLiteral("read, records: no progress reports on standard error, errors only."));
    parser.addOptions({portOption, demoOption, countOption, durationOption, timeoutOption,
                       formatOption, outOption, quietOption});

    if (!parser.parse(arguments)) return usageError(parser.errorText());
    // --help-all is Qt's own addition to the help option; there are no further options to show.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        CliOptions result;
        result.exitCode = 0;
        // Read before any application object exists: name the program ourselves.
        result.message = parser.helpText().replace(QStringLiteral("<executable_name>"), kProgram);
        return result;
    }
    if (parser.isSet(versionOption)) {
        CliOptions result;
        result.exitCode = 0;
        result.message =
            QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(CLAMPMETER_VERSION));
        return result;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return usageError(QStringLiteral("no command given"));
    if (positional.size() > 1) {
        return usageError(QStringLiteral("unexpected argument '%1'").arg(positional[1]));
    }
    static const std::map<QString, CliCommand> commands = {
        {QStringLiteral("read"), CliCommand::Read},
        {QStringLiteral("records"), CliCommand::Records},
        {QStringLiteral("ports"), CliCommand::Ports},
    };
    const auto command = commands.find(positional[0]);
    if (command == commands.end()) {
        return usageError(QStringLiteral("unknown command '%1'").arg(positional[0]));
    }

    CliOptions result;
    result.command = command->second;

    // Each option belongs to the commands it can change; given to another it is a mistake.
    const std::map<QString, std::set<CliCommand>> appliesTo = {
        {QStringLiteral("demo"), {CliCommand::Read, CliCommand::Records}},
        {QStringLiteral("count"), {CliCommand::Read}},
        {QStringLiteral("duration"), {CliCommand::Read}},
        {QStringLiteral("timeout"), {CliCommand::Read, CliCommand::Records}},
        {QStringLiteral("format"), {CliCommand::Read, CliCommand::Records}},
        {QStringLiteral("out"), {CliCommand::Records}},
        {QStringLiteral("quiet"), {CliCommand::Read, CliCommand::Records}},
    };
    for (const auto& [name, commandsTaking] : appliesTo) {
        if (parser.isSet(name) && commandsTaking.count(result.command) == 0) {
            return usageError(
                QStringLiteral("--%1 does not apply to '%2'").arg(name, command->first));
        }
    }

    static const QRegularExpression mapping(QStringLiteral("^(\\d{1,2})=(.+)$"));
    for (const QString& value : parser.values(portOption)) {
        const auto m = mapping.match(value);
        const int number = m.hasMatch() ? m.captured(1).toInt() : 0;
        if (number < 1 || number > 10) {
            return usageError(
                QStringLiteral("bad --port value '%1': expected N=DEVICE with N from 1 to 10")
                    .arg(value));
        }
        result.portOverrides.emplace_back(number, m.captured(2));
    }

    if (parser.isSet(countOption)) {
        bool ok = false;
        const int count = parser.value(countOption).toInt(&ok);
        if (!ok || count < 1) {
            return usageError(QStringLiteral("bad --count value '%1': expected a whole number "
                                             "of 1 or more")
                                  .arg(parser.value(countOption)));
        }
        result.count = count;
    }
    for (const QCommandLineOption* option : {&durationOption, &timeoutOption}) {
        if (!parser.isSet(*option)) continue;
        const QString text = parser.value(*option);
        const std::optional<double> seconds = parseSeconds(text);
        if (!seconds) {
            return usageError(
                QStringLiteral("bad --%1 value '%2': expected a number of seconds above 0")
                    .arg(option->names().first(), text));
        }
        if (option == &durationOption) {
            result.durationSeconds = seconds;
        } else {
            result.timeoutSeconds = *seconds;
        }
    }

    const bool reading = result.command == CliCommand::Read;
    result.format = reading ? OutputFormat::Csv : OutputFormat::Txt;
    if (parser.isSet(formatOption)) {
        const QString format = parser.value(formatOption);
        const std::map<QString, OutputFormat> formats =
            reading
                ? std::map<QString, OutputFormat>{{QStringLiteral("csv"), OutputFormat::Csv},
                                                  {QStringLiteral("jsonl"), OutputFormat::Jsonl}}
                : std::map<QString, OutputFormat>{{QStringLiteral("txt"), OutputFormat::Txt},
                                                  {QStringLiteral("csv"), OutputFormat::Csv}};
        const auto found = formats.find(format);
        if (found == formats.end()) {
            return usageError(QStringLiteral("bad --format value '%1': expected %2")
                                  .arg(format, reading ? QStringLiteral("csv or jsonl")
                                                       : QStringLiteral("txt or csv")));
        }
        result.format = found->second;
    }

    if (parser.isSet(outOption)) {
        result.outPath = parser.value(outOption);
        if (result.outPath.isEmpty()) return usageError(QStringLiteral("--out needs a file name"));
    }
    result.demo = parser.isSet(demoOption);
    result.quiet = parser.isSet(quietOption);
    return result;
}
