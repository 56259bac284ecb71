/*
 * Turns clampmeter-cli's command line into one CliOptions value: either the command with its
 * checked settings, or an exit code and message for help, version or a usage error.
 * parseCliArguments first refuses any password argument, then parseArguments registers every
 * option of ReaderOptions on a QCommandLineParser, checks the positional command and passes the
 * parser to that command's parse function, which fills the result. For read with --config,
 * withSettingsFile turns the settings file into arguments placed before the command line's own,
 * and parseArguments runs again on that list with --config no longer allowed. Before the command's
 * own checks, each given option is looked up in appliesTo, so an option given to a command it does
 * not belong to is a usage error with status 2.
 */
#include "cli_options.h"

#include "publish/topics.h"
#include "storage/recording_file.h"
#include "storage/regular_file.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include "link/port_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <variant>

namespace {

// The name used in usage errors, the help text and the version line, in place of the executable's
// own name.
const QString kProgram = QStringLiteral("clampmeter-cli");

// Shown at the top of --help by parseArguments. Of the exit statuses it lists, this file itself
// produces only 0 (help, version) and 2 (usage errors); the others come from the code that runs
// the commands.
const QString kDescription = QStringLiteral(
    "Reads a handheld AC/DC clamp meter without a window. It finds the meter on serial ports 1 "
    "to 10 as the clampmeter program does.\n"
    "\n"
    "Commands:\n"
    "  read     Write each live reading (about two a second) as a CSV or JSON line.\n"
    "  records  Read the meter's stored records and write their listing.\n"
    "  ports    List the devices behind port numbers 1 to 10; \"(meter)\" after each that a meter\n"
    "           answers on (each present device is sent the probe for about a second).\n"
    "  forget   Empty the retained messages of a retired meter on the broker (--mqtt, --topic), "
    "so Home Assistant removes it.\n"
    "  report   report FILE: answers from a recording: each meter's demand (clock-aligned "
    "interval averages, the peak, the 95th percentile, each day's peak), with --rating the load "
    "study, with --voltage the energy (an estimate), with --phases the imbalance and the "
    "estimated neutral current, and an equipment's cycles.\n"
    "\n"
    "read can also append the readings to a recording (--output) and publish them to an MQTT "
    "broker (--mqtt); its settings may come from a file (--config). When readings go to either, "
    "--quiet also keeps them off standard output.\n"
    "\n"
    "read can watch limits on the current (--high, --low): each alarm's start and end is a line "
    "on standard error, an object with \"event\":\"alarm\" among the readings with --format "
    "jsonl, a row in FILE.events.csv beside an --output FILE and, with --mqtt, a message on "
    "PREFIX/event, with the alarm state (ON or OFF, retained) on PREFIX/alarm.\n"
    "\n"
    "Exit status: 0 done (also when whoever reads standard output closes it, as | head does), "
    "1 output error (a file, standard output, or readings or alarm events the broker did not "
    "take), 2 bad usage, 3 no meter answered within --timeout (forget: the broker did not), "
    "4 records: the meter sent more records than its store holds (those that came are "
    "written), 5 the broker refused the credentials or its certificate, 6 read --exit-on-alarm: "
    "an alarm started, 7 read: another client took the connection over with the same client "
    "id, 8 report: the file cannot be read or is no recording, 9 report --fail-if-over: the "
    "load does not fit, 10 read --serve: cannot serve (the address cannot be listened on, an "
    "address other than loopback without a usable --serve-token-file, or a certificate or key "
    "that cannot be used).");

// The read command's options that a settings file may hold, and whether each takes a value.
const std::map<QString, bool> kConfigKeys = {
    {QStringLiteral("port"), true},          {QStringLiteral("timeout"), true},
    {QStringLiteral("format"), true},        {QStringLiteral("output"), true},
    {QStringLiteral("mqtt"), true},          {QStringLiteral("topic"), true},
    {QStringLiteral("client-id"), true},     {QStringLiteral("username"), true},
    {QStringLiteral("password-file"), true}, {QStringLiteral("cafile"), true},
    {QStringLiteral("ha-discovery"), false}, {QStringLiteral("high"), true},
    {QStringLiteral("low"), true},           {QStringLiteral("hold"), true},
    {QStringLiteral("hysteresis"), true},    {QStringLiteral("exit-on-alarm"), false},
    {QStringLiteral("silence"), true},       {QStringLiteral("meters"), true},
    {QStringLiteral("serve"), true},         {QStringLiteral("serve-token-file"), true},
    {QStringLiteral("serve-cert"), true},    {QStringLiteral("serve-key"), true},
    {QStringLiteral("voltage"), true},       {QStringLiteral("pf"), true},
};

// Every usage error goes through here: status 2 and a newline-ended message for the caller to
// print, e.g. problem "no command given" gives "clampmeter-cli: no command given (see
// clampmeter-cli --help)".
CliOptions usageError(const QString& problem) {
    CliOptions result;
    result.exitCode = 2;
    result.message = QStringLiteral("%1: %2 (see %1 --help)\n").arg(kProgram, problem);
    return result;
}

// A positive number of seconds up to most, '.' as the decimal mark whatever the locale.
std::optional<double> parseSeconds(const QString& text, double most) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // NaN and infinities are refused, and so are 0 and negatives; most itself is accepted: with
    // most 86400, "86400" passes and "86400.5" does not.
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > most) return std::nullopt;
    return seconds;
}

// A day: longer than anyone waits for a meter to answer, short enough that the timers and the
// broker's drain time computed from it stay exact.
constexpr double kMaxTimeoutSeconds = 86400;
// A settings file is a few lines; anything this large is some other file.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

// The options of the limits, in this order.
struct LimitOptions {
    // References to the caller's options, so a LimitOptions must not outlive the ReaderOptions it
    // was built from; parseReadOptions builds one for a single call.
    const QCommandLineOption& high;
    const QCommandLineOption& low;
    const QCommandLineOption& hold;
    const QCommandLineOption& hysteresis;
    const QCommandLineOption& silence;
};

// A figure the way it was given back to the user: "5", "0.25", "-3".
QString figureText(double value) {
    // Fifteen significant digits in 'g' form: 5 gives "5", 0.25 gives "0.25" and -3 gives "-3",
    // without the trailing digits that 17 digits would show for a value such as 0.1.
    return QString::number(value, 'g', 15);
}

