// `clampmeter-cli read --format influx`: the lines as InfluxDB's line protocol has them, and the
// reader's output taken by a real InfluxDB (1.x, started by the test on its own folders and
// ports) through its HTTP write endpoint, then queried back.

#include "cli_run.h"
#include "influx_line.h"
#include "mqtt_broker.h"  // freeLocalPort, writeText

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Builds a reading in amperes from a raw count and its decimal places, as the cases use it: count
// 1234 with 2 decimals is written as amperes=12.34.
[[nodiscard]] Reading amperesReading(int count, int decimals, bool dc = false) {
    Reading reading;
    reading.count = count;
    reading.decimals = decimals;
    reading.unit = CurrentUnit::Ampere;
    reading.unitCode = 1;
    reading.dc = dc;
    return reading;
}

// An InfluxDB 1.x server on 127.0.0.1, its data in a temporary folder.
class InfluxServer {
  public:
    // Writes a config file in the test's temporary folder before anything starts, so start() can
    // run influxd on it. Each bind address takes its own port from freeLocalPort, and the HTTP one
    // is kept for request().
    explicit InfluxServer(const QTemporaryDir& dir)
        : config_(dir.filePath(QStringLiteral("influxdb.conf"))), httpPort_(freeLocalPort()) {
        const QString root = dir.filePath(QStringLiteral("influx"));
        const QStringList lines = {
            QStringLiteral("reporting-disabled = true"),
            QStringLiteral("bind-address = \"127.0.0.1:%1\"").arg(freeLocalPort()),
            QStringLiteral("[meta]"),
            QStringLiteral("dir = \"%1/meta\"").arg(root),
            QStringLiteral("[data]"),
            QStringLiteral("dir = \"%1/data\"").arg(root),
            QStringLiteral("wal-dir = \"%1/wal\"").arg(root),
            QStringLiteral("query-log-enabled = false"),
            QStringLiteral("[http]"),
            QStringLiteral("bind-address = \"127.0.0.1:%1\"").arg(httpPort_),
            QStringLiteral("log-enabled = false"),
            QStringLiteral("[monitor]"),
            QStringLiteral("store-enabled = false"),
        };
        writeText(config_, lines.join('\n').toUtf8() + '\n');
        // Merged output lands in log, which the test prints when start() fails.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { log += process_.readAllStandardOutput(); });
    }
    // Killing and then waiting makes sure the server process has ended before the QProcess that
    // owns it goes away.
    ~InfluxServer() {
        process_.kill();
        process_.waitForFinished();
    }

    // Polls for up to 60 s until the process runs and /ping answers 204. A server that exits or
    // never answers makes this false.
    bool start() {
        process_.start(QStringLiteral("influxd"), {QStringLiteral("-config"), config_});
        return QTest::qWaitFor(
            [this] {
                return process_.state() == QProcess::Running &&
                       request("GET", QStringLiteral("/ping"), {}, {}).first == 204;
            },
            60000);
    }

