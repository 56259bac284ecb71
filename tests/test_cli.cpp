// The headless reader: its command line and the texts it writes as plain functions, then the
// program itself as a subprocess against a simulated meter on a pseudo-terminal in this process.
//
// The only waiting is for the subprocess: for its output and for its end, with the event loop
// turning so that the meter here can answer it.

#include "cli_options.h"
#include "cli_run.h"
#include "command_output.h"
#include "demo_meter.h"
#include "meter_simulator.h"
#include "nonregular_files.h"
#include "present/record_text.h"
#include "protocol/clamp_meter_model.h"
#include "protocol/frames.h"
#include "storage/alarm_events.h"
#include "storage/listing_file.h"
#include "storage/recording_file.h"
#include "storage/recording_row.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

Q_DECLARE_METATYPE(StoredRecord)
Q_DECLARE_METATYPE(LiveScript)

namespace {

const QByteArray kCsvHeader = "time,elapsed_s,amperes,display,unit,acdc,overload\r\n";

// The parsed options in one line, so a table can say what it expects.
QString describe(const CliOptions& o) {
    if (o.exitCode) return QStringLiteral("exit=%1").arg(*o.exitCode);
    const QStringList commands = {QStringLiteral("read"), QStringLiteral("records"),
                                  QStringLiteral("ports")};
    const QStringList formats = {QStringLiteral("csv"), QStringLiteral("jsonl"),
                                 QStringLiteral("txt")};
    QStringList ports;
    for (const auto& [number, device] : o.portOverrides)
        ports << QStringLiteral("%1=%2").arg(number).arg(device);
    return QStringLiteral("%1 %2 count=%3 duration=%4 timeout=%5 out=%6 demo=%7 quiet=%8 ports=%9")
        .arg(commands[int(o.command)], formats[int(o.format)],
             o.count ? QString::number(*o.count) : QStringLiteral("-"),
             o.durationSeconds ? QString::number(*o.durationSeconds) : QStringLiteral("-"),
             QString::number(o.timeoutSeconds), o.outPath, QString::number(int(o.demo)),
             QString::number(int(o.quiet)), ports.join(QLatin1Char(';')));
}

LiveScript constantScript(int count, int statusByte) {
    LiveScript script;
    script.shape = Waveform::Constant;
    script.count = count;
    script.statusByte = statusByte;
    return script;
}

StoredRecords storeOf(const QVector<StoredRecord>& records) {
    StoredRecords store;
    for (const StoredRecord& r : records) store.put(r.index, r.count, r.statusByte);
    return store;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A reading row's CSV fields; the reader's rows never need quoting.
QStringList csvFields(const QByteArray& line) {
    return QString::fromUtf8(line).split(QLatin1Char(','));
}

}  // namespace

// The reader's tests: pure functions first, then the program against a simulated meter.
class CliTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void parsesCommandLines_data();
    void parsesCommandLines();
    void rejectsBadUsageInOneLine_data();
    void rejectsBadUsageInOneLine();
    void parsesPublishingOptions_data();
    void parsesPublishingOptions();
    void readsSettingsFiles_data();
    void readsSettingsFiles();
    void letsTheCommandLineOverrideTheSettingsFile();
    void formatsRecordingRows_data();
    void formatsRecordingRows();
    void quotesCsvFieldsThatNeedIt_data();
    void quotesCsvFieldsThatNeedIt();
    void tabulatesStoredRecordsInSlotOrder();
    void listsEveryPortNumber();
    void checksOutputPathsWithoutLeavingFiles_data();
    void checksOutputPathsWithoutLeavingFiles();

    void endsWithoutAMeterWhereItShould_data();
    void endsWithoutAMeterWhereItShould();
    void readsLiveReadingsAsCsv();
    void readsLiveReadingsAsJsonLines();
    void writesTheStoredRecords_data();
    void writesTheStoredRecords();
    void cutsOffAMeterStreamingRecordsWithoutEnd();
    void refusesAnUnwritableOutBeforeAskingTheMeter_data();
    void refusesAnUnwritableOutBeforeAskingTheMeter();
    void keepsReadingWhenTheMeterComesBack();
    void namesWhyAPortCannotBeUsed_data();
    void namesWhyAPortCannotBeUsed();
    void endsQuietlyWhenTheReaderOfItsOutputGoes_data();
    void endsQuietlyWhenTheReaderOfItsOutputGoes();
    void leavesNoCoreDumpWithAPassword_data();
    void leavesNoCoreDumpWithAPassword();
    void takesTheDeviceFromTheServiceInstance_data();
    void takesTheDeviceFromTheServiceInstance();
    void readsTheDeviceItsServiceInstanceNames();
    void findsTheSettingsFileOfAnInstanceById_data();
    void findsTheSettingsFileOfAnInstanceById();
    void endsCleanlyOnAStopSignal_data();
    void endsCleanlyOnAStopSignal();
    void parsesAlarmLimits_data();
    void parsesAlarmLimits();
    void reportsAnAlarmFromStartToEnd();
    void reportsASilenceAndTheReadingsBack();
    void exitsAtTheFirstAlarm_data();
    void exitsAtTheFirstAlarm();
    void stopsItsRecordingWhenAnotherMeterAnswers();
    void showsWhichPortsHoldAMeter();
    void readsEveryMeterWithItsName_data();
    void readsEveryMeterWithItsName();
    void watchesEveryMeterAgainstTheLimits();
    void keepsReadingTheOtherMetersWhenOneGoes();
    void keepsOneMeterAndSeveralMeterRecordingsApart_data();
    void keepsOneMeterAndSeveralMeterRecordingsApart();
    void saysWhenItsRecordingIsEmptied_data();
    void saysWhenItsRecordingIsEmptied();
};

void CliTest::parsesCommandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("read, defaults")
        << QStringList{"read"}
        << "read csv count=- duration=- timeout=10 out= demo=0 quiet=0 ports=";
    QTest::newRow("read, every option")
        << QStringList{"read",
                       "--port",
                       "1=/dev/ttyUSB0",
                       "--port",
                       "10=/tmp/my meter",
                       "--demo",
                       "--count",
                       "5",
                       "--duration",
                       "2.5",
                       "--timeout",
                       "0.5",
                       "--format",
                       "jsonl",
                       "--quiet"}
        << "read jsonl count=5 duration=2.5 timeout=0.5 out= demo=1 quiet=1 "
           "ports=1=/dev/ttyUSB0;10=/tmp/my meter";
    QTest::newRow("options before the command")
        << QStringList{"--count", "3", "read"}
        << "read csv count=3 duration=- timeout=10 out= demo=0 quiet=0 ports=";
    QTest::newRow("a device path with '=' in it")
        << QStringList{"read", "--port", "2=/dev/serial/by-id/a=b"}
        << "read csv count=- duration=- timeout=10 out= demo=0 quiet=0 "
           "ports=2=/dev/serial/by-id/a=b";
    QTest::newRow("records, defaults")
        << QStringList{"records"}
        << "records txt count=- duration=- timeout=10 out= demo=0 quiet=0 ports=";
    QTest::newRow("records as csv to a file")
        << QStringList{"records", "--format", "csv", "--out", "r.csv", "--timeout", "3", "--demo"}
        << "records csv count=- duration=- timeout=3 out=r.csv demo=1 quiet=0 ports=";
    QTest::newRow("ports with a mapping")
        << QStringList{"ports", "--port", "2=COM2"}
        << "ports txt count=- duration=- timeout=10 out= demo=0 quiet=0 ports=2=COM2";
    QTest::newRow("the meter model by name")
        << QStringList{"ports", "--model", "clamp"}
        << "ports txt count=- duration=- timeout=10 out= demo=0 quiet=0 ports=";
    QTest::newRow("help after a command") << QStringList{"read", "--help"} << "exit=0";
}

void CliTest::parsesCommandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const CliOptions options = parseCliArguments(QStringList{"clampmeter-cli"} + arguments);
    QCOMPARE(describe(options), expected);
}

void CliTest::rejectsBadUsageInOneLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fragment");
    QTest::newRow("no command") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"measure"} << "unknown command 'measure'";
    QTest::newRow("password in the broker URL")
        << QStringList{"read", "--mqtt", "mqtt://me:hunter2@broker.lan:1883"}
        << "bad --mqtt value 'mqtt://me:***@broker.lan:1883': no user or password";
    QTest::newRow("password with an @ in it")
        << QStringList{"read", "--mqtt", "mqtts://me:hunter2@x@broker"}
        << "'mqtts://me:***@broker'";
    QTest::newRow("forget without a topic")
        << QStringList{"forget", "--mqtt", "mqtt://localhost"} << "forget needs --topic";
    QTest::newRow("forget without a broker") << QStringList{"forget"} << "forget needs --mqtt";
    QTest::newRow("--instance for records")
        << QStringList{"records", "--instance", "ttyUSB0"} << "--instance does not apply";
    QTest::newRow("two commands") << QStringList{"read", "ports"} << "unexpected argument 'ports'";
    QTest::newRow("an unknown meter model")
        << QStringList{"records", "--model", "multimeter"}
        << "unknown --model 'multimeter': known models are clamp";
    QTest::newRow("--model for forget")
        << QStringList{"forget", "--model", "clamp"} << "--model does not apply to 'forget'";
    QTest::newRow("unknown option") << QStringList{"read", "--verbose"} << "verbose";
    QTest::newRow("option without its value") << QStringList{"read", "--count"} << "count";
    QTest::newRow("port 0") << QStringList{"read", "--port", "0=/dev/x"}
                            << "bad --port value '0=/dev/x'";
    QTest::newRow("port 11") << QStringList{"read", "--port", "11=/dev/x"} << "bad --port value";
    QTest::newRow("port without a device")
        << QStringList{"read", "--port", "1="} << "bad --port value";
    QTest::newRow("device without a port")
        << QStringList{"read", "--port", "/dev/ttyUSB0"} << "bad --port value";
    QTest::newRow("count 0") << QStringList{"read", "--count", "0"} << "bad --count value '0'";
    QTest::newRow("count negative") << QStringList{"read", "--count", "-3"} << "bad --count value";
    QTest::newRow("count with a fraction")
        << QStringList{"read", "--count", "2.5"} << "bad --count value";
    QTest::newRow("count past int")
        << QStringList{"read", "--count", "99999999999"} << "bad --count value";
    QTest::newRow("duration 0") << QStringList{"read", "--duration", "0"} << "bad --duration value";
    QTest::newRow("duration in words")
        << QStringList{"read", "--duration", "ten"} << "bad --duration value";
    QTest::newRow("duration with a comma")
        << QStringList{"read", "--duration", "2,5"} << "bad --duration value";
    QTest::newRow("timeout infinite")
        << QStringList{"read", "--timeout", "inf"} << "bad --timeout value";
    QTest::newRow("timeout of 1e308 seconds")
        << QStringList{"read", "--timeout", "1e308"}
        << "bad --timeout value '1e308': expected a number of seconds above 0, at most 86400";
    QTest::newRow("timeout negative")
        << QStringList{"records", "--timeout", "-1"} << "bad --timeout value";
    QTest::newRow("read as txt") << QStringList{"read", "--format", "txt"}
                                 << "expected csv or jsonl";
    QTest::newRow("format in capitals")
        << QStringList{"read", "--format", "CSV"} << "bad --format value";
    QTest::newRow("read voltage without a broker")
        << QStringList{"read", "--voltage", "230"} << "--voltage needs --mqtt";
    QTest::newRow("read pf without a voltage")
        << QStringList{"read", "--mqtt", "mqtt://localhost", "--pf", "0.9"}
        << "--pf needs --voltage";
    QTest::newRow("read voltage 0")
        << QStringList{"read", "--mqtt", "mqtt://localhost", "--voltage", "0"}
        << "bad --voltage value '0': expected volts above 0";
    QTest::newRow("read pf above 1")
        << QStringList{"read", "--mqtt", "mqtt://localhost", "--voltage", "230", "--pf", "1.2"}
        << "bad --pf value '1.2': expected a power factor above 0 up to 1";
    QTest::newRow("read pf as a range")
        << QStringList{"read", "--mqtt", "mqtt://localhost", "--voltage", "230", "--pf", "0.8-1"}
        << "bad --pf value '0.8-1'";
    QTest::newRow("records as jsonl")
        << QStringList{"records", "--format", "jsonl"} << "expected txt or csv";
    QTest::newRow("empty --out") << QStringList{"records", "--out", ""}
                                 << "--out needs a file name";
    QTest::newRow("--out for read")
        << QStringList{"read", "--out", "x"} << "--out does not apply to 'read'";
    QTest::newRow("--count for records")
        << QStringList{"records", "--count", "2"} << "--count does not apply to 'records'";
    QTest::newRow("--demo for ports")
        << QStringList{"ports", "--demo"} << "--demo does not apply to 'ports'";
    QTest::newRow("--meters of some") << QStringList{"read", "--meters", "some"}
                                      << "bad --meters value 'some': expected one or all";
    QTest::newRow("--meters for ports")
        << QStringList{"ports", "--meters", "all"} << "--meters does not apply to 'ports'";
    QTest::newRow("--timeout for ports")
        << QStringList{"ports", "--timeout", "1"} << "--timeout does not apply to 'ports'";
    QTest::newRow("malformed --mqtt")
        << QStringList{"read", "--mqtt", "broker:1883"} << "bad --mqtt value 'broker:1883'";
    QTest::newRow("--mqtt with a password in it")
        << QStringList{"read", "--mqtt", "mqtt://u:p@broker"} << "--password-file";
    QTest::newRow("a wildcard in --topic")
        << QStringList{"read", "--mqtt", "mqtt://b", "--topic", "a/#"} << "bad --topic value 'a/#'";
    QTest::newRow("--password") << QStringList{"read", "--password", "secret"}
                                << "a password is never taken on the command line";
    QTest::newRow("--password=") << QStringList{"read", "--password=secret"}
                                 << "use --password-file";
    QTest::newRow("--topic without --mqtt")
        << QStringList{"read", "--topic", "a"} << "--topic needs --mqtt";
    QTest::newRow("--password-file without --username")
        << QStringList{"read", "--mqtt", "mqtt://b", "--password-file", "p"}
        << "--password-file needs --username";
    QTest::newRow("--cafile without TLS")
        << QStringList{"read", "--mqtt", "mqtt://b", "--cafile", "ca.pem"}
        << "--cafile needs an mqtts:// broker";
    QTest::newRow("empty --client-id")
        << QStringList{"read", "--mqtt", "mqtt://b", "--client-id", ""} << "bad --client-id";
    QTest::newRow("--mqtt for records")
        << QStringList{"records", "--mqtt", "mqtt://b"} << "--mqtt does not apply to 'records'";
    QTest::newRow("empty --output")
        << QStringList{"read", "--output", ""} << "--output needs a file name";
    // Limits that cannot be reached, or are not limits at all.
    QTest::newRow("low above high") << QStringList{"read", "--high", "3", "--low", "5"}
                                    << "--low 5 is above --high 3: no current is ever inside both";
    QTest::newRow("high beyond the meter")
        << QStringList{"read", "--high", "12000"}
        << "--high 12000 can never be reached: the meter shows at most 9999 A";
    QTest::newRow("low beyond the meter")
        << QStringList{"read", "--low=-10000"} << "--low -10000 can never be reached";
    // Said as written, not as 309 digits or a rounding of them.
    QTest::newRow("high far beyond the meter")
        << QStringList{"read", "--high", "1e308"}
        << "--high 1e308 can never be reached: the meter shows at most 9999 A";
    // Its milliseconds would overflow and start the alarm at once.
    QTest::newRow("hold longer than a day")
        << QStringList{"read", "--high", "5", "--hold", "1e16"}
        << "bad --hold value '1e16': expected seconds of at most 86400 (a day)";
    QTest::newRow("negative hold") << QStringList{"read", "--high", "5", "--hold", "-1"}
                                   << "bad --hold value '-1': expected seconds of 0 or more";
    QTest::newRow("negative hysteresis")
        << QStringList{"read", "--high", "5", "--hysteresis=-0.1"}
        << "bad --hysteresis value '-0.1': expected amperes of 0 or more";
    QTest::newRow("high in words") << QStringList{"read", "--high", "five"}
                                   << "bad --high value 'five': expected a number of amperes";
    QTest::newRow("low not a number")
        << QStringList{"read", "--low", "nan"} << "bad --low value 'nan'";
    QTest::newRow("high infinite")
        << QStringList{"read", "--high", "inf"} << "bad --high value 'inf'";
    QTest::newRow("high with a comma")
        << QStringList{"read", "--high", "2,5"} << "bad --high value '2,5'";
    QTest::newRow("hold in words") << QStringList{"read", "--low", "1", "--hold", "long"}
                                   << "bad --hold value 'long': expected a number of seconds";
    QTest::newRow("--hold without a limit")
        << QStringList{"read", "--hold", "1"} << "--hold needs --high or --low";
    QTest::newRow("--hysteresis without a limit")
        << QStringList{"read", "--hysteresis", "1"} << "--hysteresis needs --high or --low";
    QTest::newRow("--exit-on-alarm without a limit")
        << QStringList{"read", "--exit-on-alarm"} << "--exit-on-alarm needs --high or --low";
    QTest::newRow("negative silence") << QStringList{"read", "--high", "5", "--silence", "-1"}
                                      << "bad --silence value '-1': expected seconds of 1 or more";
    QTest::newRow("a silence shorter than the time between readings")
        << QStringList{"read", "--high", "5", "--silence", "0.5"}
        << "bad --silence value '0.5': expected seconds of 1 or more, longer than the time "
           "between two readings";
    QTest::newRow("silence in words") << QStringList{"read", "--low", "1", "--silence", "soon"}
                                      << "bad --silence value 'soon': expected a number of seconds";
    QTest::newRow("--silence without a limit")
        << QStringList{"read", "--silence", "5"} << "--silence needs --high or --low";
    QTest::newRow("--silence for records")
        << QStringList{"records", "--silence", "5"} << "--silence does not apply to 'records'";
    QTest::newRow("--high for records")
        << QStringList{"records", "--high", "5"} << "--high does not apply to 'records'";
    QTest::newRow("missing settings file") << QStringList{"read", "--config", "/nonexistent/x.conf"}
                                           << "cannot read the settings file /nonexistent/x.conf";
}

// The publishing options in one line, so a table can say what it expects.
static QString describePublishing(const CliOptions& o) {
    if (o.exitCode) return QStringLiteral("exit=%1 %2").arg(*o.exitCode).arg(o.message.trimmed());
    return QStringLiteral("broker=%1 topic=%2 id=%3 user=%4 pwfile=%5 ca=%6 ha=%7 output=%8")
        .arg(o.broker ? o.broker->text() : QStringLiteral("-"), o.topicPrefix, o.clientId,
             o.username, o.passwordFile, o.caFile, QString::number(int(o.haDiscovery)),
             o.outputPath);
}

void CliTest::parsesPublishingOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{"read"}
                          << "broker=- topic= id= user= pwfile= ca= ha=0 output=";
    QTest::newRow("recording only") << QStringList{"read", "--output", "r.csv"}
                                    << "broker=- topic= id= user= pwfile= ca= ha=0 output=r.csv";
    QTest::newRow("every option")
        << QStringList{"read",
                       "--mqtt",
                       "mqtts://b.lan",
                       "--topic",
                       "home/meter",
                       "--client-id",
                       "m1",
                       "--username",
                       "me",
                       "--password-file",
                       "/etc/p",
                       "--cafile",
                       "/etc/ca.pem",
                       "--ha-discovery"}
        << "broker=mqtts://b.lan:8883 topic=home/meter id=m1 user=me pwfile=/etc/p "
           "ca=/etc/ca.pem ha=1 output=";
}

void CliTest::parsesPublishingOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(describePublishing(parseCliArguments(QStringList{"clampmeter-cli"} + arguments)),
             expected);
}