// Reads the limits into limits; what is wrong with them otherwise, naming the option.
std::optional<QString> parseAlarmLimits(const QCommandLineParser& parser, const LimitOptions& o,
                                        AlarmLimits& limits) {
    // Returns either the figure or the finished message. The text is trimmed first, so " 5 " reads
    // as 5, while "5A", "inf" and "nan" give e.g. "bad --high value '5A': expected a number of
    // amperes".
    const auto number = [&parser](const QCommandLineOption& option,
                                  const QString& expected) -> std::variant<double, QString> {
        const QString text = parser.value(option);
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            return QStringLiteral("bad --%1 value '%2': expected %3")
                .arg(option.names().first(), text, expected);
        }
        return value;
    };
    const QString amperes = QStringLiteral("a number of amperes");
    const QString seconds = QStringLiteral("a number of seconds");
    // The three ampere figures share one path; into points at the optional field of limits that
    // the figure fills. An option that is not given leaves its field as it was, so the defaults of
    // AlarmLimits stay.
    for (const auto& [option, into, expected] :
         {std::tuple{&o.high, &limits.high, amperes}, std::tuple{&o.low, &limits.low, amperes},
          std::tuple{&o.hysteresis, &limits.hysteresis, amperes}}) {
        if (!parser.isSet(*option)) continue;
        const auto value = number(*option, expected);
        // The first figure that cannot be read ends the parse; the options after it are not looked
        // at.
        if (const QString* problem = std::get_if<QString>(&value)) return *problem;
        *into = std::get<double>(value);
    }
    if (parser.isSet(o.hold)) {
        const auto value = number(o.hold, seconds);
        if (const QString* problem = std::get_if<QString>(&value)) return *problem;
        limits.holdS = std::get<double>(value);
    }
    if (parser.isSet(o.silence)) {
        const auto value = number(o.silence, seconds);
        if (const QString* problem = std::get_if<QString>(&value)) return *problem;
        // Giving --silence is what turns the "no reading" report on; without it reportSilence
        // keeps whatever value limits already holds.
        limits.reportSilence = true;
        limits.silenceS = std::get<double>(value);
    }

    // The checks on the figures as a set (order, range, hold, hysteresis, silence) are left to
    // limitsProblem against the meter's range; only the single problem it gives back is turned
    // into a message here.
    const std::optional<LimitsProblem> problem = limitsProblem(limits, kMeterRangeAmperes);
    if (!problem) return std::nullopt;
    using Kind = LimitsProblem::Kind;
    switch (problem->kind) {
        case Kind::LowAboveHigh:
            return QStringLiteral("--low %1 is above --high %2: no current is ever inside both")
                .arg(figureText(*limits.low), figureText(*limits.high));
        case Kind::BeyondRange: {
            // The problem carries only the figure that is out of range, so the limit is found by
            // comparing it with high: --high 1e308 equals *limits.high and is named as --high, and
            // otherwise the figure is taken to be --low's.
            const bool high = limits.high && *limits.high == problem->value;
            // As the user wrote it: 1e308 is not 309 digits long.
            return QStringLiteral("%1 %2 can never be reached: the meter shows at most %3 A")
                .arg(high ? QStringLiteral("--high") : QStringLiteral("--low"),
                     parser.value(high ? o.high : o.low).trimmed(), figureText(kMeterRangeAmperes));
        }
        // These messages repeat the text as the user typed it, not the parsed figure, so the user
        // sees their own spelling.
        case Kind::NegativeHold:
            return QStringLiteral("bad --hold value '%1': expected seconds of 0 or more")
                .arg(parser.value(o.hold));
        case Kind::HoldTooLong:
            return QStringLiteral("bad --hold value '%1': expected seconds of at most %2 (a day)")
                .arg(parser.value(o.hold), figureText(kLongestHoldS));
        case Kind::NegativeHysteresis:
            return QStringLiteral("bad --hysteresis value '%1': expected amperes of 0 or more")
                .arg(parser.value(o.hysteresis));
        case Kind::ShortSilence:
            // Readings come every 0.51 s: a shorter silence would be said between any two of them.
            return QStringLiteral(
                       "bad --silence value '%1': expected seconds of %2 or more, "
                       "longer than the time between two readings")
                .arg(parser.value(o.silence), figureText(kShortestSilenceS));
        case Kind::NotANumber:
            // The lambda above already refused every non-finite figure, so this kind falls through
            // to the general message below.
            break;  // every figure was checked above
    }
    // Reached only by a kind the switch does not return for.
    return QStringLiteral("the limits cannot be used");
}

}  // namespace

// An empty name, a name containing "..", or a name starting with '/' gives an empty string, so the
// result always starts with devFolder. A name starting with tty or serial/ gives its path even
// when that device does not exist yet; any other name gives a path only when it exists. With
// devFolder "/dev": "ttyUSB0" gives "/dev/ttyUSB0", and "kitchen" gives "" unless /dev/kitchen
// exists.
QString instanceDevice(const QString& instance, const QString& devFolder) {
    if (instance.isEmpty() || instance.contains(QLatin1String("..")) ||
        instance.startsWith(QLatin1Char('/'))) {
        return {};
    }
    const QString path = devFolder + QLatin1Char('/') + instance;
    const bool looksLikeDevice =
        instance.startsWith(QLatin1String("tty")) || instance.startsWith(QLatin1String("serial/"));
    return looksLikeDevice || QFileInfo::exists(path) ? path : QString();
}

std::optional<QStringList> configFileArguments(const QString& text, const QString& baseDir,
                                               QString* error) {
    const QDir base(baseDir);
    // Keys whose values are file names. They are made absolute against baseDir, the settings
    // file's folder, so "output = log.csv" in /etc/clampmeter/a.conf means /etc/clampmeter/log.csv
    // whatever the current directory.
    const QStringList paths = {QStringLiteral("output"),     QStringLiteral("password-file"),
                               QStringLiteral("cafile"),     QStringLiteral("serve-token-file"),
                               QStringLiteral("serve-cert"), QStringLiteral("serve-key")};
    QStringList arguments;
    // Splits on '\n' only; trimming each line also drops the '\r' left by CRLF line ends.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Only whole lines are comments; a '#' after a value stays part of that value.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        // error may be null, in which case only the empty result tells of the failure. The line
        // number is 1-based and counts blank and comment lines.
        const auto fail = [&](const QString& problem) {
            if (error) *error = QStringLiteral("line %1: %2").arg(i + 1).arg(problem);
            return std::nullopt;
        };
        // The first '=' splits key from value, so a value may itself contain '=': "topic = a=b"
        // gives key topic and value a=b.
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) return fail(QStringLiteral("expected key = value"));
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // One pair of surrounding double quotes is removed, with no escapes inside. A lone '"' is
        // kept as it is, and '""' becomes empty, which the check below refuses.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
            value.endsWith(QLatin1Char('"'))) {
            value = value.mid(1, value.size() - 2);
        }
        const auto known = kConfigKeys.find(key);
        // A key not in kConfigKeys fails the whole file; among those left out is config itself, so
        // a settings file cannot name another one.
        if (known == kConfigKeys.end()) return fail(QStringLiteral("unknown key '%1'").arg(key));
        // Flag keys add only "--key", never a value. true, yes or 1 (in any case) add the flag;
        // false, no or 0 add nothing; anything else, an empty value too, fails.
        if (!known->second) {
            const QString flag = value.toLower();
            if (flag == QLatin1String("true") || flag == QLatin1String("yes") ||
                flag == QLatin1String("1")) {
                arguments << QStringLiteral("--") + key;
            } else if (flag != QLatin1String("false") && flag != QLatin1String("no") &&
                       flag != QLatin1String("0")) {
                return fail(QStringLiteral("%1 takes true or false").arg(key));
            }
            continue;
        }
        if (value.isEmpty()) return fail(QStringLiteral("%1 has no value").arg(key));
        if (paths.contains(key)) value = base.absoluteFilePath(value);
        // Every value key becomes two arguments. A key that appears twice gives its option twice,
        // and the parser's value() then takes the later one.
        arguments << QStringLiteral("--") + key << value;
    }
    // Text with only blanks and comments, or empty text, gives an empty list, not a failure.
    return arguments;
}

