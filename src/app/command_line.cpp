/*
 * Turns the argument list into a CommandLine before any application object exists, and strips Qt's
 * own options so that list can be checked without a display. parseCommandLine registers the
 * program's options on a QCommandLineParser and checks them in order: parse errors, help, version,
 * stray positional arguments, then each option value that needs validating. The first problem
 * returns exit code 2 with a message, help and version return 0, and only a fully valid list comes
 * back with no exit code. withoutQtOptions walks the list once against kQtOptions, dropping each
 * Qt option and, when it takes a separate value, the word after it.
 */
#include "app/command_line.h"

#include "link/port_map.h"

#include <QCommandLineParser>

#include <iterator>

namespace {

// Qt's own options as Qt 6 takes them from the command line: QGuiApplication's, QApplication's and
// the X11 platform's. Each may be written with one dash or two; the ones marked so also as
// -name=VALUE.
struct QtOption {
    const char* name;
    // The next argument is this option's value, unless the value was joined with '='.
    bool takesValue;
    // The option may also be written as one word, -name=VALUE.
    bool joinedValue;
};
// Searched in order, first match wins. "-stylesheet" does not match "style" exactly, and its
// joined check fails because the character after "style" is not '=', so the search goes on to
// "stylesheet".
constexpr QtOption kQtOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"session", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"reverse", false, false},
    {"widgetcount", false, false},
    {"qmljsdebugger", false, true},
    {"testability", false, false},
    {"display", true, false},
    {"geometry", true, false},
    {"title", true, false},
    {"name", true, false},
    {"visual", true, false},
    {"nograb", false, false},
    {"dograb", false, false},
};

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Desktop companion of a handheld AC/DC clamp meter: finds the meter on "
                       "serial ports 1 to 10, "
                       "shows its live reading, plots it and reads its stored records.\n"
                       "Qt's own options are taken too, e.g. -platform offscreen, -style fusion."));
    // The option objects are kept so isSet can test them after parsing.
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral(
            "Map port number N (1 to 10) to DEVICE, e.g. --port 1=/dev/ttyUSB0. Repeatable."),
        QStringLiteral("N=DEVICE"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral(
            "Start a simulated meter on a pseudo-terminal as port 1 (no hardware needed)."));
    const QCommandLineOption metersOption(
        QStringLiteral("meters"),
        QStringLiteral("Read every meter that answers (all), or only the first one found (one), "
                       "for this run; the choice in View > Several meters stays for the next "
                       "start."),
        QStringLiteral("all|one"));
    // The help text names the first model as the default, so meterModelNames() must return at
    // least one name.
    const QCommandLineOption modelOption(
        QStringLiteral("model"),
        QStringLiteral("The meter model spoken to, for this run: %1 (default %2).")
            .arg(meterModelNames().join(QStringLiteral(", ")), meterModelNames().front()),
        QStringLiteral("NAME"));
    const QCommandLineOption traceOption(
        QStringLiteral("trace-latency"),
        QStringLiteral(
            "Append a monotonic timestamp (ns) to FILE each time a live reading is shown."),
        QStringLiteral("FILE"));
    const QCommandLineOption automationOption(
        QStringLiteral("automation"),
        QStringLiteral("Accept remote-control commands on local socket NAME (for automated tests); "
                       "dialogs are then answered by those commands instead of being shown."),
        QStringLiteral("NAME"));
    // Options appear in the help in the order added, so --automation is listed first after help
    // and version.
    parser.addOption(automationOption);
    const QCommandLineOption openViewOption(
        QStringLiteral("open-view"),
        QStringLiteral(
            "Press the view button VIEW (curve, history or realtime) once after start-up."),
        QStringLiteral("VIEW"));
    const QCommandLineOption exitAfterShownOption(
        QStringLiteral("exit-after-shown"),
        QStringLiteral("Quit as soon as the window has been painted once (to time start-up)."));
    const QCommandLineOption loopLagOption(
        QStringLiteral("trace-loop-lag"),
        QStringLiteral(
            "Append to FILE, once a second, the largest delay (us) of a 10 ms probe timer."),
        QStringLiteral("FILE"));
    const QCommandLineOption languageOption(
        QStringLiteral("language"),
        QStringLiteral("Show the window in LANGUAGE (zh or en) for this run only; the language "
                       "chosen in the window stays for the next start."),
        QStringLiteral("LANGUAGE"));
    parser.addOption(portOption);
    parser.addOption(languageOption);
    parser.addOption(openViewOption);
    parser.addOption(exitAfterShownOption);
    parser.addOption(loopLagOption);
    parser.addOption(demoOption);
    parser.addOption(metersOption);
    parser.addOption(modelOption);
    parser.addOption(traceOption);

    CommandLine result;
    // parse() is used rather than process(), so an unknown option or a missing value becomes a
    // message and exit code 2 instead of Qt printing and exiting itself.
    if (!parser.parse(arguments)) {
        result.exitCode = 2;
        result.message =
            QStringLiteral("clampmeter: %1\nTry 'clampmeter --help'.\n").arg(parser.errorText());
        return result;
    }
    // Help is checked before any value is validated, so --help together with a bad --port still
    // prints the help.
    if (parser.isSet(helpOption)) {
        result.exitCode = 0;
        // Read before any application object exists: name the program ourselves.
        result.message = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                   QStringLiteral("clampmeter"));
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.exitCode = 0;
        // CLAMPMETER_VERSION must be a string literal, since QStringLiteral only takes literals.
        result.message = QStringLiteral("clampmeter %1\n").arg(QStringLiteral(CLAMPMETER_VERSION));
        return result;
    }
    // Only the first stray argument is named in the message.
    if (!parser.positionalArguments().isEmpty()) {
        result.exitCode = 2;
        result.message =
            QStringLiteral("clampmeter: unexpected argument '%1'\nTry 'clampmeter --help'.\n")
                .arg(parser.positionalArguments().first());
        return result;
    }
    // Each --port is checked in the order given; the first bad value ends parsing with exit code
    // 2.
    for (const QString& value : parser.values(portOption)) {
        const auto mapping = PortMap::parseMapping(value);
        if (!mapping) {
            result.exitCode = 2;
            result.message =
                QStringLiteral(
                    "clampmeter: bad --port value '%1': expected N=DEVICE with N from 1 to 10, "
                    "e.g. --port 1=/dev/ttyUSB0\n")
                    .arg(value);
            return result;
        }
        result.portOverrides.push_back(*mapping);
    }
    if (parser.isSet(openViewOption)) {
        // Only an exact lower-case match is accepted, so "Curve" is rejected.
        const QString view = parser.value(openViewOption);
        if (view != QLatin1String("curve") && view != QLatin1String("history") &&
            view != QLatin1String("realtime")) {
            result.exitCode = 2;
            result.message =
                QStringLiteral(
                    "clampmeter: bad --open-view value '%1': expected curve, history or realtime\n")
                    .arg(view);
            return result;
        }
        result.openView = view;
    }
    if (parser.isSet(languageOption)) {
        const QString code = parser.value(languageOption);
        // An unknown code gives nullopt, which is reported as an error just below.
        result.language = languageFromCode(code);
        if (!result.language) {
            result.exitCode = 2;
            result.message =
                QStringLiteral("clampmeter: bad --language value '%1': expected zh or en\n")
                    .arg(code);
            return result;
        }
    }
    if (parser.isSet(metersOption)) {
        const QString meters = parser.value(metersOption);
        if (meters != QLatin1String("all") && meters != QLatin1String("one")) {
            result.exitCode = 2;
            result.message =
                QStringLiteral("clampmeter: bad --meters value '%1': expected all or one\n")
                    .arg(meters);
            return result;
        }
        // "all" gives true and "one" gives false; without the option severalMeters stays nullopt.
        result.severalMeters = meters == QLatin1String("all");
    }
    if (parser.isSet(modelOption)) {
        const QString name = parser.value(modelOption);
        // An unknown name gives a null pointer; the message then lists the known models.
        result.model = findMeterModel(name);
        if (!result.model) {
            result.exitCode = 2;
            result.message =
                QStringLiteral("clampmeter: unknown --model '%1': known models are %2\n")
                    .arg(name, meterModelNames().join(QStringLiteral(", ")));
            return result;
        }
    }
    result.exitAfterShown = parser.isSet(exitAfterShownOption);
    // value() of an option that was not given is empty, so an empty path here means no trace was
    // asked for.
    result.loopLagTrace = parser.value(loopLagOption);
    result.demo = parser.isSet(demoOption);
    result.latencyTrace = parser.value(traceOption);
    result.automation = parser.value(automationOption);
    return result;
}