void CliTest::readsSettingsFiles_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");  // or {"error", fragment}
    QTest::newRow("everything, with comments and quotes")
        << "# the workshop meter\n"
           "; another comment\n"
           "port = 1=/dev/ttyUSB0\n"
           "port=2=/dev/ttyUSB1\n"
           "\n"
           "mqtt = mqtt://broker.lan\n"
           "topic = \"home/work shop\"\n"
           "username = meter\n"
           "password-file = meter.password\n"
           "ha-discovery = yes\n"
           "output = /var/lib/clampmeter/workshop.csv\r\n"
        << QStringList{"--port",         "1=/dev/ttyUSB0",  "--port",
                       "2=/dev/ttyUSB1", "--mqtt",          "mqtt://broker.lan",
                       "--topic",        "home/work shop",  "--username",
                       "meter",          "--password-file", "/etc/clampmeter/meter.password",
                       "--ha-discovery", "--output",        "/var/lib/clampmeter/workshop.csv"};
    QTest::newRow("a switch turned off") << "ha-discovery = false\n" << QStringList{};
    QTest::newRow("limits") << "high = 16\nlow = 0.5\nhold = 2\nhysteresis = 0.2\n"
                               "exit-on-alarm = true\n"
                            << QStringList{"--high",       "16",     "--low",
                                           "0.5",          "--hold", "2",
                                           "--hysteresis", "0.2",    "--exit-on-alarm"};
    QTest::newRow("a silence") << "high = 16\nsilence = 30\n"
                               << QStringList{"--high", "16", "--silence", "30"};
    QTest::newRow("several meters") << "meters = all\n" << QStringList{"--meters", "all"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("unknown key") << "mqtt = mqtt://b\ncount = 5\n"
                                 << QStringList{"error", "line 2: unknown key 'count'"};
    QTest::newRow("no equals sign") << "[mqtt]\n" << QStringList{"error", "line 1: expected"};
    QTest::newRow("no value") << "topic =\n" << QStringList{"error", "topic has no value"};
    QTest::newRow("a switch that is not one") << "ha-discovery = maybe\n"
                                              << QStringList{"error", "takes true or false"};
    QTest::newRow("a password in the file is not a setting")
        << "password = secret\n"
        << QStringList{"error", "unknown key 'password'"};
}

void CliTest::readsSettingsFiles() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QString error;
    const std::optional<QStringList> arguments =
        configFileArguments(text, QStringLiteral("/etc/clampmeter"), &error);
    if (expected.value(0) == QLatin1String("error")) {
        QVERIFY(!arguments);
        QVERIFY2(error.contains(expected[1]), qPrintable(error));
    } else {
        QVERIFY2(arguments, qPrintable(error));
        QCOMPARE(*arguments, expected);
    }
}

void CliTest::letsTheCommandLineOverrideTheSettingsFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("meter.conf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "mqtt = mqtt://from-file\ntopic = file/topic\nport = 1=/dev/from-file\n"
        "timeout = 4\n");
    file.close();
    const CliOptions options = parseCliArguments({"clampmeter-cli", "read", "--topic", "cli/topic",
                                                  "--config", path, "--port", "1=/dev/cli"});
    QVERIFY2(!options.exitCode, qPrintable(options.message));
    QCOMPARE(options.broker->text(), QStringLiteral("mqtt://from-file:1883"));
    QCOMPARE(options.topicPrefix, QStringLiteral("cli/topic"));
    QCOMPARE(options.timeoutSeconds, 4.0);
    // Both mappings, the command line's last, so it is the one that stands.
    QCOMPARE(options.portOverrides.back(), (std::pair<int, QString>(1, "/dev/cli")));
    // A bad value in the file is bad usage like any other.
    QVERIFY(file.open(QIODevice::Append));
    file.write("mqtt = broker\n");
    file.close();
    QCOMPARE(parseCliArguments({"clampmeter-cli", "read", "--config", path}).exitCode,
             std::optional<int>(2));
}

void CliTest::rejectsBadUsageInOneLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, fragment);
    const CliOptions options = parseCliArguments(QStringList{"clampmeter-cli"} + arguments);
    // A password, wherever it was given, is never said back.
    QVERIFY2(!options.message.contains(QLatin1String("hunter2")), qPrintable(options.message));
    QCOMPARE(options.exitCode, std::optional<int>(2));
    QVERIFY2(options.message.startsWith(QLatin1String("clampmeter-cli: ")),
             qPrintable(options.message));
    QVERIFY2(options.message.contains(fragment), qPrintable(options.message));
    QCOMPARE(options.message.count(QLatin1Char('\n')), 1);
    QVERIFY(options.message.endsWith(QLatin1Char('\n')));
}

void CliTest::formatsRecordingRows_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("statusByte");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("json");
    const QDate date(2026, 12, 13);
    const QTime clock(9, 15, 2, 123);
    const QDateTime plusOne(date, clock, Qt::OffsetFromUTC, 3600);
    QTest::newRow("amperes, AC")
        << 452 << 0x12 << plusOne << qint64(1234)
        << "2026-12-13T09:15:02.123+01:00,1.234,4.52,4.52,A,AC,0\r\n"
        << "{\"time\":\"2026-12-13T09:15:02.123+01:00\",\"elapsed_s\":1.234,\"amperes\":4.52,"
           "\"display\":\"4.52\",\"unit\":\"A\",\"acdc\":\"AC\",\"overload\":false}\n";
    QTest::newRow("negative, DC")
        << 30 << (0x12 | 0x08 | 0x40) << plusOne << qint64(0)
        << "2026-12-13T09:15:02.123+01:00,0.000,-0.3,-0.30,A,DC,0\r\n"
        << "{\"time\":\"2026-12-13T09:15:02.123+01:00\",\"elapsed_s\":0.000,\"amperes\":-0.3,"
           "\"display\":\"-0.30\",\"unit\":\"A\",\"acdc\":\"DC\",\"overload\":false}\n";
    QTest::newRow("milliamperes written as amperes")
        << 123 << 0x21 << plusOne << qint64(61005)
        << "2026-12-13T09:15:02.123+01:00,61.005,0.0123,12.3,mA,AC,0\r\n"
        << "{\"time\":\"2026-12-13T09:15:02.123+01:00\",\"elapsed_s\":61.005,\"amperes\":0.0123,"
           "\"display\":\"12.3\",\"unit\":\"mA\",\"acdc\":\"AC\",\"overload\":false}\n";
    QTest::newRow("smallest milliamperes, no exponent")
        << 1 << 0x23 << plusOne << qint64(7)
        << "2026-12-13T09:15:02.123+01:00,0.007,0.000001,0.001,mA,AC,0\r\n"
        << "{\"time\":\"2026-12-13T09:15:02.123+01:00\",\"elapsed_s\":0.007,\"amperes\":0.000001,"
           "\"display\":\"0.001\",\"unit\":\"mA\",\"acdc\":\"AC\",\"overload\":false}\n";
    QTest::newRow("overload has no amperes")
        << ClampMeterModel::kOverloadCount << 0x11 << plusOne << qint64(500)
        << "2026-12-13T09:15:02.123+01:00,0.500,,0L,A,AC,1\r\n"
        << "{\"time\":\"2026-12-13T09:15:02.123+01:00\",\"elapsed_s\":0.500,\"amperes\":null,"
           "\"display\":\"0L\",\"unit\":\"A\",\"acdc\":\"AC\",\"overload\":true}\n";
    QTest::newRow("UTC is +00:00")
        << 452 << 0x12 << QDateTime(date, clock, Qt::UTC) << qint64(1)
        << "2026-12-13T09:15:02.123+00:00,0.001,4.52,4.52,A,AC,0\r\n"
        << "{\"time\":\"2026-12-13T09:15:02.123+00:00\",\"elapsed_s\":0.001,\"amperes\":4.52,"
           "\"display\":\"4.52\",\"unit\":\"A\",\"acdc\":\"AC\",\"overload\":false}\n";
    QTest::newRow("a zone west of UTC by a half hour")
        << 452 << 0x12 << QDateTime(date, clock, QTimeZone("America/St_Johns")) << qint64(1)
        << "2026-12-13T09:15:02.123-03:30,0.001,4.52,4.52,A,AC,0\r\n"
        << "{\"time\":\"2026-12-13T09:15:02.123-03:30\",\"elapsed_s\":0.001,\"amperes\":4.52,"
           "\"display\":\"4.52\",\"unit\":\"A\",\"acdc\":\"AC\",\"overload\":false}\n";
}

void CliTest::formatsRecordingRows() {
    QFETCH(int, count);
    QFETCH(int, statusByte);
    QFETCH(QDateTime, time);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, csv);
    QFETCH(QString, json);
    const RecordingRow row{time, elapsedMs, clampMeterModel().decodeReading(count, statusByte)};
    QCOMPARE(recordingCsvLine(row), csv);
    QCOMPARE(recordingJsonLine(row), json);
    QJsonParseError error{};
    QVERIFY(QJsonDocument::fromJson(json.toUtf8(), &error).isObject());
}

void CliTest::quotesCsvFieldsThatNeedIt_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "4.52"
                           << "4.52";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("quote") << "say \"hi\""
                           << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "two\nlines"
                               << "\"two\nlines\"";
    QTest::newRow("carriage return") << "cr\r"
                                     << "\"cr\r\"";
    QTest::newRow("spaces kept as they are") << " a b "
                                             << " a b ";
}

void CliTest::quotesCsvFieldsThatNeedIt() {
    QFETCH(QString, field);
    QFETCH(QString, written);
    QCOMPARE(csvLine({QStringLiteral("x"), field, QStringLiteral("y")}),
             QStringLiteral("x,") + written + QStringLiteral(",y\r\n"));
}

void CliTest::tabulatesStoredRecordsInSlotOrder() {
    StoredRecords store;
    store.put(200, ClampMeterModel::kOverloadCount, 0x11);
    store.put(2, 123, 0x21 | 0x08 | 0x40);
    store.put(1, 999, 0x02);  // unit code 0: an empty slot
    store.put(0, 452, 0x12);
    QCOMPARE(recordsCsvText(store), QStringLiteral("slot,amperes,display,unit,acdc\r\n"
                                                   "0,4.52,4.52,A,AC\r\n"
                                                   "2,-0.0123,-12.3,mA,DC\r\n"
                                                   "200,,0L,A,AC\r\n"));
    QCOMPARE(recordsCsvText(StoredRecords{}), QStringLiteral("slot,amperes,display,unit,acdc\r\n"));
}