namespace {

// Every option of the command line, for every command; ReaderOptions::appliesTo says which
// commands each belongs to.
struct ReaderOptions {
    const QCommandLineOption port{
        QStringLiteral("port"),
        QStringLiteral(
            "Map port number N (1 to 10) to DEVICE, e.g. --port 1=/dev/ttyUSB0. Repeatable."),
        QStringLiteral("N=DEVICE")};
    const QCommandLineOption demo{
        QStringLiteral("demo"),
        QStringLiteral("read, records: start a simulated meter on a pseudo-terminal as port 1.")};
    const QCommandLineOption count{QStringLiteral("count"),
                                   QStringLiteral("read: stop after N readings."),
                                   QStringLiteral("N")};
    const QCommandLineOption duration{QStringLiteral("duration"),
                                      QStringLiteral("read: stop after SECONDS."),
                                      QStringLiteral("SECONDS")};
    const QCommandLineOption timeout{
        QStringLiteral("timeout"),
        QStringLiteral("read, records: give up when no meter has answered after SECONDS "
                       "(default 10)."),
        QStringLiteral("SECONDS")};
    const QCommandLineOption format{
        QStringLiteral("format"),
        QStringLiteral("read: csv (default), jsonl or influx (InfluxDB line protocol). records: "
                       "txt (default, the listing the window saves) or csv."),
        QStringLiteral("FORMAT")};
    const QCommandLineOption out{
        QStringLiteral("out"),
        QStringLiteral("records: write FILE (replaced only once complete) instead of standard "
                       "output."),
        QStringLiteral("FILE")};
    const QCommandLineOption quiet{
        QStringLiteral("quiet"),
        QStringLiteral("read, records: no progress reports on standard error, errors only.")};
    const QCommandLineOption config{
        QStringLiteral("config"),
        QStringLiteral("read: take settings from FILE (key = value lines, keys named as these "
                       "options); options given here win."),
        QStringLiteral("FILE")};
    // The help shows the sync interval in whole seconds: integer division drops any fraction of
    // kSyncIntervalMs, so 1500 ms would show as 1.
    const QCommandLineOption output{
        QStringLiteral("output"),
        QStringLiteral("read: also append each reading to FILE as CSV (the header only when the "
                       "file is new), synced to disk every %1 s.")
            .arg(RecordingFile::kSyncIntervalMs / 1000),
        QStringLiteral("FILE")};
    const QCommandLineOption mqtt{
        QStringLiteral("mqtt"),
        QStringLiteral("read: publish to the broker at URL, mqtt://host[:port] or "
                       "mqtts://host[:port]."),
        QStringLiteral("URL")};
    const QCommandLineOption topic{
        QStringLiteral("topic"),
        QStringLiteral("read: topic prefix (default clampmeter/<host name>/<meter's port>): "
                       "readings go to PREFIX/reading, the meter's link state to PREFIX/status, "
                       "with limits alarm events to PREFIX/event and the alarm state to "
                       "PREFIX/alarm. "
                       "forget: the meter to forget."),
        QStringLiteral("PREFIX")};
    const QCommandLineOption clientId{
        QStringLiteral("client-id"),
        QStringLiteral("read: MQTT client id (default clampmeter-<host name>-<meter's port>); "
                       "never the same for two readers."),
        QStringLiteral("ID")};
    const QCommandLineOption username{QStringLiteral("username"),
                                      QStringLiteral("read: MQTT user name."),
                                      QStringLiteral("NAME")};
    const QCommandLineOption passwordFile{
        QStringLiteral("password-file"),
        QStringLiteral("read: the MQTT password is the first line of FILE (never given on the "
                       "command line)."),
        QStringLiteral("FILE")};
    const QCommandLineOption caFile{
        QStringLiteral("cafile"),
        QStringLiteral("read: trust the broker's certificate when signed by the CA in FILE "
                       "(mqtts; default: the system's trusted CAs)."),
        QStringLiteral("FILE")};
    const QCommandLineOption instance{
        QStringLiteral("instance"),
        QStringLiteral("read: the service instance NAME (clampmeter-cli@NAME); when NAME is a "
                       "serial device under /dev (ttyUSB0, serial/by-id/...) and no --port is "
                       "given, that device is the meter's port. The run is the service's: a meter "
                       "that does not answer is waited for, and a broker certificate that is not "
                       "trusted is tried again every 5 minutes."),
        QStringLiteral("NAME")};
    const QCommandLineOption haDiscovery{
        QStringLiteral("ha-discovery"),
        QStringLiteral("read: announce the meter to Home Assistant as a current sensor (with "
                       "limits, also an alarm's binary sensor).")};
    const QCommandLineOption high{
        QStringLiteral("high"),
        QStringLiteral("read: an alarm while the current is above AMPERES (an overload, 0L, "
                       "counts as above)."),
        QStringLiteral("AMPERES")};
    const QCommandLineOption low{
        QStringLiteral("low"), QStringLiteral("read: an alarm while the current is below AMPERES."),
        QStringLiteral("AMPERES")};
    const QCommandLineOption hold{
        QStringLiteral("hold"),
        QStringLiteral("read: an alarm starts once the current has been beyond its limit for "
                       "SECONDS, and ends once it has been back inside for as long (default 0: "
                       "one reading)."),
        QStringLiteral("SECONDS")};
    const QCommandLineOption hysteresis{
        QStringLiteral("hysteresis"),
        QStringLiteral("read: an alarm ends only once the current is AMPERES back inside its "
                       "limit (default 1 % of the limit)."),
        QStringLiteral("AMPERES")};
    const QCommandLineOption exitOnAlarm{
        QStringLiteral("exit-on-alarm"),
        QStringLiteral("read: end with status 6 at the first alarm, once its reading is written.")};
    const QCommandLineOption silence{
        QStringLiteral("silence"),
        QStringLiteral("read: with limits, report \"no reading\" once the meter has given no "
                       "measured reading (only ----, or the meter lost) for SECONDS (1 or more), "
                       "and when readings come back (default: not reported)."),
        QStringLiteral("SECONDS")};
    const QCommandLineOption meters{
        QStringLiteral("meters"),
        QStringLiteral("read: 'all' reads every port that answers, each meter on its own: each "
                       "row or JSON object ends with the meter's name (its port's short name), "
                       "--output writes one file with a meter column, --mqtt publishes each "
                       "meter under PREFIX/<meter>, --count counts the rows of all meters; "
                       "'one' (the default) reads the first meter found."),
        QStringLiteral("one|all")};
    const QCommandLineOption serve{
        QStringLiteral("serve"),
        QStringLiteral("read: serve a live page of every meter at /, Prometheus metrics at "
                       "/metrics and the last hour's readings as JSON at /api/readings on "
                       "[ADDR:]PORT (default address 127.0.0.1; read-only). Any address other "
                       "than loopback needs --serve-token-file."),
        QStringLiteral("[ADDR:]PORT")};
    const QCommandLineOption serveTokenFile{
        QStringLiteral("serve-token-file"),
        QStringLiteral("read --serve: every request must carry the token on the first line of "
                       "FILE (mode 0600), as \"Authorization: Bearer TOKEN\" or, for the page, "
                       "?token=TOKEN."),
        QStringLiteral("FILE")};
    const QCommandLineOption serveCert{
        QStringLiteral("serve-cert"),
        QStringLiteral("read --serve: serve HTTPS with the PEM certificate (chain) in FILE; needs "
                       "--serve-key."),
        QStringLiteral("FILE")};
    const QCommandLineOption serveKey{
        QStringLiteral("serve-key"),
        QStringLiteral("read --serve: the certificate's unencrypted PEM private key."),
        QStringLiteral("FILE")};
    // The models named in the help come from meterModelNames(), and the default shown is the first
    // entry of meterModels(), so that list's order decides what the help calls the default.
    const QCommandLineOption model{
        QStringLiteral("model"),
        QStringLiteral("read, records, ports: the meter model spoken to: %1 (default %2).")
            .arg(meterModelNames().join(QStringLiteral(", ")), meterModels().front()->name()),
        QStringLiteral("NAME")};
    const QCommandLineOption interval{
        QStringLiteral("interval"),
        QStringLiteral("report: the demand interval, 1, 5, 15 (default), 30 or 60 minutes, "
                       "aligned to the clock of the recording's stamps."),
        QStringLiteral("MINUTES")};
    const QCommandLineOption rating{
        QStringLiteral("rating"),
        QStringLiteral("report: the load study against a circuit rated AMPERES: the peak demand "
                       "of the most loaded meter times --factor plus --new-load."),
        QStringLiteral("AMPERES")};
    const QCommandLineOption newLoad{
        QStringLiteral("new-load"),
        QStringLiteral("report: the planned new load, in amperes (20) or in kVA (4.6kVA, with "
                       "--voltage; spread over three phases with --phases)."),
        QStringLiteral("LOAD")};
    const QCommandLineOption factor{
        QStringLiteral("factor"),
        QStringLiteral("report: the factor on the measured peak in the load study (default "
                       "1.25)."),
        QStringLiteral("F")};
    const QCommandLineOption voltage{
        QStringLiteral("voltage"),
        QStringLiteral(
            "report: the voltage, phase to neutral, for the energy estimate and a new "
            "load in kVA. read: with --mqtt, also publish each meter's rolling 15-minute "
            "demand (PREFIX/demand) and its energy in kWh at this voltage "
            "(PREFIX/energy, retained; a total kept across runs in the state folder)."),
        QStringLiteral("VOLTS")};
    const QCommandLineOption pf{
        QStringLiteral("pf"),
        QStringLiteral("report: the power factor of the energy estimate, a value or a range "
                       "(0.8-1; default 1). read: the power factor of the energy (default 1)."),
        QStringLiteral("X[-Y]")};
    const QCommandLineOption threshold{
        QStringLiteral("threshold"),
        QStringLiteral("report: an equipment runs at AMPERES or more (default: found between "
                       "the two clusters of readings)."),
        QStringLiteral("AMPERES")};
    const QCommandLineOption phases{
        QStringLiteral("phases"),
        QStringLiteral("report: the meters on L1, L2 and L3, by their names in the recording: "
                       "the imbalance and the estimated neutral current."),
        QStringLiteral("L1,L2,L3")};
    const QCommandLineOption title{QStringLiteral("title"),
                                   QStringLiteral("report: the report's title."),
                                   QStringLiteral("TEXT")};
    const QCommandLineOption pdf{
        QStringLiteral("pdf"),
        QStringLiteral("report: also write the report as an A4 PDF to hand over, with the trend "
                       "and demand charts and the recording's SHA-256."),
        QStringLiteral("FILE")};
    const QCommandLineOption language{
        QStringLiteral("language"),
        QStringLiteral("report --pdf: the PDF's language, en (default) or zh."),
        QStringLiteral("LANGUAGE")};
    const QCommandLineOption failIfOver{
        QStringLiteral("fail-if-over"),
        QStringLiteral("report: end with status 8 when the load study's load does not fit.")};