    // The status and body of a request to the HTTP API.
    std::pair<int, QByteArray> request(const QByteArray& verb, const QString& path,
                                       const QUrlQuery& query, const QByteArray& body) {
        QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort_).arg(path));
        url.setQuery(query);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
        // sendCustomRequest lets GET and POST share this one path, with the verb passed through as
        // given.
        QNetworkReply* reply = network_.sendCustomRequest(request, verb, body);
        // Waits up to 30 s. An unfinished reply gives status 0, which no caller takes as success,
        // while any body that did arrive is still returned.
        const bool done = QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000);
        const int status =
            done ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        const QByteArray answer = reply->readAll();
        // The reply belongs to the manager; deleteLater frees it once control is back in the event
        // loop, after its body has been copied.
        reply->deleteLater();
        return {status, answer};
    }

    // The rows of a query's first series, each as "column=value" joined by spaces (time first).
    QStringList rows(const QString& database, const QString& select) {
        QUrlQuery query{{QStringLiteral("db"), database}, {QStringLiteral("q"), select}};
        const auto [status, body] = request("GET", QStringLiteral("/query"), query, {});
        // A failed query comes back as a single row holding the status and body, so the comparison
        // that follows prints the server's error.
        if (status != 200) return {QStringLiteral("HTTP %1: ").arg(status) + body};
        // Only the first series of the first result is read. A query with no matches gives an
        // empty object and so no rows.
        const QJsonObject series =
            QJsonDocument::fromJson(body)
                .object()[QLatin1String("results")][0][QLatin1String("series")][0]
                .toObject();
        const QJsonArray columns = series[QLatin1String("columns")].toArray();
        QStringList rows;
        for (const QJsonValue& values : series[QLatin1String("values")].toArray()) {
            QStringList fields;
            for (int i = 0; i < columns.size(); ++i) {
                const QJsonValue value = values.toArray()[i];
                // Strings come out as given, booleans as true or false, missing values as null,
                // and numbers with up to 15 significant digits, so a stored 12.34 prints as 12.34.
                // An absent tag, such as an empty meter name, also comes back as null.
                fields << columns[i].toString() + QLatin1Char('=') +
                              (value.isString() ? value.toString()
                               : value.isBool()
                                   ? QString::fromLatin1(value.toBool() ? "true" : "false")
                               : value.isNull() ? QStringLiteral("null")
                                                : QString::number(value.toDouble(), 'g', 15));
            }
            rows << fields.join(QLatin1Char(' '));
        }
        return rows;
    }

    QByteArray log;

  private:
    QString config_;
    int httpPort_;
    QProcess process_;
    QNetworkAccessManager network_;
};

// line is the expected line-protocol text without its timestamp; row is the query's row after its
// leading time column.
struct Escaped {
    QString meter;
    QString device;
    Reading reading;
    QString line;
    QString row;  // as InfluxDB gives it back: amperes, overload, acdc, meter, device
};

// Names with the characters the line protocol escapes, and readings with and without a value.
[[nodiscard]] QList<Escaped> escapedCases() {
    // The overload and dashes readings carry no value, so their lines have no amperes field and
    // their rows read amperes=null.
    Reading overload = amperesReading(0, 0);
    overload.overload = true;
    Reading shownAsDashes = amperesReading(0, 0);
    shownAsDashes.outOfRange = true;
    // Count 123 with 1 decimal in milliamperes, negative: -12.3 mA, written as amperes=-0.0123.
    // The empty meter and device in that case leave both tags out of the line.
    Reading milliamperes = amperesReading(123, 1, true);
    milliamperes.unit = CurrentUnit::Milliampere;
    milliamperes.minus = true;
    return {
        {"L1", "/dev/ttyUSB0", amperesReading(1234, 2),
         "clampmeter,meter=L1,device=/dev/ttyUSB0 amperes=12.34,overload=false,acdc=\"AC\"",
         "amperes=12.34 overload=false acdc=AC meter=L1 device=/dev/ttyUSB0"},
        {"pump room, north", "/dev/serial/by-id/usb-a=b c", amperesReading(5, 0, true),
         "clampmeter,meter=pump\\ room\\,\\ north,device=/dev/serial/by-id/usb-a\\=b\\ c "
         "amperes=5,overload=false,acdc=\"DC\"",
         "amperes=5 overload=false acdc=DC meter=pump room, north "
         "device=/dev/serial/by-id/usb-a=b c"},
        {"泵房", "COM3", overload, "clampmeter,meter=泵房,device=COM3 overload=true,acdc=\"AC\"",
         "amperes=null overload=true acdc=AC meter=泵房 device=COM3"},
        {"a\"b\\c", "ttyS0", shownAsDashes,
         "clampmeter,meter=a\"b\\c,device=ttyS0 overload=false,acdc=\"AC\"",
         "amperes=null overload=false acdc=AC meter=a\"b\\c device=ttyS0"},
        {"", "", milliamperes, "clampmeter amperes=-0.0123,overload=false,acdc=\"DC\"",
         "amperes=-0.0123 overload=false acdc=DC meter=null device=null"},
    };
}

// Timestamp of the first escaped case; each later case takes the next millisecond.
const qint64 kFirstMs = 1702400000123;

[[nodiscard]] LiveScript constantScript(int count, int statusByte) {
    LiveScript script;
    script.shape = Waveform::Constant;
    script.count = count;
    script.statusByte = statusByte;
    return script;
}

}  // namespace