void CliTest::listsEveryPortNumber() {
    PortMap ports;
    ports.setDevice(1, QStringLiteral("/dev/ttyUSB0"));
    ports.setDevice(10, QStringLiteral("/tmp/my meter"));
    QCOMPARE(portListingText(ports), QStringLiteral("1 /dev/ttyUSB0\n2 -\n3 -\n4 -\n5 -\n6 -\n7 -\n"
                                                    "8 -\n9 -\n10 /tmp/my meter\n"));
    // A mapped device that is not there is not listed as if it were.
    const auto onlyUsb = [](const QString& device) { return device == "/dev/ttyUSB0"; };
    QCOMPARE(portListingText(ports, onlyUsb),
             QStringLiteral("1 /dev/ttyUSB0\n2 -\n3 -\n4 -\n5 -\n6 -\n7 -\n"
                            "8 -\n9 -\n10 /tmp/my meter (missing)\n"));
    // A meter answered on port 1; a device that is not there holds none.
    const auto meterOnAll = [](const QString&) { return true; };
    QCOMPARE(portListingText(ports, onlyUsb, meterOnAll),
             QStringLiteral("1 /dev/ttyUSB0 (meter)\n2 -\n3 -\n4 -\n5 -\n6 -\n7 -\n"
                            "8 -\n9 -\n10 /tmp/my meter (missing)\n"));
}

void CliTest::checksOutputPathsWithoutLeavingFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("writable");
    QTest::newRow("a new file") << "new.txt" << true;
    QTest::newRow("an existing file") << "existing.txt" << true;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("in a missing folder") << "missing/new.txt" << false;
}

void CliTest::checksOutputPathsWithoutLeavingFiles() {
    QFETCH(QString, name);
    QFETCH(bool, writable);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QFile existing(dir.filePath(QStringLiteral("existing.txt")));
    QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("kept") == 4);
    existing.close();
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const QString reason = unwritableReason(dir.filePath(name));
    QCOMPARE(reason.isEmpty(), writable);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(readFile(existing.fileName()), QByteArray("kept"));
}

void CliTest::endsWithoutAMeterWhereItShould_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outContains");
    QTest::addColumn<QString>("errContains");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "records"
                            << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QStringLiteral("clampmeter-cli %1\n").arg(CLAMPMETER_VERSION)
                               << "";
    QTest::newRow("bad usage") << QStringList{"read", "--format", "xml"} << 2 << ""
                               << "bad --format value 'xml'";
    QTest::newRow("read, no meter")
        << QStringList{"read", "--port", "1=/nonexistent", "--timeout", "1"} << 3 << ""
        << "no meter answered within 1 s";
    QTest::newRow("records, no meter")
        << QStringList{"records", "--port", "1=/nonexistent", "--timeout", "0.5"} << 3 << ""
        << "no meter answered within 0.5 s";
    // No meter, no header; each device named that cannot be used is named once, with why.
    QTest::newRow("duration ends before the timeout")
        << QStringList{"read", "--port", "1=/nonexistent", "--duration", "0.3", "--timeout", "60"}
        << 0 << ""
        << "port 1 (/nonexistent): no such device\n";
    QTest::newRow("duration ends before the timeout, every meter read")
        << QStringList{"read",       "--meters", "all",       "--port", "1=/nonexistent",
                       "--duration", "0.3",      "--timeout", "60"}
        << 0 << ""
        << "port 1 (/nonexistent): no such device\n";
    QTest::newRow("missing password file")
        << QStringList{"read", "--mqtt",          "mqtt://127.0.0.1:1", "--username",
                       "u",    "--password-file", "/nonexistent/pw"}
        << 2 << ""
        << "cannot read the password file /nonexistent/pw";
    QTest::newRow("missing CA file")
        << QStringList{"read", "--mqtt", "mqtts://127.0.0.1:1", "--cafile", "/nonexistent/ca"} << 2
        << ""
        << "cannot read the CA file /nonexistent/ca";
    QTest::newRow("output that is no recording")
        << QStringList{"read", "--output", "/etc/passwd"} << 1 << ""
        << "cannot record to /etc/passwd: it exists and is not a clampmeter recording";
    // @fifo, @null, @full: a FIFO nobody has open, copies of /dev/null and /dev/full, made in
    // the test's folder; @held: a recording another writer holds.
    QTest::newRow("output a FIFO") << QStringList{"read", "--output", "@fifo"} << 1 << ""
                                   << "cannot record to @fifo: a FIFO (named pipe), not a file";
    QTest::newRow("output a device") << QStringList{"read", "--output", "@null"} << 1 << ""
                                     << "cannot record to @null: a device, not a file";
    QTest::newRow("output held by another writer")
        << QStringList{"read", "--output", "@held"} << 1 << ""
        << "cannot record to @held: another program is recording to it";
    // @beside-fifo, @beside-other: a recording r.csv whose events file r.events.csv is a FIFO, or
    // a file of something else.
    QTest::newRow("alarm events to a FIFO")
        << QStringList{"read", "--high", "5", "--output", "@beside-fifo"} << 1 << ""
        << "cannot record alarm events to @events: a FIFO (named pipe), not a file";
    QTest::newRow("alarm events into some other file")
        << QStringList{"read", "--low", "1", "--output", "@beside-other"} << 1 << ""
        << "cannot record alarm events to @events: it exists and is not a clampmeter alarm "
           "events file";
    QTest::newRow("password from a FIFO")
        << QStringList{"read", "--mqtt", "mqtt://127.0.0.1:1", "--username", "u", "--password-file",
                       "@fifo"}
        << 2 << ""
        << "cannot read the password file @fifo: a FIFO (named pipe), not a file";
    QTest::newRow("settings from a FIFO")
        << QStringList{"read", "--config", "@fifo"} << 2 << ""
        << "cannot read the settings file @fifo: a FIFO (named pipe), not a file";
    QTest::newRow("settings from /dev/zero")
        << QStringList{"read", "--config", "/dev/zero"} << 2 << ""
        << "cannot read the settings file /dev/zero: a device, not a file";
    QTest::newRow("an unknown meter model")
        << QStringList{"read", "--model", "multimeter"} << 2 << ""
        << "unknown --model 'multimeter': known models are clamp";
    QTest::newRow("records to a copy of /dev/full")
        << QStringList{"records", "--out", "@full"} << 1 << ""
        << "cannot write @full: it is a device, not a file";
    QTest::newRow("ports") << QStringList{"ports", "--port", "3=/dev/ttyFAKE3"} << 0
                           << "\n3 /dev/ttyFAKE3 (missing)\n4 "
                           << "";
}

void CliTest::endsWithoutAMeterWhereItShould() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outContains);
    QFETCH(QString, errContains);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // No display of any kind: none of this may need one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (arguments.value(0) == QLatin1String("read") ||
        arguments.value(0) == QLatin1String("records")) {
        arguments += onlyPortOne(QStringLiteral("/nonexistent"), dir);
    }
    std::unique_ptr<RecordingFile> holder;
    QStringList specials;
    for (QString& argument : arguments) {
        const QString placeholder = argument;
        if (const std::optional<SpecialFile> kind = specialFileNamed(placeholder)) {
            argument = dir.filePath(placeholder.mid(1));
            if (!makeSpecialFile(*kind, argument)) QSKIP("cannot make the special file here");
            specials << argument;
        } else if (placeholder.startsWith(QLatin1String("@beside-"))) {
            argument = dir.filePath(QStringLiteral("r.csv"));
            const QString events = alarmEventsPathFor(argument);
            if (placeholder == QLatin1String("@beside-fifo")) {
                if (!makeSpecialFile(SpecialFile::Fifo, events)) QSKIP("cannot make a FIFO here");
                specials << events;
            } else {
                QFile other(events);
                QVERIFY(other.open(QIODevice::WriteOnly));
                other.write("notes,kept,here\n");
            }
            errContains.replace(QLatin1String("@events"), events);
            continue;
        } else if (placeholder == QLatin1String("@held")) {
            argument = dir.filePath(QStringLiteral("held.csv"));
            QString error;
            holder = RecordingFile::openToAppend(argument, &error);
            QVERIFY2(holder, qPrintable(error));
        } else {
            continue;
        }
        errContains.replace(placeholder, argument);
    }
    CliRun run(arguments, environment);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), exitCode);
    QVERIFY2(QString::fromUtf8(run.out).contains(outContains), run.out.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(errContains), run.err.constData());
    if (exitCode == 0 && errContains.isEmpty()) QVERIFY2(run.err.isEmpty(), run.err.constData());
    if (exitCode == 2) QCOMPARE(run.err.count('\n'), 1);
    if (outContains.isEmpty()) QVERIFY2(run.out.isEmpty(), run.out.constData());
    for (const QString& special : specials) QVERIFY(isStillSpecial(special));
}

void CliTest::readsLiveReadingsAsCsv() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(452, 0x12));  // 4.52 A AC
    // Times are local: with this zone they must carry its offset.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Kolkata"));

    CliRun run(QStringList{"read", "--count", "5", "--format", "csv", "--timeout", "30"} +
                   onlyPortOne(meter->devicePath(), dir),
               environment);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.err.contains("meter found on " + QFile::encodeName(meter->devicePath())),
             run.err.constData());

    QVERIFY(run.out.startsWith(kCsvHeader));
    QVERIFY(run.out.endsWith("\r\n"));
    const QList<QByteArray> rows = run.out.mid(kCsvHeader.size()).chopped(2).split('\n');
    QCOMPARE(rows.size(), 5);
    double previousElapsed = 0;
    for (const QByteArray& row : rows) {
        const QStringList fields = csvFields(row.endsWith('\r') ? row.chopped(1) : row);
        QCOMPARE(fields.size(), 7);
        const QDateTime time = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
        QVERIFY2(time.isValid() && fields[0].endsWith(QLatin1String("+05:30")),
                 qPrintable(fields[0]));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")).match(fields[1]).hasMatch(),
                 qPrintable(fields[1]));
        QVERIFY(fields[1].toDouble() >= previousElapsed);
        previousElapsed = fields[1].toDouble();
        QCOMPARE(fields.mid(2), (QStringList{"4.52", "4.52", "A", "AC", "0"}));
    }
    QCOMPARE(meter->requestsReceived(kCmdStored), 0);
}