    // Each option belongs to the commands it can change; given to another it is a mistake.
    const std::map<QString, std::set<CliCommand>> appliesTo = {
        {QStringLiteral("demo"), {CliCommand::Read, CliCommand::Records}},
        {QStringLiteral("count"), {CliCommand::Read}},
        {QStringLiteral("duration"), {CliCommand::Read}},
        {QStringLiteral("timeout"), {CliCommand::Read, CliCommand::Records, CliCommand::Forget}},
        {QStringLiteral("format"), {CliCommand::Read, CliCommand::Records, CliCommand::Report}},
        {QStringLiteral("out"), {CliCommand::Records}},
        {QStringLiteral("quiet"), {CliCommand::Read, CliCommand::Records, CliCommand::Forget}},
        {QStringLiteral("output"), {CliCommand::Read}},
        {QStringLiteral("mqtt"), {CliCommand::Read, CliCommand::Forget}},
        {QStringLiteral("topic"), {CliCommand::Read, CliCommand::Forget}},
        {QStringLiteral("client-id"), {CliCommand::Read, CliCommand::Forget}},
        {QStringLiteral("username"), {CliCommand::Read, CliCommand::Forget}},
        {QStringLiteral("password-file"), {CliCommand::Read, CliCommand::Forget}},
        {QStringLiteral("cafile"), {CliCommand::Read, CliCommand::Forget}},
        {QStringLiteral("ha-discovery"), {CliCommand::Read}},
        {QStringLiteral("instance"), {CliCommand::Read}},
        {QStringLiteral("high"), {CliCommand::Read}},
        {QStringLiteral("low"), {CliCommand::Read}},
        {QStringLiteral("hold"), {CliCommand::Read}},
        {QStringLiteral("hysteresis"), {CliCommand::Read}},
        {QStringLiteral("exit-on-alarm"), {CliCommand::Read}},
        {QStringLiteral("silence"), {CliCommand::Read}},
        {QStringLiteral("meters"), {CliCommand::Read}},
        {QStringLiteral("serve"), {CliCommand::Read}},
        {QStringLiteral("serve-token-file"), {CliCommand::Read}},
        {QStringLiteral("serve-cert"), {CliCommand::Read}},
        {QStringLiteral("serve-key"), {CliCommand::Read}},
        {QStringLiteral("model"), {CliCommand::Read, CliCommand::Records, CliCommand::Ports}},
        {QStringLiteral("interval"), {CliCommand::Report}},
        {QStringLiteral("rating"), {CliCommand::Report}},
        {QStringLiteral("new-load"), {CliCommand::Report}},
        {QStringLiteral("factor"), {CliCommand::Report}},
        {QStringLiteral("voltage"), {CliCommand::Read, CliCommand::Report}},
        {QStringLiteral("pf"), {CliCommand::Read, CliCommand::Report}},
        {QStringLiteral("threshold"), {CliCommand::Report}},
        {QStringLiteral("phases"), {CliCommand::Report}},
        {QStringLiteral("title"), {CliCommand::Report}},
        {QStringLiteral("fail-if-over"), {CliCommand::Report}},
        {QStringLiteral("pdf"), {CliCommand::Report}},
        {QStringLiteral("language"), {CliCommand::Report}},
    };