// Qt's options are dropped wherever they appear after the program's name; every other word,
// including the program's own options and their values, is kept in order.
QStringList withoutQtOptions(const QStringList& arguments) {
    QStringList kept;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        // The program's name is never an option; Qt reads every later argument, values of the
        // program's own options included, as it does.
        if (it == arguments.begin() || !it->startsWith(QLatin1Char('-'))) {
            kept << *it;
            continue;
        }
        // "--name" and "-name" give the same word. A lone "-" or "--" gives an empty word, which
        // matches no entry and is kept.
        const QString word = it->startsWith(QLatin1String("--")) ? it->mid(2) : it->mid(1);
        const QtOption* taken = nullptr;
        bool valueJoined = false;
        for (const QtOption& option : kQtOptions) {
            const QLatin1String name(option.name);
            if (word == name) {
                taken = &option;
                break;
            }
            // The joined form is recognised only for marked options: "-style=fusion" is dropped as
            // one word, while "-platform=offscreen" is kept because platform is not marked.
            if (option.joinedValue && word.startsWith(name) && word.size() > name.size() &&
                word.at(name.size()) == QLatin1Char('=')) {
                taken = &option;
                valueJoined = true;
                break;
            }
        }
        // A dash word that is not Qt's is kept for the program's own parser to accept or reject.
        if (!taken) {
            kept << *it;
            continue;
        }
        // Skips the option's separate value. "-platform offscreen --demo" keeps only "--demo". An
        // option given last has no value to skip, and a value that begins with '-' is still
        // skipped.
        if (taken->takesValue && !valueJoined && std::next(it) != arguments.end()) ++it;
    }
    return kept;
}