void CliTest::readsLiveReadingsAsJsonLines() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(123, 0x21 | 0x08 | 0x40));  // -12.3 mA DC

    CliRun run(
        QStringList{"read", "--count", "2", "--format", "jsonl", "--quiet", "--timeout", "30"} +
        onlyPortOne(meter->devicePath(), dir));
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QVERIFY(run.out.endsWith('\n'));
    const QList<QByteArray> lines = run.out.chopped(1).split('\n');
    QCOMPARE(lines.size(), 2);
    for (const QByteArray& line : lines) {
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        QCOMPARE(object.value(QLatin1String("amperes")).toDouble(), -0.0123);
        QCOMPARE(object.value(QLatin1String("display")).toString(), QStringLiteral("-12.3"));
        QCOMPARE(object.value(QLatin1String("overload")).toBool(true), false);
        // Keys in the CSV's column order.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\\{\"time\":\"[^\"]+\",\"elapsed_s\":[0-9.]+,\"amperes\":"
                                    "[-0-9.]+,\"display\":\"[^\"]*\",\"unit\":\"mA\",\"acdc\":"
                                    "\"DC\",\"overload\":false\\}$"))
                     .match(QString::fromUtf8(line))
                     .hasMatch(),
                 line.constData());
    }
}

void CliTest::writesTheStoredRecords_data() {
    QTest::addColumn<QVector<StoredRecord>>("records");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QByteArray>("expected");
    const QVector<StoredRecord> forty = sampleStoredRecords(40);
    const QVector<StoredRecord> edges = {
        {0, 452, 0x12}, {1, 30, 0x5A}, {200, ClampMeterModel::kOverloadCount, 0x11}};
    QTest::newRow("txt to a file, as the window saves it")
        << forty << "txt" << true
        << encodeAnsi(*fullListingText(storeOf(forty)) + QStringLiteral("\r\n"));
    QTest::newRow("txt to standard output, the same bytes")
        << edges << "txt" << false
        << encodeAnsi(*fullListingText(storeOf(edges)) + QStringLiteral("\r\n"));
    QTest::newRow("txt, no records: the heading alone")
        << QVector<StoredRecord>{} << "txt" << false
        << encodeAnsi(headingLine() + QStringLiteral("\r\n"));
    QTest::newRow("csv to a file")
        << edges << "csv" << true
        << QByteArray(
               "slot,amperes,display,unit,acdc\r\n0,4.52,4.52,A,AC\r\n1,-0.3,-0.30,A,DC\r\n"
               "200,,0L,A,AC\r\n");
}

void CliTest::writesTheStoredRecords() {
    QFETCH(QVector<StoredRecord>, records);
    QFETCH(QString, format);
    QFETCH(bool, toFile);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setStoredRecords(records);
    const QString outPath = dir.filePath(QStringLiteral("records.") + format);

    QStringList arguments = {"records", "--format", format, "--timeout", "30"};
    if (toFile) arguments << "--out" << outPath;
    CliRun run(arguments + onlyPortOne(meter->devicePath(), dir));
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.err.contains(QByteArray::number(records.size()) + " records read"),
             run.err.constData());
    QCOMPARE(toFile ? readFile(outPath) : run.out, expected);
    if (toFile) QVERIFY(run.out.isEmpty());
    QCOMPARE(meter->requestsReceived(kCmdStored), 1);
}

void CliTest::cutsOffAMeterStreamingRecordsWithoutEnd() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    QVector<StoredRecord> records;
    for (int i = 0; i < 260; ++i) records.append({i % 201, 100 + i, 0x12});
    meter->setStoredRecords(records);
    meter->setRecordPaceMs(0);
    // Each record restarted the timeout, so this once never ended.
    CliRun run(QStringList{"records", "--format", "csv", "--timeout", "5"} +
               onlyPortOne(meter->devicePath(), dir));
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 4);
    QVERIFY2(run.err.contains("read interrupted: the meter sent more records than its store holds "
                              "(201); the 201 that came first are written"),
             run.err.constData());
    QCOMPARE(run.out.count("\r\n"), 1 + 201);
    QVERIFY2(run.out.endsWith("200,3,3.00,A,AC\r\n"), run.out.right(80).constData());
}

void CliTest::refusesAnUnwritableOutBeforeAskingTheMeter_data() {
    QTest::addColumn<QString>("out");
    QTest::newRow("a missing folder") << "missing/records.txt";
    QTest::newRow("a folder") << "folder";
}

void CliTest::refusesAnUnwritableOutBeforeAskingTheMeter() {
    QFETCH(QString, out);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setStoredRecords(sampleStoredRecords(3));
    const QStringList before =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    CliRun run(QStringList{"records", "--out", dir.filePath(out), "--timeout", "30"} +
               onlyPortOne(meter->devicePath(), dir));
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 1);
    QVERIFY2(run.err.startsWith("clampmeter-cli: cannot write "), run.err.constData());
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY(run.out.isEmpty());
    QCoreApplication::processEvents();  // anything the program sent would be in the meter's log now
    QCOMPARE(meter->requestsReceived(kCmdLink), 0);
    QCOMPARE(meter->requestsReceived(kCmdStored), 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             before);
    QVERIFY(QDir(dir.filePath(QStringLiteral("folder"))).isEmpty());
}

void CliTest::keepsReadingWhenTheMeterComesBack() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(452, 0x12));
    const QString path = meter->devicePath();
    const QByteArray found = "meter found on " + QFile::encodeName(path);
    const QByteArray lost = "meter lost on " + QFile::encodeName(path);

    CliRun run(QStringList{"read", "--count", "4", "--timeout", "30"} + onlyPortOne(path, dir));
    QVERIFY(run.waitUntil([&] { return run.csvRows() >= 2; }));
    meter->unplug();
    QVERIFY2(run.waitUntil([&] { return run.err.contains(lost); }), run.err.constData());
    const int rowsWhenLost = run.csvRows();
    QString error;
    QVERIFY2(meter->start(path, &error), qPrintable(error));

    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(rowsWhenLost < 4, "every reading came before the meter was lost");
    QCOMPARE(run.csvRows(), 4);
    QVERIFY(!run.out.contains(",,"));  // no row lost its amperes on the way
    const QList<QByteArray> reports = run.err.trimmed().split('\n');
    QCOMPARE(reports, (QList<QByteArray>{"clampmeter-cli: " + found, "clampmeter-cli: " + lost,
                                         "clampmeter-cli: " + found}));
}

// One meter read, two mapped: when the recorded meter goes and the one on port 2 answers, the
// readings go on from it on standard output but never into the recording of the first; the run
// says so and ends with 1.
void CliTest::stopsItsRecordingWhenAnotherMeterAnswers() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(452, 0x12));
    MeterSimulator other;
    QString error;
    QVERIFY2(other.start(dir.filePath(QStringLiteral("other")), &error), qPrintable(error));
    other.setLiveScript(constantScript(777, 0x12));
    const QString file = dir.filePath(QStringLiteral("r.csv"));
    QStringList arguments = onlyPortOne(meter->devicePath(), dir);
    arguments[3] = QStringLiteral("2=") + other.devicePath();  // after --port 1=... comes port 2
    CliRun run(QStringList{"read", "--count", "6", "--timeout", "30", "--output", file} +
               arguments);
    QVERIFY(run.waitUntil([&] { return run.csvRows() >= 2; }));
    meter->unplug();
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 1);
    QVERIFY2(run.out.contains(",7.77,"), run.out.constData());
    const QByteArray recorded = readFile(file);
    QVERIFY2(!recorded.contains(",7.77,"), recorded.constData());
    const int rows = int(recorded.count("\r\n")) - 1;
    QVERIFY(rows >= 2);
    QVERIFY2(run.err.contains(QStringLiteral("the meter on %1 went away and a meter answered on "
                                             "%2: recording to %3 stopped after %4 rows")
                                  .arg(meter->devicePath(), other.devicePath(), file)
                                  .arg(rows)
                                  .toUtf8()),
             run.err.constData());
}

// ports: a meter on port 1, a device that does not answer on port 2 (a meter switched off), a
// missing one on port 3, nothing mapped elsewhere but paths that are not there.
void CliTest::showsWhichPortsHoldAMeter() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    MeterSimulator silent;
    QString error;
    QVERIFY2(silent.start(dir.filePath(QStringLiteral("silent")), &error), qPrintable(error));
    silent.setAnswering(false);
    QStringList arguments = onlyPortOne(meter->devicePath(), dir);
    arguments[3] = QStringLiteral("2=") + silent.devicePath();
    CliRun run(QStringList{"ports"} + arguments);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    const QString absent = dir.filePath(QStringLiteral("absent"));
    QString expected =
        QStringLiteral("1 %1 (meter)\n2 %2\n").arg(meter->devicePath(), silent.devicePath());
    for (int port = 3; port <= 10; ++port) {
        expected += QStringLiteral("%1 %2 (missing)\n").arg(port).arg(absent);
    }
    QCOMPARE(QString::fromUtf8(run.out), expected);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QCOMPARE(silent.requestsReceived(kCmdLink), 1);  // it was asked, and stays unlisted as a meter
}

void CliTest::endsCleanlyOnAStopSignal_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("read, SIGINT") << "read" << SIGINT << 0;
    QTest::newRow("read, SIGTERM") << "read" << SIGTERM << 0;
    QTest::newRow("records cut short, SIGINT") << "records" << SIGINT << 128 + SIGINT;
    QTest::newRow("records cut short, SIGTERM") << "records" << SIGTERM << 128 + SIGTERM;
}