    // Every option must be registered here for the parser to accept it and for isSet to find it.
    // The help lists the options in the order they are added.
    void addTo(QCommandLineParser& parser) const {
        parser.addOption(meters);
        parser.addOptions({port,   demo,        count,       duration, timeout,
                           format, out,         quiet,       config,   output,
                           mqtt,   topic,       clientId,    username, passwordFile,
                           caFile, haDiscovery, instance,    high,     low,
                           hold,   hysteresis,  exitOnAlarm, silence,  model});
        parser.addOptions({serve, serveTokenFile, serveCert, serveKey});
        parser.addOptions({interval, rating, newLoad, factor, voltage, pf, threshold, phases, title,
                           failIfOver, pdf, language});
    }
};

// What is wrong with an option, in the words of the usage error; nothing when all is well.
using Problem = std::optional<QString>;

// --- the options several commands share ---

Problem parsePorts(const QCommandLineParser& parser, const ReaderOptions& o, CliOptions& result) {
    // --port may be repeated; mappings are kept in the order given, and two values for the same N
    // are both pushed, left to whoever uses portOverrides. The first value PortMap::parseMapping
    // refuses ends the parse.
    for (const QString& value : parser.values(o.port)) {
        const auto mapping = PortMap::parseMapping(value);
        if (!mapping) {
            return QStringLiteral("bad --port value '%1': expected N=DEVICE with N from 1 to 10")
                .arg(value);
        }
        result.portOverrides.push_back(*mapping);
    }
    return std::nullopt;
}

// --duration and --timeout, in that order: seconds above 0 (a timeout of at most a day).
Problem parseTimes(const QCommandLineParser& parser, const ReaderOptions& o, CliOptions& result) {
    // Both options take seconds above 0, but only --timeout has an upper bound (a day); --duration
    // may be as large as a finite double.
    for (const QCommandLineOption* option : {&o.duration, &o.timeout}) {
        if (!parser.isSet(*option)) continue;
        const QString text = parser.value(*option);
        const bool timeout = option == &o.timeout;
        const std::optional<double> seconds =
            parseSeconds(text, timeout ? kMaxTimeoutSeconds : std::numeric_limits<double>::max());
        if (!seconds) {
            // The bound is added only for --timeout: "bad --timeout value '0': expected a number
            // of seconds above 0, at most 86400", but "bad --duration value '0': expected a number
            // of seconds above 0".
            return QStringLiteral("bad --%1 value '%2': expected a number of seconds above 0%3")
                .arg(option->names().first(), text,
                     timeout ? QStringLiteral(", at most %1").arg(kMaxTimeoutSeconds) : QString());
        }
        // timeoutSeconds is a plain double with its own default, while durationSeconds is
        // optional, so a run with no --duration has no end time.
        if (timeout) {
            result.timeoutSeconds = *seconds;
        } else {
            result.durationSeconds = seconds;
        }
    }
    return std::nullopt;
}

// --format among formats; the first is the default.
Problem parseFormat(const QCommandLineParser& parser, const ReaderOptions& o,
                    const std::vector<std::pair<QString, OutputFormat>>& formats,
                    CliOptions& result) {
    // The default is set before anything else, so an absent --format leaves the first format in
    // place.
    result.format = formats.front().second;
    if (!parser.isSet(o.format)) return std::nullopt;
    const QString format = parser.value(o.format);
    QStringList names;
    for (const auto& [name, value] : formats) {
        // Names are matched exactly and case-sensitively: "CSV" is refused, with a message such as
        // "expected csv or jsonl or influx".
        if (name == format) {
            result.format = value;
            return std::nullopt;
        }
        names << name;
    }
    return QStringLiteral("bad --format value '%1': expected %2")
        .arg(format, names.join(QStringLiteral(" or ")));
}

// --mqtt and the options that need it.
Problem parseBroker(const QCommandLineParser& parser, const ReaderOptions& o, CliOptions& result) {
    if (parser.isSet(o.mqtt)) {
        QString problem;
        // parseBrokerUrl leaves result.broker empty and fills problem on failure. The URL echoed
        // in the message goes through redactedBrokerUrl rather than being shown as typed.
        result.broker = parseBrokerUrl(parser.value(o.mqtt), &problem);
        if (!result.broker) {
            return QStringLiteral("bad --mqtt value '%1': %2")
                .arg(redactedBrokerUrl(parser.value(o.mqtt)), problem);
        }
    } else {
        // Without --mqtt, each option that only makes sense with a broker is refused, and the
        // first one found in this order is named.
        for (const QCommandLineOption* option :
             {&o.topic, &o.clientId, &o.username, &o.passwordFile, &o.caFile, &o.haDiscovery}) {
            if (parser.isSet(*option)) {
                return QStringLiteral("--%1 needs --mqtt").arg(option->names().first());
            }
        }
    }
    if (parser.isSet(o.topic)) {
        result.topicPrefix = parser.value(o.topic);
        const QString problem = topicPrefixProblem(result.topicPrefix);
        if (!problem.isEmpty()) {
            return QStringLiteral("bad --topic value '%1': %2").arg(result.topicPrefix, problem);
        }
    }
    if (parser.isSet(o.clientId)) {
        result.clientId = parser.value(o.clientId);
        // MQTT strings carry a two-byte length and may not contain U+0000, so an id that is empty,
        // holds a NUL or is longer than 65535 UTF-8 bytes is refused.
        if (result.clientId.isEmpty() || result.clientId.contains(QChar(0)) ||
            result.clientId.toUtf8().size() > 65535) {
            return QStringLiteral("bad --client-id value '%1'").arg(result.clientId);
        }
    }
    // Options that are not set read as empty strings, so these fields are empty unless given.
    result.username = parser.value(o.username);
    result.passwordFile = parser.value(o.passwordFile);
    result.caFile = parser.value(o.caFile);
    if (parser.isSet(o.username) && result.username.isEmpty()) {
        return QStringLiteral("--username needs a name");
    }
    // The password file is only allowed with a non-empty user name; an empty --username has
    // already been refused just above.
    if (parser.isSet(o.passwordFile) && result.username.isEmpty()) {
        return QStringLiteral("--password-file needs --username");
    }
    // result.broker always holds a value here: without --mqtt, --cafile was refused in the loop
    // above, so dereferencing it is sound.
    if (parser.isSet(o.caFile) && !result.broker->tls) {
        return QStringLiteral("--cafile needs an mqtts:// broker");
    }
    result.haDiscovery = parser.isSet(o.haDiscovery);
    return std::nullopt;
}

// --model: one of meterModels() by name.
Problem parseModel(const QCommandLineParser& parser, const ReaderOptions& o, CliOptions& result) {
    // An absent --model leaves result.model as CliOptions holds it; a name findMeterModel does not
    // know is refused and the known names are listed.
    if (!parser.isSet(o.model)) return std::nullopt;
    const QString name = parser.value(o.model);
    result.model = findMeterModel(name);
    if (result.model) return std::nullopt;
    return QStringLiteral("unknown --model '%1': known models are %2")
        .arg(name, meterModelNames().join(QStringLiteral(", ")));
}

// Declared here with its default, since the live energy options need it before the report options
// define it; the definition must not repeat the default.
std::optional<double> positiveNumber(const QString& text, bool zeroAllowed = false);

// read: --voltage and --pf, the energy of the live readings.
Problem parseLiveEnergy(const QCommandLineParser& parser, const ReaderOptions& o,
                        CliOptions& result) {
    // --pf alone is refused; with neither option the live energy stays unset.
    if (!parser.isSet(o.voltage)) {
        if (parser.isSet(o.pf)) return QStringLiteral("--pf needs --voltage");
        return std::nullopt;
    }
    // The live demand and energy are published, nowhere else.
    if (!parser.isSet(o.mqtt)) return QStringLiteral("--voltage needs --mqtt");
    EnergyRates rates;
    // positiveNumber refuses 0, negatives and text that is not a number; " 230 " is trimmed and
    // read as 230.
    const std::optional<double> voltage = positiveNumber(parser.value(o.voltage));
    if (!voltage) {
        return QStringLiteral("bad --voltage value '%1': expected volts above 0")
            .arg(parser.value(o.voltage));
    }
    rates.voltage = *voltage;
    if (parser.isSet(o.pf)) {
        const std::optional<double> pf = positiveNumber(parser.value(o.pf));
        // A power factor must be above 0 and at most 1: "1" passes, "1.2" and "0" do not. Without
        // --pf, EnergyRates keeps its own powerFactor.
        if (!pf || *pf > 1) {
            return QStringLiteral("bad --pf value '%1': expected a power factor above 0 up to 1")
                .arg(parser.value(o.pf));
        }
        rates.powerFactor = *pf;
    }
    result.liveEnergy = rates;
    return std::nullopt;
}

// --- each command's options ---

Problem parseServe(const QCommandLineParser& parser, const ReaderOptions& o, CliOptions& result) {
    // parseServeAddress gives either the address or a problem string, which is wrapped with the
    // text as typed.
    if (parser.isSet(o.serve)) {
        const auto address = parseServeAddress(parser.value(o.serve));
        if (const QString* problem = std::get_if<QString>(&address)) {
            return QStringLiteral("bad --serve value '%1': %2")
                .arg(parser.value(o.serve), *problem);
        }
        result.serve = std::get<ServeAddress>(address);
    }
    // The token, certificate and key files each need --serve and a non-empty file name; the first
    // one that fails is named.
    for (const auto& [option, into] :
         {std::pair{&o.serveTokenFile, &result.serveTokenFile},
          std::pair{&o.serveCert, &result.serveCert}, std::pair{&o.serveKey, &result.serveKey}}) {
        if (!parser.isSet(*option)) continue;
        if (!result.serve) return QStringLiteral("--%1 needs --serve").arg(option->names().first());
        *into = parser.value(*option);
        if (into->isEmpty()) {
            return QStringLiteral("--%1 needs a file name").arg(option->names().first());
        }
    }
    // The certificate and key come together or not at all: only --serve-cert gives "--serve-cert
    // needs --serve-key", and only --serve-key gives the reverse.
    if (result.serveCert.isEmpty() != result.serveKey.isEmpty()) {
        return result.serveCert.isEmpty() ? QStringLiteral("--serve-key needs --serve-cert")
                                          : QStringLiteral("--serve-cert needs --serve-key");
    }
    return std::nullopt;
}

// The checks run in a fixed order and the first problem found is the one reported, so a command
// line with several mistakes shows the earliest of ports, count, times, format, energy, output,
// broker, limits, meters, serve and model.
Problem parseReadOptions(const QCommandLineParser& parser, const ReaderOptions& o,
                         CliOptions& result) {
    if (Problem problem = parsePorts(parser, o, result)) return problem;
    if (parser.isSet(o.count)) {
        bool ok = false;
        // toInt reads whole numbers only: "2.5" and "ten" are refused, as is anything below 1.
        const int count = parser.value(o.count).toInt(&ok);
        if (!ok || count < 1) {
            return QStringLiteral("bad --count value '%1': expected a whole number of 1 or more")
                .arg(parser.value(o.count));
        }
        result.count = count;
    }
    if (Problem problem = parseTimes(parser, o, result)) return problem;
    if (Problem problem = parseFormat(parser, o,
                                      {{QStringLiteral("csv"), OutputFormat::Csv},
                                       {QStringLiteral("jsonl"), OutputFormat::Jsonl},
                                       {QStringLiteral("influx"), OutputFormat::Influx}},
                                      result)) {
        return problem;
    }
    if (Problem problem = parseLiveEnergy(parser, o, result)) return problem;
    if (parser.isSet(o.output)) {
        result.outputPath = parser.value(o.output);
        if (result.outputPath.isEmpty()) return QStringLiteral("--output needs a file name");
    }
    if (Problem problem = parseBroker(parser, o, result)) return problem;
    // The instance name is stored as given (empty when unset); it is not checked here.
    result.instance = parser.value(o.instance);

    // The LimitOptions built here refers to o's options only for the length of this call.
    if (Problem problem = parseAlarmLimits(parser, {o.high, o.low, o.hold, o.hysteresis, o.silence},
                                           result.alarmLimits)) {
        return problem;
    }
    result.exitOnAlarm = parser.isSet(o.exitOnAlarm);
    // Options that only shape alarms are refused when neither --high nor --low set a limit; the
    // first one found is named.
    if (!result.alarmLimits.any()) {
        for (const QCommandLineOption* option :
             {&o.hold, &o.hysteresis, &o.exitOnAlarm, &o.silence}) {
            if (parser.isSet(*option)) {
                return QStringLiteral("--%1 needs --high or --low").arg(option->names().first());
            }
        }
    }
    if (parser.isSet(o.meters)) {
        const QString meters = parser.value(o.meters);
        // Exactly "one" or "all"; without --meters, allMeters keeps its default.
        if (meters != QLatin1String("all") && meters != QLatin1String("one")) {
            return QStringLiteral("bad --meters value '%1': expected one or all").arg(meters);
        }
        result.allMeters = meters == QLatin1String("all");
    }
    if (Problem problem = parseServe(parser, o, result)) return problem;
    // The model is read last, so any earlier problem is the one reported.
    return parseModel(parser, o, result);
}

Problem parseRecordsOptions(const QCommandLineParser& parser, const ReaderOptions& o,
                            CliOptions& result) {
    // records accepts --duration here as read does, but appliesTo has already refused it for
    // records, so only --timeout can reach parseTimes.
    if (Problem problem = parsePorts(parser, o, result)) return problem;
    if (Problem problem = parseTimes(parser, o, result)) return problem;
    // records offers txt, the default, and csv.
    if (Problem problem = parseFormat(parser, o,
                                      {{QStringLiteral("txt"), OutputFormat::Txt},
                                       {QStringLiteral("csv"), OutputFormat::Csv}},
                                      result)) {
        return problem;
    }
    if (parser.isSet(o.out)) {
        result.outPath = parser.value(o.out);
        if (result.outPath.isEmpty()) return QStringLiteral("--out needs a file name");
    }
    return parseModel(parser, o, result);
}

Problem parsePortsOptions(const QCommandLineParser& parser, const ReaderOptions& o,
                          CliOptions& result) {
    // The listing format is fixed: --format does not apply to ports, so appliesTo refuses it
    // before this runs.
    result.format = OutputFormat::Txt;
    if (Problem problem = parsePorts(parser, o, result)) return problem;
    return parseModel(parser, o, result);
}

Problem parseForgetOptions(const QCommandLineParser& parser, const ReaderOptions& o,
                           CliOptions& result) {
    // forget shares read's broker checks; only --timeout among the times applies to it, since
    // appliesTo keeps --duration to read.
    result.format = OutputFormat::Txt;
    if (Problem problem = parseTimes(parser, o, result)) return problem;
    if (Problem problem = parseBroker(parser, o, result)) return problem;
    if (!result.broker) return QStringLiteral("forget needs --mqtt");
    // The default topic names the meter's port, which forget never opens.
    if (result.topicPrefix.isEmpty()) return QStringLiteral("forget needs --topic");
    return std::nullopt;
}

// The settings file a service instance reads. The unit names it by systemd's escaping of the
// instance (serial-by\x2did-usb\x2d...-port0.conf for serial/by-id/usb-...-port0), a name
// nobody types; when that file is not there, one named plainly after the instance's device
// (usb-...-port0.conf) in the same folder is read instead.
QString settingsPathFor(const QString& path, const QStringList& arguments) {
    // A path that exists is used as given; the search by instance name happens only when it does
    // not.
    if (QFileInfo::exists(path)) return path;
    QString instance;
    // The raw arguments are scanned, not the parser, since this runs before the merged list is
    // parsed. Both "--instance NAME" and "--instance=NAME" count (the 11 characters are
    // "--instance="), and a later one wins over an earlier one.
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--instance") && i + 1 < arguments.size()) {
            instance = arguments[i + 1];
        } else if (arguments[i].startsWith(QLatin1String("--instance="))) {
            instance = arguments[i].mid(11);
        }
    }
    // An instance that is not a device name, or no --instance at all, leaves the given path.
    const QString device = instanceDevice(instance);
    if (device.isEmpty()) return path;
    // The plain name is the device's last path part plus ".conf", in the given path's folder:
    // instance ttyUSB0 with the path /etc/clampmeter/x.conf missing leads to
    // /etc/clampmeter/ttyUSB0.conf, used only when it exists.
    const QString plain =
        QFileInfo(path).dir().filePath(QFileInfo(device).fileName() + QStringLiteral(".conf"));
    return QFileInfo::exists(plain) ? plain : path;
}

