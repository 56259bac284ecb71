#pragma once

#include "alarms/alarm_rule.h"
#include "analysis/report.h"
#include "analysis/rolling_demand.h"
#include "protocol/meter_model.h"
#include "publish/broker_url.h"
#include "serve/serve_access.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

enum class CliCommand { Read, Records, Ports, Forget, Report };
enum class OutputFormat { Csv, Jsonl, Txt, Json, Influx };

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
    // read: where else the readings go
    QString outputPath;                   // --output: a recording appended to, as CSV
    std::optional<BrokerAddress> broker;  // --mqtt
    QString topicPrefix;                  // --topic; empty: the default for this host
    QString clientId;                     // --client-id; empty: one of our own
    QString username;
    QString passwordFile;
    QString caFile;
    bool haDiscovery = false;
    // read: limits on the current (--high, --low, --hold, --hysteresis); any() when given
    AlarmLimits alarmLimits;
    bool exitOnAlarm = false;  // end with status 6 at the first alarm
    // read: --voltage (and --pf): each meter's rolling demand and energy go to the broker too
    std::optional<EnergyRates> liveEnergy;
    // read: --meters all reads every port that answers, each meter on its own (the default reads
    // the first meter found)
    bool allMeters = false;
    // read: the name of a service instance (systemd's %I); when it names a serial device under
    // /dev and no port is mapped, that device is the only port tried.
    QString instance;
    // read: --serve [ADDR:]PORT, the page, /metrics and /api/readings (loopback unless an address
    // is given); the token file any other address needs; a certificate and key for HTTPS
    std::optional<ServeAddress> serve;
    QString serveTokenFile;
    QString serveCert;
    QString serveKey;
    // read, records, ports: the meter model spoken to (--model; the first known by default).
    const MeterModel* model = meterModels().front();
    // report: the recording analysed, what is asked of it, a title for the report, and whether a
    // load that does not fit ends with a status of its own (--fail-if-over)
    QString reportFile;
    ReportOptions report;
    QString title;
    bool failIfOver = false;
    // report: the PDF to hand over (--pdf), and its language (--language zh; English otherwise)
    QString pdfPath;
    bool pdfInChinese = false;
};

// The status of report --fail-if-over when the load does not fit, and of a recording that
// cannot be analysed (neither is bad usage).
inline constexpr int kExitDoesNotFit = 9;
inline constexpr int kExitNotAnalysed = 8;
// read --serve could not start: the address cannot be listened on, an address other than loopback
// without a usable token file, or a certificate or key that cannot be used.
inline constexpr int kExitCannotServe = 10;

// The device a service instance name stands for ("ttyUSB0" -> /dev/ttyUSB0, an escaped
// "serial/by-id/usb-..." -> /dev/serial/by-id/usb-...), or empty when the name is not a device's
// (a settings name such as "workshop"). A tty name counts even while its device is unplugged.
[[nodiscard]] QString instanceDevice(const QString& instance,
                                     const QString& devFolder = QStringLiteral("/dev"));

// The largest current the meter can show, in amperes: four digits without a decimal place in A
// (9999; the next count is its overload, "0L"). A limit beyond it could never be crossed.
inline constexpr double kMeterRangeAmperes = 9999;

// arguments[0] is the program's name, as in argv. A --config file is read here and its settings
// stand before the command line's options, so the command line wins.
[[nodiscard]] CliOptions parseCliArguments(const QStringList& arguments);

// The settings file of `read --config`: "key = value" lines, keys named as the read command's
// long options (port may repeat), '#' or ';' starting a comment line, boolean keys taking true or
// false. Returns the equivalent options; relative paths are taken from baseDir (the file's
// folder). On failure, error names the line and what is wrong.
[[nodiscard]] std::optional<QStringList> configFileArguments(const QString& text,
                                                             const QString& baseDir,
                                                             QString* error);