void CliTest::endsCleanlyOnAStopSignal() {
    QFETCH(QString, command);
    QFETCH(int, signalNumber);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(452, 0x12));
    meter->setStoredRecords(sampleStoredRecords(40));
    // The records never come, so the signal always lands in the middle of the read.
    QObject::connect(meter.get(), &MeterSimulator::requestReceived, meter.get(),
                     [&meter](std::uint8_t requestCommand) {
                         if (requestCommand == kCmdStored) meter->setAnswering(false);
                     });

    CliRun run(QStringList{command, "--quiet", "--timeout", "60"} +
               onlyPortOne(meter->devicePath(), dir));
    if (command == QLatin1String("read")) {
        QVERIFY(run.waitUntil([&] { return run.csvRows() >= 2; }));
    } else {
        QVERIFY(run.waitUntil([&] { return meter->requestsReceived(kCmdStored) > 0; }));
    }
    QCOMPARE(::kill(pid_t(run.process.processId()), signalNumber), 0);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), exitCode);
    if (command == QLatin1String("read")) {
        QVERIFY(run.err.isEmpty());
        // Every row whole: the last one too.
        QVERIFY(run.out.endsWith("\r\n"));
        for (const QByteArray& row : run.out.split('\n')) {
            if (!row.isEmpty()) QCOMPARE(csvFields(row).size(), 7);
        }
    } else {
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.err, QByteArray("clampmeter-cli: interrupted; no records written\n"));
    }
}

// The limits in one line, so a table can say what it expects.
static QString describeLimits(const CliOptions& o) {
    if (o.exitCode) return QStringLiteral("exit=%1 %2").arg(*o.exitCode).arg(o.message.trimmed());
    const auto figure = [](const std::optional<double>& v) {
        return v ? QString::number(*v) : QStringLiteral("-");
    };
    const AlarmLimits& l = o.alarmLimits;
    const QString silence =
        l.reportSilence ? QStringLiteral(" silence=") + QString::number(l.silenceS) : QString();
    return QStringLiteral("high=%1 low=%2 hold=%3 hysteresis=%4 exit=%5%6")
        .arg(figure(l.high), figure(l.low), QString::number(l.holdS), figure(l.hysteresis),
             QString::number(int(o.exitOnAlarm)), silence);
}

void CliTest::parsesAlarmLimits_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{"read"} << "high=- low=- hold=0 hysteresis=- exit=0";
    QTest::newRow("high alone") << QStringList{"read", "--high", "5"}
                                << "high=5 low=- hold=0 hysteresis=- exit=0";
    QTest::newRow("both, hold, hysteresis, exit")
        << QStringList{"read",   "--high", "12.5",         "--low", "0.25",
                       "--hold", "2",      "--hysteresis", "0.1",   "--exit-on-alarm"}
        << "high=12.5 low=0.25 hold=2 hysteresis=0.1 exit=1";
    QTest::newRow("low equal to high") << QStringList{"read", "--high", "3", "--low", "3"}
                                       << "high=3 low=3 hold=0 hysteresis=- exit=0";
    QTest::newRow("the meter's largest reading")
        << QStringList{"read", "--high", "9999"} << "high=9999 low=- hold=0 hysteresis=- exit=0";
    QTest::newRow("a negative low for a DC current")
        << QStringList{"read", "--low=-2"} << "high=- low=-2 hold=0 hysteresis=- exit=0";
    QTest::newRow("a silence reported") << QStringList{"read", "--high", "5", "--silence", "2.5"}
                                        << "high=5 low=- hold=0 hysteresis=- exit=0 silence=2.5";
}

void CliTest::parsesAlarmLimits() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(describeLimits(parseCliArguments(QStringList{"clampmeter-cli"} + arguments)),
             expected);
}

// The JSON Lines of a run: readings' amperes as numbers, events as "start"/"end" with their peak.
static QStringList jsonStream(const QByteArray& out) {
    QStringList items;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value(QLatin1String("event")).toString() == QLatin1String("alarm")) {
            items << QStringLiteral("%1 peak %2")
                         .arg(object.value(QLatin1String("type")).toString())
                         .arg(object.value(QLatin1String("peak_amperes")).toDouble());
        } else {
            items << QString::number(object.value(QLatin1String("amperes")).toDouble());
        }
    }
    return items;
}

void CliTest::reportsAnAlarmFromStartToEnd() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(100, 0x11));  // 10.0 A AC
    const QString recording = dir.filePath(QStringLiteral("motor.csv"));
    const QString device = meter->devicePath();

    CliRun run(QStringList{"read", "--format", "jsonl", "--high", "20", "--timeout", "30",
                           "--output", recording} +
               onlyPortOne(device, dir));
    const auto readingsOf = [&run](const QString& amperes) {
        return int(jsonStream(run.out).count(amperes));
    };
    QVERIFY(run.waitUntil([&] { return readingsOf(QStringLiteral("10")) >= 2; }));
    // The current steps over the limit, climbs further, then falls back well inside it; each
    // step lasts two readings at least.
    for (const auto& step :
         {std::pair{250, QStringLiteral("25")}, std::pair{300, QStringLiteral("30")},
          std::pair{100, QStringLiteral("10")}}) {
        const QString& amperes = step.second;
        const int before = readingsOf(amperes);
        meter->setLiveScript(constantScript(step.first, 0x11));
        QVERIFY2(run.waitUntil([&] { return readingsOf(amperes) >= before + 2; }),
                 run.err.constData());
    }
    QCOMPARE(::kill(pid_t(run.process.processId()), SIGTERM), 0);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);

    // Standard error: one start and one end, naming the limit, the meter, the crossing reading,
    // the peak and the duration.
    const QString on = QStringLiteral(" on ") + device;
    QStringList alarms;
    for (const QString& line : QString::fromUtf8(run.err).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("alarm"))) alarms << line;
    }
    QCOMPARE(alarms.size(), 2);
    QCOMPARE(alarms[0], QStringLiteral("clampmeter-cli: alarm: start, high limit 20 A%1: "
                                       "crossed at 25 A, peak 25 A")
                            .arg(on));
    QVERIFY2(QRegularExpression(QStringLiteral("^clampmeter-cli: alarm: end, high limit 20 A%1: "
                                               "crossed at 25 A, peak 30 A, lasted \\d+\\.\\d s$")
                                    .arg(QRegularExpression::escape(on)))
                 .match(alarms[1])
                 .hasMatch(),
             qPrintable(alarms[1]));

    // Standard output: each event right after the reading that caused it, with its peak.
    QStringList stream;
    for (const QString& item : jsonStream(run.out)) {
        if (stream.isEmpty() || stream.last() != item) stream << item;  // a step's readings alike
    }
    QCOMPARE(stream,
             (QStringList{"10", "25", "start peak 25", "25", "30", "10", "end peak 30", "10"}));

    // The events file beside the recording: its header once, a row per event.
    const QList<QByteArray> rows = readFile(alarmEventsPathFor(recording)).split('\n');
    QCOMPARE(rows.size(), 4);  // the header, two rows and nothing after the last line end
    QCOMPARE(rows[0] + '\n', alarmEventsFileHeader().toUtf8());
    QCOMPARE(rows[3], QByteArray());
    QCOMPARE(csvFields(rows[1].chopped(1)).mid(1, 6),
             (QStringList{device, "start", "high", "20", "25", "25"}));
    QCOMPARE(csvFields(rows[2].chopped(1)).mid(1, 6),
             (QStringList{device, "end", "high", "20", "25", "30"}));
    // The recording keeps its own columns.
    QVERIFY(readFile(recording).startsWith(kCsvHeader));
}

// --silence: the meter lost for longer than the silence is "no reading", once, and its first
// reading afterwards "readings back", on standard error and among the readings.
void CliTest::reportsASilenceAndTheReadingsBack() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(100, 0x11));  // 10.0 A AC
    const QString device = meter->devicePath();
    CliRun run(QStringList{"read", "--format", "jsonl", "--high", "20", "--silence", "2",
                           "--timeout", "30"} +
               onlyPortOne(device, dir));
    QVERIFY(run.waitUntil([&] { return jsonStream(run.out).size() >= 2; }));
    meter->unplug();
    const QByteArray on = " on " + QFile::encodeName(device);
    QVERIFY2(run.waitUntil([&] { return run.err.contains("alarm: no reading" + on); }),
             run.err.constData());
    QString error;
    QVERIFY2(meter->start(device, &error), qPrintable(error));
    QVERIFY2(run.waitUntil([&] { return run.err.contains("alarm: readings back" + on); }),
             run.err.constData());
    QCOMPARE(::kill(pid_t(run.process.processId()), SIGTERM), 0);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);

    QStringList reports;
    for (const QByteArray& line : run.err.split('\n')) {
        if (!line.isEmpty()) reports << QString::fromUtf8(line.mid(line.indexOf(": ") + 2));
    }
    const QString at = QString::fromUtf8(on);
    QCOMPARE(reports, (QStringList{"meter found" + at, "meter lost" + at, "alarm: no reading" + at,
                                   "meter found" + at, "alarm: readings back" + at}));
    QStringList events;
    for (const QByteArray& line : run.out.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value(QLatin1String("event")).toString() != QLatin1String("alarm")) continue;
        events << object.value(QLatin1String("type")).toString();
        QCOMPARE(object.value(QLatin1String("meter")).toString(), device);
    }
    QCOMPARE(events, (QStringList{"no_reading", "readings_back"}));
}

void CliTest::exitsAtTheFirstAlarm_data() {
    QTest::addColumn<LiveScript>("script");
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QString>("report");
    LiveScript overload = constantScript(100, 0x11);
    overload.overload = true;
    QTest::newRow("above high") << constantScript(300, 0x11) << QStringList{"--high", "20"}
                                << "alarm: start, high limit 20 A";
    QTest::newRow("below low") << constantScript(300, 0x11) << QStringList{"--low", "40"}
                               << "alarm: start, low limit 40 A";
    QTest::newRow("an overload is above any high")
        << overload << QStringList{"--high", "9999"} << "alarm: start, high limit 9999 A";
}