// A figure of the report's options: a number above 0 (or from 0 when zeroAllowed).
std::optional<double> positiveNumber(const QString& text, bool zeroAllowed) {
    // The text is trimmed, so " 2.5 " gives 2.5. NaN, infinities and negatives are always refused;
    // "0" is refused unless zeroAllowed.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || (value == 0 && !zeroAllowed))
        return std::nullopt;
    return value;
}

Problem parseReportOptions(const QCommandLineParser& parser, const ReaderOptions& o,
                           CliOptions& result) {
    // The report names its plain format "text", the default, and offers json and csv besides.
    if (Problem problem = parseFormat(parser, o,
                                      {{QStringLiteral("text"), OutputFormat::Txt},
                                       {QStringLiteral("json"), OutputFormat::Json},
                                       {QStringLiteral("csv"), OutputFormat::Csv}},
                                      result)) {
        return problem;
    }
    ReportOptions& report = result.report;
    // Repeats the option's text as typed: "bad --rating value 'x': expected amperes above 0".
    const auto badValue = [&parser](const QCommandLineOption& option, const QString& expected) {
        return QStringLiteral("bad --%1 value '%2': expected %3")
            .arg(option.names().first(), parser.value(option), expected);
    };
    if (parser.isSet(o.interval)) {
        bool ok = false;
        // toInt reads only whole minutes, so "15.0" is refused; which whole numbers are intervals
        // is isDemandInterval's rule.
        const int minutes = parser.value(o.interval).toInt(&ok);
        if (!ok || !isDemandInterval(minutes))
            return badValue(o.interval, QStringLiteral("1, 5, 15, 30 or 60 minutes"));
        report.demand.intervalMinutes = minutes;
    }
    // The voltage is read first because both the load study (a new load in kVA) and the energy
    // estimate below use it.
    std::optional<double> voltage;
    if (parser.isSet(o.voltage)) {
        voltage = positiveNumber(parser.value(o.voltage));
        if (!voltage) return badValue(o.voltage, QStringLiteral("volts above 0"));
    }
    if (parser.isSet(o.rating)) {
        LoadStudyInputs study;
        const std::optional<double> rating = positiveNumber(parser.value(o.rating));
        if (!rating) return badValue(o.rating, QStringLiteral("amperes above 0"));
        study.ratingA = *rating;
        study.voltage = voltage;
        if (parser.isSet(o.newLoad)) {
            QString text = parser.value(o.newLoad).trimmed();
            // A trailing "kVA" in any case is removed before the number is read: "4.6kVA" leaves
            // "4.6", and "4.6 kVA" leaves "4.6 ", which positiveNumber trims to 4.6.
            const bool kva = text.endsWith(QLatin1String("kva"), Qt::CaseInsensitive);
            if (kva) text.chop(3);
            // A new load of 0 is allowed, in amperes or kVA.
            const std::optional<double> load = positiveNumber(text, true);
            if (!load) {
                return badValue(o.newLoad,
                                QStringLiteral("amperes (20) or kVA (4.6kVA) of 0 or more"));
            }
            // kVA can only become amperes with a voltage, so a kVA load without --voltage is
            // refused even though its figure is valid.
            if (kva && !voltage) return QStringLiteral("--new-load in kVA needs --voltage");
            if (kva) {
                // A kVA load is kept as given in newLoadKva; an ampere load goes to newLoadA.
                study.newLoadKva = load;
            } else {
                study.newLoadA = *load;
            }
        }
        if (parser.isSet(o.factor)) {
            const std::optional<double> factor = positiveNumber(parser.value(o.factor));
            if (!factor) return badValue(o.factor, QStringLiteral("a number above 0"));
            study.factor = *factor;
        }
        report.study = study;
    } else {
        // Without --rating there is no load study, so the options that only adjust it are refused,
        // naming the first one given.
        for (const QCommandLineOption* option : {&o.newLoad, &o.factor, &o.failIfOver}) {
            if (parser.isSet(*option))
                return QStringLiteral("--%1 needs --rating").arg(option->names().first());
        }
    }
    if (voltage) {
        EnergyInputs energy;
        energy.voltage = *voltage;
        if (parser.isSet(o.pf)) {
            // The value splits on '-': "0.8-1" gives 0.8 and 1, "0.9" gives 0.9 for both ends,
            // "1-0.8" is refused (low above high), "-0.5" is refused because its empty first part
            // is no number, and "0.8-0.9-1" has too many parts.
            const QStringList parts = parser.value(o.pf).split(QLatin1Char('-'));
            const std::optional<double> low = positiveNumber(parts.value(0));
            const std::optional<double> high = parts.size() == 2 ? positiveNumber(parts[1]) : low;
            if (parts.size() > 2 || !low || !high || *low > *high || *high > 1) {
                return badValue(o.pf, QStringLiteral("a power factor above 0 up to 1, or a "
                                                     "range of them such as 0.8-1"));
            }
            energy.pfLow = *low;
            energy.pfHigh = *high;
        }
        // Given a voltage, the energy estimate is always made; without --pf, EnergyInputs keeps
        // its own power factor range.
        report.energy = energy;
    } else if (parser.isSet(o.pf)) {
        // --pf without --voltage is refused here as it is for read.
        return QStringLiteral("--pf needs --voltage");
    }
    if (parser.isSet(o.threshold)) {
        const std::optional<double> threshold = positiveNumber(parser.value(o.threshold));
        if (!threshold) return badValue(o.threshold, QStringLiteral("amperes above 0"));
        // Without --threshold, report.cycles.thresholdA is left as it was.
        report.cycles.thresholdA = threshold;
    }
    if (parser.isSet(o.phases)) {
        // Exactly three names, none empty and all different: "L1,L2" is refused, so are "L1,,L3"
        // and "L1,L1,L2" (the set holds only two). Names are not trimmed, so "L1, L2, L3" keeps
        // the spaces.
        const QStringList names = parser.value(o.phases).split(QLatin1Char(','));
        const bool empty = std::any_of(names.begin(), names.end(),
                                       [](const QString& name) { return name.isEmpty(); });
        if (names.size() != 3 || empty || QSet<QString>(names.begin(), names.end()).size() != 3) {
            return badValue(o.phases,
                            QStringLiteral("three different meter names, such as L1,L2,L3"));
        }
        report.phases = names;
    }
    // An unset --title gives an empty title.
    result.title = parser.value(o.title);
    result.failIfOver = parser.isSet(o.failIfOver);
    if (parser.isSet(o.pdf)) {
        result.pdfPath = parser.value(o.pdf);
        if (result.pdfPath.isEmpty()) return QStringLiteral("--pdf needs a file name");
    }
    // Checked after --pdf, since the language needs the PDF path already read.
    if (parser.isSet(o.language)) {
        if (result.pdfPath.isEmpty()) return QStringLiteral("--language needs --pdf");
        const QString code = parser.value(o.language);
        if (code != QLatin1String("en") && code != QLatin1String("zh"))
            return badValue(o.language, QStringLiteral("en or zh"));
        result.pdfInChinese = code == QLatin1String("zh");
    }
    return std::nullopt;
}