Q_DECLARE_METATYPE(Reading)

class CliInfluxTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void linesEscaped();
    void influxTakesTheReadersLines();
};

void CliInfluxTest::linesEscaped() {
    qint64 ms = kFirstMs;
    for (const Escaped& c : escapedCases()) {
        // The +1 h offset shows that the timestamp follows the instant and not the zone. The
        // expected line ends with the milliseconds followed by six zeros, which is nanoseconds,
        // and then a newline.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(3600));
        QCOMPARE(influxLine(c.reading, time, c.meter, c.device),
                 c.line + QLatin1Char(' ') + QString::number(ms) + QStringLiteral("000000\n"));
        ++ms;
    }
}

void CliInfluxTest::influxTakesTheReadersLines() {
    // Without influxd the test is skipped locally, but it fails when CI is set, so a build machine
    // cannot pass it silently.
    if (QStandardPaths::findExecutable(QStringLiteral("influxd")).isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("influxd is not installed (scripts/install-deps)");
        QSKIP("influxd is not installed (scripts/install-deps installs the influxdb package)");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    InfluxServer influx(dir);
    QVERIFY2(influx.start(), influx.log.constData());
    // The database has to exist before /write accepts lines for it.
    QCOMPARE(
        influx
            .request("POST", QStringLiteral("/query"),
                     QUrlQuery{{QStringLiteral("q"), QStringLiteral("CREATE DATABASE meters")}}, {})
            .first,
        200);

    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantScript(452, 0x12));  // 4.52 A AC
    CliRun run(
        QStringList{"read", "--count", "3", "--format", "influx", "--quiet", "--timeout", "30"} +
        onlyPortOne(meter->devicePath(), dir));
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    // One line per reading, since --count is 3.
    QCOMPARE(run.out.count('\n'), 3);

    // What a pipe into `influx write` or Telegraf does: the lines as they are, to /write.
    const auto write = [&influx](const QByteArray& lines) {
        return influx.request("POST", QStringLiteral("/write"),
                              QUrlQuery{{QStringLiteral("db"), QStringLiteral("meters")}}, lines);
    };
    const auto [status, answer] = write(run.out);
    QVERIFY2(status == 204, answer.constData());
    const QString device = meter->devicePath();
    // The meter tag is expected to be the device's file name, and the device tag its full path.
    const QString name = QFileInfo(device).fileName();
    const QStringList rows = influx.rows(
        QStringLiteral("meters"),
        QStringLiteral("SELECT amperes, overload, acdc, meter, device FROM clampmeter"));
    QCOMPARE(rows.size(), 3);
    for (const QString& row : rows) {
        // section(' ', 1) drops the time column, which differs from reading to reading.
        QCOMPARE(row.section(QLatin1Char(' '), 1),
                 QStringLiteral("amperes=4.52 overload=false acdc=AC meter=%1 device=%2")
                     .arg(name, device));
    }

    // Names with what the line protocol escapes come back as they were.
    QByteArray lines;
    qint64 ms = kFirstMs;
    for (const Escaped& c : escapedCases()) {
        // ms++ gives each case its own timestamp, so the rows come back one per case and in case
        // order, which the list comparison needs.
        lines +=
            influxLine(c.reading, QDateTime::fromMSecsSinceEpoch(ms++), c.meter, c.device).toUtf8();
    }
    const auto [escapedStatus, escapedAnswer] = write(lines);
    QVERIFY2(escapedStatus == 204, escapedAnswer.constData());
    QStringList expected;
    for (const Escaped& c : escapedCases()) expected << c.row;
    QStringList found;
    // The time bound has to fall after every escaped case's timestamp and leave out the reader's
    // three rows written above, so that only the five escaped rows are compared.
    for (const QString& row :
         influx.rows(QStringLiteral("meters"),
                     QStringLiteral("SELECT amperes, overload, acdc, meter, device FROM clampmeter "
                                    "WHERE time < '2023-12-13T00:00:00Z'"))) {
        found << row.section(QLatin1Char(' '), 1);
    }
    QCOMPARE(found, expected);
}

QTEST_GUILESS_MAIN(CliInfluxTest)
#include "test_cli_influx.moc"