void CliTest::exitsAtTheFirstAlarm() {
    QFETCH(LiveScript, script);
    QFETCH(QStringList, limits);
    QFETCH(QString, report);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(script);
    const QString recording = dir.filePath(QStringLiteral("r.csv"));

    CliRun run(QStringList{"read", "--exit-on-alarm", "--timeout", "30", "--output", recording} +
               limits + onlyPortOne(meter->devicePath(), dir));
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 6);
    // The reading that started the alarm is out, on standard output and in the recording.
    QCOMPARE(run.csvRows(), 1);
    QCOMPARE(readFile(recording).count("\r\n"), 2);
    // The meter found, then the alarm, and nothing after it.
    const QList<QByteArray> reports = run.err.trimmed().split('\n');
    QCOMPARE(reports.size(), 2);
    QVERIFY2(reports[1].startsWith("clampmeter-cli: " + report.toUtf8()), run.err.constData());
    QCOMPARE(readFile(alarmEventsPathFor(recording)).count('\n'), 2);
}

void CliTest::namesWhyAPortCannotBeUsed_data() {
    QTest::addColumn<QString>("device");  // "meter": the simulated meter's, held open here
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a terminal") << "/dev/null"
                                    << "not a serial device";
    QTest::newRow("a folder") << "/tmp"
                              << "not a serial device";
    QTest::newRow("a missing path") << "/nonexistent/ttyUSB7"
                                    << "no such device";
    QTest::newRow("a device in use") << "meter"
                                     << "in use by another program";
}

// Each named device that cannot be used is named once with why, and no CSV header is written
// for a run that found no meter.
void CliTest::namesWhyAPortCannotBeUsed() {
    QFETCH(QString, device);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<MeterSimulator> meter;
    QSerialPort holder;
    if (device == QLatin1String("meter")) {
        meter = startMeter(dir);
        QVERIFY(meter);
        device = meter->devicePath();
        holder.setPortName(device);
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    }
    CliRun run(QStringList{"read", "--timeout", "1.5", "--port", "1=" + device});
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 3);
    const QByteArray said = QStringLiteral("port 1 (%1): %2\n").arg(device, reason).toUtf8();
    QVERIFY2(run.err.count(said) == 1, run.err.constData());
    QVERIFY2(run.err.contains("no meter answered within 1.5 s"), run.err.constData());
    QVERIFY2(run.out.isEmpty(), run.out.constData());
}

void CliTest::endsQuietlyWhenTheReaderOfItsOutputGoes_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("jsonl") << "jsonl";
}

// `read | head -3` in a pipefail pipeline: the reader ends with status 0 and says nothing.
void CliTest::endsQuietlyWhenTheReaderOfItsOutputGoes() {
    QFETCH(QString, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(452, 0x12));
    QStringList quoted;
    for (const QString& argument :
         QStringList{kCli, "read", "--format", format, "--timeout", "30", "--count", "100"} +
             onlyPortOne(meter->devicePath(), dir)) {
        quoted << "'" + argument + "'";
    }
    QProcess shell;
    shell.start(QStringLiteral("bash"),
                {"-c", "set -o pipefail; " + quoted.join(' ') + " | head -3"});
    QVERIFY(QTest::qWaitFor([&] { return shell.state() == QProcess::NotRunning; }, 60000));
    const QByteArray err = shell.readAllStandardError();
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(shell.readAllStandardOutput().count('\n'), 3);
    QVERIFY2(!err.contains("cannot write"), err.constData());
}

void CliTest::leavesNoCoreDumpWithAPassword_data() {
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<bool>("coreDumped");
    QTest::newRow("no password: an ordinary crash dumps core") << false << true;
    QTest::newRow("a password: never in a core file") << true << false;
}

// A crash of a reader that holds a broker password leaves no core file with the password in it.
void CliTest::leavesNoCoreDumpWithAPassword() {
    QFETCH(bool, withPassword);
    QFETCH(bool, coreDumped);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("built with AddressSanitizer, which takes the crash itself and writes no core file");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("built with AddressSanitizer, which takes the crash itself and writes no core file");
#endif
#endif
    QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
    if (!pattern.open(QIODevice::ReadOnly) || pattern.readAll().trimmed() != "core") {
        QSKIP("core files do not go to the working folder on this host");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString passwordFile = dir.filePath(QStringLiteral("password"));
    QFile password(passwordFile);
    QVERIFY(password.open(QIODevice::WriteOnly) && password.write("hunter2\n") == 8);
    password.close();
    QVERIFY(QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner));
    QStringList arguments = {"read",    "--timeout", "60", "--mqtt", "mqtt://127.0.0.1:1",
                             "--topic", "test/meter"};
    if (withPassword)
        arguments << "--username"
                  << "meter"
                  << "--password-file" << passwordFile;
    arguments += onlyPortOne(dir.filePath(QStringLiteral("absent")), dir);

    QProcess reader;
    reader.setWorkingDirectory(dir.path());
    reader.setChildProcessModifier([] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
    });
    QByteArray err;
    QObject::connect(&reader, &QProcess::readyReadStandardError,
                     [&] { err += reader.readAllStandardError(); });
    reader.start(kCli, arguments);
    // The publisher reports the broker away once the run is under way, the password read before.
    QVERIFY2(QTest::qWaitFor([&] { return err.contains("unreachable"); }, 30000), err.constData());
    QCOMPARE(::kill(pid_t(reader.processId()), SIGSEGV), 0);
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(reader.exitStatus(), QProcess::CrashExit);
    const QStringList cores = QDir(dir.path()).entryList({QStringLiteral("core*")}, QDir::Files);
    QCOMPARE(!cores.isEmpty(), coreDumped);
}

void CliTest::takesTheDeviceFromTheServiceInstance_data() {
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("device");
    QTest::newRow("a USB adapter") << "ttyUSB0"
                                   << "DEV/ttyUSB0";
    QTest::newRow("a USB adapter unplugged") << "ttyACM3"
                                             << "DEV/ttyACM3";
    QTest::newRow("a by-id name, unescaped by systemd") << "serial/by-id/usb-FTDI-if00"
                                                        << "DEV/serial/by-id/usb-FTDI-if00";
    QTest::newRow("another device there") << "pts/4"
                                          << "DEV/pts/4";
    QTest::newRow("a settings name") << "workshop"
                                     << "";
    QTest::newRow("none") << ""
                          << "";
    QTest::newRow("out of the folder") << "../etc/passwd"
                                       << "";
}

void CliTest::takesTheDeviceFromTheServiceInstance() {
    QFETCH(QString, instance);
    QFETCH(QString, device);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("pts")));
    QFile present(dir.filePath(QStringLiteral("pts/4")));
    QVERIFY(present.open(QIODevice::WriteOnly));
    present.close();
    QCOMPARE(instanceDevice(instance, dir.path()),
             device.replace(QStringLiteral("DEV"), dir.path()));
}