// The settings file of --config read into the arguments it stands for, before the command
// line's own (which win); its problem otherwise.
std::variant<QStringList, QString> withSettingsFile(const QStringList& arguments,
                                                    const QString& givenPath) {
    // The file read may not be the one named: settingsPathFor can swap a missing path for the
    // instance's plainly named file.
    const QString path = settingsPathFor(givenPath, arguments);
    // Read without waiting on a FIFO or reading a device such as /dev/zero for ever.
    const RegularFileRead file = readRegularFile(path, kMaxSettingsBytes);
    if (!file.ok()) {
        // A file that is too large gets its own reason; any other failure shows the detail
        // readRegularFile gave.
        const QString reason =
            file.problem == RegularFileRead::Problem::TooLarge
                ? QStringLiteral("larger than %1 bytes, not a settings file").arg(kMaxSettingsBytes)
                : file.detail;
        return QStringLiteral("cannot read the settings file %1: %2").arg(path, reason);
    }
    QString problem;
    // The bytes are read as UTF-8, and relative file names in the file are taken against the
    // folder of the file actually read.
    const std::optional<QStringList> settings = configFileArguments(
        QString::fromUtf8(file.bytes), QFileInfo(path).absolutePath(), &problem);
    if (!settings) return QStringLiteral("%1: %2").arg(path, problem);
    // Program name first, then the file's arguments, then the command line's. The parser's value()
    // takes an option's last occurrence, so a value on the command line overrides the file's,
    // while a flag turned on in the file cannot be turned off here.
    QStringList merged = arguments.mid(0, 1) + *settings;
    for (int i = 1; i < arguments.size(); ++i) {
        // Both "--config FILE" and "--config=FILE" are left out, so the merged list has no
        // --config.
        if (arguments[i] == QLatin1String("--config")) {
            ++i;  // and its value
        } else if (!arguments[i].startsWith(QLatin1String("--config="))) {
            merged << arguments[i];
        }
    }
    return merged;
}