// clampmeter-cli@pts-N as the unit starts it: the instance's device is the meter's port.
void CliTest::readsTheDeviceItsServiceInstanceNames() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(452, 0x12));
    const QString device = QFileInfo(meter->devicePath()).canonicalFilePath();
    QVERIFY2(device.startsWith(QLatin1String("/dev/")), qPrintable(device));
    QFile settings(dir.filePath(QStringLiteral("meter.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly) && settings.write("timeout = 30\n") > 0);
    settings.close();
    CliRun run(
        {"read", "--config", settings.fileName(), "--instance", device.mid(5), "--count", "2"});
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.err.contains("meter found on " + device.toUtf8()), run.err.constData());
    QCOMPARE(run.csvRows(), 2);
}

void CliTest::findsTheSettingsFileOfAnInstanceById_data() {
    QTest::addColumn<QString>("savedAs");
    // What `systemd-escape serial/by-id/usb-FTDI_FT232R_A1-if00-port0` gives, as the unit's %i.
    QTest::newRow("systemd's escaped name")
        << QStringLiteral("serial-by\\x2did-usb\\x2dFTDI_FT232R_A1\\x2dif00\\x2dport0.conf");
    QTest::newRow("the by-id name") << QStringLiteral("usb-FTDI_FT232R_A1-if00-port0.conf");
}

// clampmeter-cli@<escaped by-id name> as the unit starts it: its settings are read whether the
// file bears systemd's escaped name or the device's own.
void CliTest::findsTheSettingsFileOfAnInstanceById() {
    QFETCH(QString, savedAs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(savedAs));
    QVERIFY(file.open(QIODevice::WriteOnly) &&
            file.write("mqtt = mqtt://broker.lan\ntopic = plant/l1\n") > 0);
    file.close();
    const QString unitsPath = dir.filePath(
        QStringLiteral("serial-by\\x2did-usb\\x2dFTDI_FT232R_A1\\x2dif00\\x2dport0.conf"));
    const CliOptions options =
        parseCliArguments({"clampmeter-cli", "read", "--config", unitsPath, "--instance",
                           "serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "--quiet"});
    QVERIFY2(!options.exitCode, qPrintable(options.message));
    QCOMPARE(options.topicPrefix, QStringLiteral("plant/l1"));
}

namespace {

// Three simulated meters reading 1.00 A, 2.00 A and 3.00 A on ports 1 to 3 (dir/m1..m3); the other
// ports on paths of their own that do not exist.
struct ThreeMeters {
    explicit ThreeMeters(const QTemporaryDir& dir) {
        for (int k = 1; k <= 3; ++k) {
            auto meter = std::make_unique<MeterSimulator>();
            QString error;
            if (!meter->start(dir.filePath(QStringLiteral("m%1").arg(k)), &error)) {
                qWarning() << "cannot start a simulated meter:" << error;
                return;
            }
            meter->setLiveScript(constantScript(100 * k, 0x12));
            meters.push_back(std::move(meter));
        }
        for (int port = 1; port <= 10; ++port) {
            const QString device = port <= 3 ? meters[std::size_t(port - 1)]->devicePath()
                                             : dir.filePath(QStringLiteral("absent%1").arg(port));
            ports << QStringLiteral("--port") << QStringLiteral("%1=%2").arg(port).arg(device);
        }
    }
    [[nodiscard]] bool started() const { return meters.size() == 3; }
    std::vector<std::unique_ptr<MeterSimulator>> meters;
    QStringList ports;
};

const QByteArray kSeveralMetersCsvHeader =
    "time,elapsed_s,amperes,display,unit,acdc,overload,meter\r\n";

// The rows of a several-meter CSV (header checked and left off), each split into its fields.
QList<QStringList> severalMetersRows(const QByteArray& text) {
    QList<QStringList> rows;
    if (!text.startsWith(kSeveralMetersCsvHeader)) return rows;
    for (const QByteArray& line : text.mid(kSeveralMetersCsvHeader.size()).split('\n')) {
        if (line.isEmpty()) continue;
        rows << csvFields(line.endsWith('\r') ? line.chopped(1) : line);
    }
    return rows;
}

}  // namespace

void CliTest::readsEveryMeterWithItsName_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("toFile");
    QTest::newRow("csv on standard output") << QStringLiteral("csv") << false;
    QTest::newRow("jsonl on standard output") << QStringLiteral("jsonl") << false;
    QTest::newRow("one file of every meter") << QStringLiteral("csv") << true;
}

// read --meters all: every meter that answers, each row naming its meter by its port's short
// name; rows keep the one-meter columns in their places with the meter's name last. A device
// mapped twice is read once, and said.
void CliTest::readsEveryMeterWithItsName() {
    QFETCH(QString, format);
    QFETCH(bool, toFile);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ThreeMeters three(dir);
    QVERIFY(three.started());
    const QString alias = dir.filePath(QStringLiteral("alias"));
    QVERIFY(QFile::link(three.meters[0]->slavePath(), alias));
    const QString file = dir.filePath(QStringLiteral("all.csv"));
    QStringList arguments{"read",     "--meters", "all",       "--count", "12",
                          "--format", format,     "--timeout", "30"};
    arguments << three.ports << "--port" << (QStringLiteral("4=") + alias);
    if (toFile) arguments << "--output" << file << "--quiet";

    CliRun run(arguments);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(
        run.err.contains("ports 1 and 4 both lead to " +
                         QFile::encodeName(three.meters[0]->slavePath()) + ": only port 1 is read"),
        run.err.constData());
    if (!toFile) {
        for (int k = 1; k <= 3; ++k) {
            QVERIFY2(run.err.contains(QStringLiteral("meter m%1 found on %2")
                                          .arg(k)
                                          .arg(three.meters[std::size_t(k - 1)]->devicePath())
                                          .toUtf8()),
                     run.err.constData());
        }
    }

    // meter -> its rows' amperes
    std::map<QString, QStringList> amperes;
    int rows = 0;
    if (format == QLatin1String("jsonl")) {
        for (const QByteArray& line : run.out.split('\n')) {
            if (line.isEmpty()) continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            QCOMPARE(object.keys().size(), 8);
            QVERIFY2(line.contains(",\"overload\":false,\"meter\":\""), line.constData());
            amperes[object.value(QLatin1String("meter")).toString()]
                << QString::number(object.value(QLatin1String("amperes")).toDouble());
            ++rows;
        }
    } else {
        const QByteArray text = toFile ? readFile(file) : run.out;
        if (toFile) QVERIFY2(run.out.isEmpty(), run.out.constData());
        QVERIFY2(text.startsWith(kSeveralMetersCsvHeader), text.constData());
        for (const QStringList& fields : severalMetersRows(text)) {
            QCOMPARE(fields.size(), 8);
            amperes[fields[7]] << fields[2];
            ++rows;
        }
    }
    QCOMPARE(rows, 12);
    QCOMPARE(int(amperes.size()), 3);
    for (int k = 1; k <= 3; ++k) {
        const QStringList& values = amperes[QStringLiteral("m%1").arg(k)];
        QVERIFY2(values.size() >= 2, qPrintable(values.join(' ')));
        for (const QString& value : values) QCOMPARE(value, QString::number(k));
    }
}

// Limits with several meters: each meter is judged on its own, so only the one beyond the limit
// (m3 reads 3 A against 2.5 A) has an alarm, named by its name (as its readings are) on standard
// error, among the JSON rows and in the events file beside the recording; --exit-on-alarm ends
// the run with 6.
void CliTest::watchesEveryMeterAgainstTheLimits() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ThreeMeters three(dir);
    QVERIFY(three.started());
    const QString file = dir.filePath(QStringLiteral("all.csv"));
    CliRun run(QStringList{"read", "--meters", "all", "--timeout", "30", "--format", "jsonl",
                           "--high", "2.5", "--exit-on-alarm", "--output", file} +
               three.ports);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 6);
    const QByteArray m3 = "m3";  // the name of the meter on dir/m3, as its readings have it
    QVERIFY2(run.err.contains("alarm: start, high limit 2.5 A on " + m3 + ": crossed at 3 A"),
             run.err.constData());
    QCOMPARE(run.err.count("alarm: "), 1);
    QList<QJsonObject> events;
    for (const QByteArray& line : run.out.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value(QLatin1String("event")) == QLatin1String("alarm")) events << object;
    }
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].value(QLatin1String("meter")).toString(), QString::fromUtf8(m3));
    const QByteArray recorded = readFile(dir.filePath(QStringLiteral("all.events.csv")));
    QCOMPARE(recorded.count('\n'), 2);  // the header and the one start
    QVERIFY2(recorded.contains("," + m3 + ",start,high,2.5,3,3,"), recorded.constData());
}

// One meter unplugged mid-run: the others go on, the file keeps every row whole, and the meter
// that went away has no rows after it was lost.
void CliTest::keepsReadingTheOtherMetersWhenOneGoes() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ThreeMeters three(dir);
    QVERIFY(three.started());
    const QString file = dir.filePath(QStringLiteral("all.csv"));
    CliRun run(QStringList{"read", "--meters", "all", "--timeout", "30", "--output", file} +
               three.ports);
    const auto rowsOf = [&run](const QString& meter) {
        int n = 0;
        for (const QStringList& fields : severalMetersRows(run.out)) n += fields.last() == meter;
        return n;
    };
    QVERIFY(
        run.waitUntil([&] { return rowsOf("m1") >= 2 && rowsOf("m2") >= 2 && rowsOf("m3") >= 2; }));
    three.meters[1]->unplug();
    QVERIFY(run.waitUntil([&] { return run.err.contains("meter m2 lost on "); }));
    const int m2Rows = rowsOf("m2");
    const int m1Rows = rowsOf("m1");
    const int m3Rows = rowsOf("m3");
    QVERIFY(
        run.waitUntil([&] { return rowsOf("m1") >= m1Rows + 3 && rowsOf("m3") >= m3Rows + 3; }));
    QCOMPARE(rowsOf("m2"), m2Rows);
    QCOMPARE(::kill(pid_t(run.process.processId()), SIGTERM), 0);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);

    // The file holds what standard output showed, row for row, every row whole.
    const QByteArray recorded = readFile(file);
    QCOMPARE(recorded, run.out);
    for (const QStringList& fields : severalMetersRows(recorded)) {
        QCOMPARE(fields.size(), 8);
        QCOMPARE(fields[2], fields[7].mid(1));  // m2 reads 2 A
    }
}

// A recording of one meter and one of several never take each other's rows.
void CliTest::keepsOneMeterAndSeveralMeterRecordingsApart_data() {
    QTest::addColumn<bool>("severalMeters");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QString>("reason");
    QTest::newRow("one meter's file to several meters")
        << true << kCsvHeader + "2026-01-01T00:00:00.000+00:00,0.000,1,1.00,A,AC,0\r\n"
        << QStringLiteral("it is a recording of one meter");
    QTest::newRow("several meters' file to one meter")
        << false
        << kSeveralMetersCsvHeader + "2026-01-01T00:00:00.000+00:00,0.000,1,1.00,A,AC,0,L1\r\n"
        << QStringLiteral("it is a recording of several meters");
}

void CliTest::keepsOneMeterAndSeveralMeterRecordingsApart() {
    QFETCH(bool, severalMeters);
    QFETCH(QByteArray, existing);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("r.csv"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(existing);
    out.close();
    QStringList arguments{"read", "--output", file, "--timeout", "1"};
    if (severalMeters)
        arguments << "--meters"
                  << "all";
    CliRun run(arguments + onlyPortOne(dir.filePath(QStringLiteral("none")), dir));
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 1);
    QVERIFY2(run.err.contains(QStringLiteral("cannot record to %1: %2").arg(file, reason).toUtf8()),
             run.err.constData());
    QCOMPARE(readFile(file), existing);
}

void CliTest::saysWhenItsRecordingIsEmptied_data() {
    QTest::addColumn<QStringList>("meters");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("one meter") << QStringList{} << kCsvHeader;
    QTest::newRow("every meter") << QStringList{"--meters", "all"} << kSeveralMetersCsvHeader;
}

// A recording emptied by another program (: > file) starts again with its header, and the reader
// says so, whether it reads one meter or several.
void CliTest::saysWhenItsRecordingIsEmptied() {
    QFETCH(QStringList, meters);
    QFETCH(QByteArray, header);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(100, 0x11));
    const QString file = dir.filePath(QStringLiteral("r.csv"));
    CliRun run(QStringList{"read", "--timeout", "30", "--output", file} + meters +
               onlyPortOne(meter->devicePath(), dir));
    QVERIFY(run.waitUntil([&] { return readFile(file).count("\r\n") >= 3; }));
    QVERIFY(QFile::resize(file, 0));
    const QByteArray said =
        QFile::encodeName(file) + " was emptied by another program; its header was written again";
    QVERIFY2(run.waitUntil([&] { return run.err.contains(said); }), run.err.constData());
    QVERIFY(run.waitUntil([&] { return readFile(file).count("\r\n") >= 2; }));
    QCOMPARE(::kill(pid_t(run.process.processId()), SIGTERM), 0);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QCOMPARE(run.err.count(said), 1);
    const QByteArray recorded = readFile(file);
    QVERIFY2(recorded.startsWith(header), recorded.constData());
    QCOMPARE(recorded.count(header), 1);
}

QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