CliOptions parseArguments(const QStringList& arguments, bool configAllowed) {
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("read, records, ports, forget or report FILE."));
    // Qt's own help and version options; help also brings Qt's --help-all.
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const ReaderOptions o;
    o.addTo(parser);

    // Unknown options and options missing their values fail here with Qt's text, turned into a
    // usage error with status 2.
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
        // CLAMPMETER_VERSION is a macro that must be defined when this file is compiled.
        result.message =
            QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(CLAMPMETER_VERSION));
        return result;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return usageError(QStringLiteral("no command given"));
    // report takes the recording it analyses; the other commands take nothing more.
    const qsizetype takes = positional[0] == QLatin1String("report") ? 2 : 1;
    // Only "report" with no FILE can be too short here: a command with no positional at all was
    // refused just above.
    if (positional.size() < takes) return usageError(QStringLiteral("report needs a FILE"));
    if (positional.size() > takes) {
        // The first extra argument is named, e.g. "read now" gives "unexpected argument 'now'".
        return usageError(QStringLiteral("unexpected argument '%1'").arg(positional[takes]));
    }
    using ParseCommand = Problem (*)(const QCommandLineParser&, const ReaderOptions&, CliOptions&);
    // Each command name maps to its CliCommand and its own parse function; the table is built
    // once, on first use.
    static const std::map<QString, std::pair<CliCommand, ParseCommand>> commands = {
        {QStringLiteral("read"), {CliCommand::Read, parseReadOptions}},
        {QStringLiteral("records"), {CliCommand::Records, parseRecordsOptions}},
        {QStringLiteral("ports"), {CliCommand::Ports, parsePortsOptions}},
        {QStringLiteral("forget"), {CliCommand::Forget, parseForgetOptions}},
        {QStringLiteral("report"), {CliCommand::Report, parseReportOptions}},
    };
    const auto command = commands.find(positional[0]);
    if (command == commands.end()) {
        return usageError(QStringLiteral("unknown command '%1'").arg(positional[0]));
    }
    const auto [commandValue, parseCommand] = command->second;

    // --config is dealt with before the appliesTo check and the command's own parse, which run on
    // the merged list in the second call instead.
    if (parser.isSet(o.config)) {
        if (commandValue != CliCommand::Read) {
            return usageError(
                QStringLiteral("--config does not apply to '%1'").arg(command->first));
        }
        // configAllowed is false only in the second call, which always gets a list without
        // --config, so this refusal only comes from an argument that still reads "--config" there.
        if (!configAllowed) return usageError(QStringLiteral("--config given twice"));
        const auto merged = withSettingsFile(arguments, parser.value(o.config));
        if (const QString* problem = std::get_if<QString>(&merged)) return usageError(*problem);
        // The second call's result is returned as it is, help and usage errors included.
        return parseArguments(std::get<QStringList>(merged), false);
    }

    // Only options named in appliesTo are checked; others, such as port and config, pass this
    // loop. The map is walked in key order, so with several options that do not belong, the first
    // in alphabetical order is the one named.
    for (const auto& [name, commandsTaking] : o.appliesTo) {
        if (parser.isSet(name) && commandsTaking.count(commandValue) == 0) {
            return usageError(
                QStringLiteral("--%1 does not apply to '%2'").arg(name, command->first));
        }
    }

    CliOptions result;
    result.command = commandValue;
    // Any problem from the command's parse becomes a usage error; nothing of the partly filled
    // result is returned.
    if (const Problem problem = parseCommand(parser, o, result)) return usageError(*problem);
    // demo and quiet are read for every command, but appliesTo has already refused them for the
    // commands they do not belong to.
    result.demo = parser.isSet(o.demo);
    result.quiet = parser.isSet(o.quiet);
    // The report's recording is stored as given; whether it can be read is not checked here.
    if (commandValue == CliCommand::Report) result.reportFile = positional[1];
    return result;
}

}  // namespace

// Each argument after the program name is checked, even one that is the value of another option,
// so "--title --password" is refused too; "--password-file" is neither equal to "--password" nor
// starts with "--password=", so it passes.
CliOptions parseCliArguments(const QStringList& arguments) {
    // Refused before anything else: a password on a command line shows in the process list.
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QLatin1String("--password") ||
            argument.startsWith(QLatin1String("--password="))) {
            return usageError(
                QStringLiteral("a password is never taken on the command line: "
                               "use --password-file FILE"));
        }
    }
    return parseArguments(arguments, true);
}
