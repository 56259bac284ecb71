// The reader's page, /metrics and /api/readings: the texts it serves and who may ask, as plain
// functions; then the reader itself with simulated meters on pseudo-terminals, asked over HTTP and
// WebSocket on loopback, scraped by a real Prometheus and shown in a real headless Chromium.
//
// The only waiting is for what another process or a socket says, with the event loop turning so
// that the meters here can answer the reader.

#include "cli_options.h"
#include "cli_run.h"
#include "meter_simulator.h"
#include "serve/serve_access.h"
#include "serve/serve_server.h"
#include "serve/served_meters.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Builds a ServedMeter with only its name and device set; every other field stays as ServedMeter's
// own construction leaves it, and callers set linked, last, the ring or the counters afterwards.
ServedMeter meterNamed(const QString& name, const QString& device) {
    ServedMeter meter;
    meter.name = name;
    meter.device = device;
    return meter;
}

// Builds one reading. Session time drives both clocks, so a reading's wall time is a fixed base
// plus its session time and the two clocks stay a constant apart.
ServedReading readingOf(std::optional<double> amperes, const QString& display, qint64 sessionMs,
                        bool dc = false, bool overload = false) {
    ServedReading reading;
    // Example: sessionMs 1000 gives wallMs 1765700001000, the value the since checks below pass to
    // readingsJson and parseSince.
    reading.wallMs = 1765700000000 + sessionMs;
    reading.sessionMs = sessionMs;
    reading.amperes = amperes;
    reading.display = display;
    // Only a measured reading carries the unit; an overload reading is built with no amperes and
    // so also gets an empty unit.
    reading.unit = amperes ? QStringLiteral("A") : QString();
    reading.dc = dc;
    reading.overload = overload;
    return reading;
}

// The sample lines of one metric family in an exposition.
QStringList samples(const QByteArray& text, const QString& family) {
    QStringList found;
    // Only lines that begin with the family name followed directly by '{' count. This leaves out
    // the HELP and TYPE comment lines and any family whose name merely starts with this one. The
    // sample lines come back in the order the text has them.
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith((family + QLatin1Char('{')).toUtf8())) found << QString::fromUtf8(line);
    }
    return found;
}

// A plain HTTP/1.1 exchange on a socket of our own: the status line, the headers and the body as
// the peer sent them.
struct HttpAnswer {
    // Stays 0 when there was no answer: no connection within ten seconds, no end of headers before
    // the peer closed or the wait ran out, or bytes that are not an HTTP status line.
    int status = 0;
    // Everything before the first blank line, the status line included. Its lines still end in
    // '\r', which header() trims away.
    QByteArray head;
    QByteArray body;
    // Looks up a header by name without regard to case; the first matching line wins, and the
    // value comes back trimmed. An absent header gives an empty array, so the callers' startsWith
    // and contains checks fail rather than crash.
    [[nodiscard]] QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            // A colon at position 0 gives no name, so such a line is skipped.
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Sends one request on a fresh loopback connection and reads until the whole answer has come or
// the peer has closed. Waiting goes through QTest::qWaitFor, so the event loop keeps turning and
// in-process meters and servers can still answer.
HttpAnswer httpAsk(quint16 port, const QByteArray& method, const QByteArray& target,
                   const QList<QByteArray>& headers = {}) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    HttpAnswer answer;
    if (!socket.waitForConnected(10000)) return answer;
    // Connection: close makes the peer end the connection after one answer. The caller's extra
    // headers follow, and the blank line that ends the request is added when it is written.
    QByteArray request = method + ' ' + target +
                         " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                         "\r\nConnection: close\r\n";
    for (const QByteArray& header : headers) request += header + "\r\n";
    socket.write(request + "\r\n");
    QByteArray all;
    // The answer is complete once the headers have ended and Content-Length bytes follow them.
    // Example: the blank line found at offset 120 with Content-Length 30 means complete at 154
    // bytes. A missing length reads as 0, so the headers alone are then enough.
    const auto complete = [&] {
        const int end = all.indexOf("\r\n\r\n");
        if (end < 0) return false;
        const int length = HttpAnswer{0, all.left(end), {}}.header("content-length").toInt();
        return all.size() >= end + 4 + length;
    };
    (void)QTest::qWaitFor(
        [&] {
            // Each turn of the wait drains what has arrived; the wait's own result is ignored, so
            // a timeout simply leaves whatever came.
            all += socket.readAll();
            return complete() || socket.state() == QAbstractSocket::UnconnectedState;
        },
        20000);
    // Picks up bytes that arrived during the last turn of the wait.
    all += socket.readAll();
    const int end = all.indexOf("\r\n\r\n");
    if (end < 0) return answer;
    answer.head = all.left(end);
    answer.body = all.mid(end + 4);
    // "HTTP/1.1 " is nine bytes, so bytes 9 to 11 hold the code, e.g. "200". Bytes that are not a
    // status line convert to 0.
    answer.status = answer.head.mid(9, 3).toInt();
    return answer;
}

// The reader serving simulated meters: one, or several with --meters all, each meter k showing
// k amperes unless its script is given.
class ServedRun {
  public:
    // Builds the reader's command line: read with a 30 s timeout and JSON lines on standard
    // output, all meters when there is more than one, and --serve 0 (a port the system picks)
    // unless the caller gives --serve. Then it starts one simulator per meter. run stays null if
    // the temporary directory or any simulator fails, and every test checks for that.
    explicit ServedRun(int meters, QStringList extra = {},
                       const std::vector<LiveScript>& scripts = {}) {
        // Leaving run null here is how a failed setup shows itself to the tests.
        if (!dir.isValid()) return;
        QStringList arguments{QStringLiteral("read"), QStringLiteral("--timeout"),
                              QStringLiteral("30"), QStringLiteral("--format"),
                              QStringLiteral("jsonl")};
        if (meters > 1) arguments << QStringLiteral("--meters") << QStringLiteral("all");
        // The caller's own --serve, appended later with the extra arguments, then stands alone
        // rather than beside a second one.
        if (!extra.contains(QStringLiteral("--serve")))
            arguments << QStringLiteral("--serve") << QStringLiteral("0");
        arguments << extra;
        for (int k = 1; k <= meters; ++k) {
            auto meter = std::make_unique<MeterSimulator>();
            // Each simulator's device lives in the temporary directory under L<k>; a failed start
            // leaves run null.
            if (!meter->start(dir.filePath(QStringLiteral("L%1").arg(k)))) return;
            LiveScript script;
            script.shape = Waveform::Constant;
            // Example: meter 3 gets count 300, which the reader shows as 3.00 A and /metrics as 3.
            script.count = 100 * k;  // k.00 A AC
            script.statusByte = 0x12;
            // Meter k takes the caller's script at index k-1 when one was given, and the constant
            // k.00 A script otherwise.
            meter->setLiveScript(std::size_t(k - 1) < scripts.size() ? scripts[std::size_t(k - 1)]
                                                                     : script);
            // "--port k=path" ties port number k to that simulator's device.
            arguments << QStringLiteral("--port")
                      << QStringLiteral("%1=%2").arg(k).arg(meter->devicePath());
            this->meters.push_back(std::move(meter));
        }
        // Every remaining port up to 10 points at the same path, which nothing creates. The reader
        // shows these as a single unlinked device after the real meters, as the snapshot and
        // browser checks expect.
        for (int port = meters + 1; port <= 10; ++port) {
            arguments << QStringLiteral("--port")
                      << QStringLiteral("%1=%2").arg(port).arg(dir.filePath(QStringLiteral("no")));
        }
        // The reader process starts only after every simulator has started and has its script.
        run = std::make_unique<CliRun>(arguments);
    }

    // The port the reader says it serves on, once it says it; 0 when it ends first.
    quint16 waitForPort() {
        // Compiled once for every call. It takes both http and https announcements and captures
        // the port digits.
        static const QRegularExpression serving(
            QStringLiteral("serving the page on "
                           "https?://[^ ]+:(\\d+)/"));
        QRegularExpressionMatch match;
        // Scans standard error on each turn; the wait also ends when the reader exits without ever
        // announcing a port.
        run->waitUntil([&] {
            match = serving.match(QString::fromUtf8(run->err));
            return match.hasMatch() || run->process.state() == QProcess::NotRunning;
        });
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }
    // Waits until every meter has given a reading on standard output.
    bool waitForReadings(int meters) {
        // Meter names appear in the output only with several meters, so a single meter is checked
        // only for an amperes key. Any one meter still missing keeps the wait going.
        return run->waitUntil([&] {
            for (int k = 1; k <= meters; ++k) {
                const QByteArray name = meters > 1 ? "\"meter\":\"L" + QByteArray::number(k) + '"'
                                                   : QByteArray("\"amperes\"");
                if (!run->out.contains(name)) return false;
            }
            return true;
        });
    }

    // Holds the simulators' devices and, for Prometheus, its config and storage. Members are
    // destroyed in reverse order, so the reader goes first, then the simulators, then this
    // directory.
    QTemporaryDir dir;
    // Owned here so each simulator outlives the reader that talks to it; tests read devicePath()
    // from these by index k-1.
    std::vector<std::unique_ptr<MeterSimulator>> meters;
    // Null when setup failed; otherwise the running reader with its captured output.
    std::unique_ptr<CliRun> run;
};

// Writes the bytes and then sets the exact mode with chmod, so the permission bits under test do
// not depend on how the file was created. It fails only when the open or the chmod fails; the
// write itself is not checked.
bool writeFileWithMode(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

}  // namespace

// The first group checks the serve functions directly, with no process; the second runs the
// reader, or a ServeServer in this process, over real sockets.
class CliServeTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Runs once before every test in the class.
    void initTestCase();

    // --- the texts and decisions ---
    void metricsTellOnlyACurrentReading_data();
    void metricsTellOnlyACurrentReading();
    void metricsTextNamesEveryFamilyWithHelpAndType();
    void lastHourIsBoundedByAgeAndCount();
    void readingsJsonAnswersForOneMeterOrAllFromATime();
    void routesServeOnlyThePagesOwnAfterTheToken_data();
    void routesServeOnlyThePagesOwnAfterTheToken();
    void tokensMatchOnlyWhole_data();
    void tokensMatchOnlyWhole();
    void tokenFileMustBeTheOwnersAlone_data();
    void tokenFileMustBeTheOwnersAlone();
    void serveAddressesAreReadAsGiven_data();
    void serveAddressesAreReadAsGiven();

    // --- the reader, served ---
    void servesEachMetersCurrentAsMetricsAndJson();
    void refusesToServeWithoutWhatItNeeds_data();
    void refusesToServeWithoutWhatItNeeds();
    void answersOnlyWithTheToken_data();
    void answersOnlyWithTheToken();
    void pageTellsEachReadingOverItsWebSocket();
    void servesHttpsWithACertificate();
    void holdsNoMoreConnectionsThanItsLimit();
    void dropsAPageThatDoesNotRead();
    void realPrometheusScrapesEachMetersCurrent();
    void realBrowserShowsEachMeterLive();
};

void CliServeTest::initTestCase() {
    // A thousand connections held by this process and by the reader need more descriptors than
    // a shell's default soft limit.
    rlimit limit{};
    // Raises only the soft limit, and only when it is below the hard one, up to 8192. Examples:
    // soft 1024 and hard 524288 becomes 8192; soft 1024 and hard 4096 becomes 4096. The reader
    // started later inherits the limit; a failed setrlimit is ignored.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A reading is the meter's current only while fresh, measured and from a linked meter; the other
// families are told for every meter all the same.
void CliServeTest::metricsTellOnlyACurrentReading_data() {
    // Each row sets the reading's age against a 5000 ms silence limit, whether the meter is
    // linked, and whether the reading is an overload.
    QTest::addColumn<bool>("linked");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("overload");
    // The expected current sample; the overload sample is expected in every row.
    QTest::addColumn<QString>("current");  // the sample line, empty when none
    QTest::addColumn<QString>("overloadLine");
    // The labels every per-meter sample of L1 carries, in this order.
    const QString labels = QStringLiteral("meter=\"L1\",device=\"/dev/ttyUSB0\"");
    QTest::newRow("fresh")
        << true << qint64(500) << false
        << QStringLiteral("clampmeter_current_amperes{%1,acdc=\"AC\"} 12.34").arg(labels)
        << QStringLiteral("clampmeter_overload{%1} 0").arg(labels);
    // An age of exactly 5000 ms is still current, so the limit includes its edge.
    QTest::newRow("at the silence limit")
        << true << qint64(5000) << false
        << QStringLiteral("clampmeter_current_amperes{%1,acdc=\"AC\"} 12.34").arg(labels)
        << QStringLiteral("clampmeter_overload{%1} 0").arg(labels);
    // One millisecond past the limit drops the current sample, while the overload sample stays.
    QTest::newRow("older than the silence limit")
        << true << qint64(5001) << false << QString()
        << QStringLiteral("clampmeter_overload{%1} 0").arg(labels);
    // A fresh reading from a meter no longer linked gives no current.
    QTest::newRow("meter lost") << false << qint64(100) << false << QString()
                                << QStringLiteral("clampmeter_overload{%1} 0").arg(labels);
    // An overload reading has no amperes, so it gives no current sample and sets overload to 1.
    QTest::newRow("0L") << true << qint64(100) << true << QString()
                        << QStringLiteral("clampmeter_overload{%1} 1").arg(labels);
}

// Builds one meter whose last reading was taken at session time 10000, renders the metrics text,
// and checks the current, overload and linked samples.
void CliServeTest::metricsTellOnlyACurrentReading() {
    QFETCH(bool, linked);
    QFETCH(qint64, ageMs);
    QFETCH(bool, overload);
    QFETCH(QString, current);
    QFETCH(QString, overloadLine);
    ServedMeter meter = meterNamed(QStringLiteral("L1"), QStringLiteral("/dev/ttyUSB0"));
    meter.linked = linked;
    // The overload reading has no amperes and shows 0L.
    meter.last = overload ? readingOf(std::nullopt, QStringLiteral("0L"), 10000, false, true)
                          : readingOf(12.34, QStringLiteral("12.34"), 10000);
    // Passing 10000 + ageMs as the time makes the reading exactly ageMs old against the 5000 ms
    // limit; e.g. the row at 5001 is 5001 ms old.
    const QByteArray text =
        metricsText({meter}, ServedAt{10000 + ageMs, 5000, QStringLiteral("1")});
    // An empty expected line means the family has no sample at all; its HELP and TYPE lines are
    // not looked at here.
    QCOMPARE(samples(text, QStringLiteral("clampmeter_current_amperes")),
             current.isEmpty() ? QStringList() : QStringList{current});
    QCOMPARE(samples(text, QStringLiteral("clampmeter_overload")), QStringList{overloadLine});
    // The linked family has a sample in every row, 1 or 0.
    QCOMPARE(
        samples(text, QStringLiteral("clampmeter_linked")),
        QStringList{QStringLiteral("clampmeter_linked{meter=\"L1\",device=\"/dev/ttyUSB0\"} %1")
                        .arg(linked ? 1 : 0)});
}

// Renders one meter with every family set and checks each family's HELP line, its TYPE line and
// its single sample.
void CliServeTest::metricsTextNamesEveryFamilyWithHelpAndType() {
    // A name holding a quote and a backslash; in the labels it must come out as \" and \\.
    ServedMeter meter = meterNamed(QStringLiteral("we\"st\\1"), QStringLiteral("/dev/ttyUSB1"));
    meter.linked = true;
    // A DC reading of -3.5 shown as "3.5": the metric carries the signed amperes, not the display.
    meter.last = readingOf(-3.5, QStringLiteral("3.5"), 0, true);
    meter.readingsTotal = 42;
    meter.droppedTotal = 3;
    // With alarms watched and the high one set, the alarm gauge reads 1.
    meter.alarmsWatched = true;
    meter.highAlarm = true;
    // The time equals the reading's session time, so the reading is fresh.
    const QByteArray text = metricsText({meter}, ServedAt{0, 5000, QStringLiteral("1.0.0")});
    const QString labels = QStringLiteral("meter=\"we\\\"st\\\\1\",device=\"/dev/ttyUSB1\"");
    // Each entry holds the type, then '|', then the sample line as it follows the family name.
    const std::vector<std::pair<QString, QString>> families = {
        {QStringLiteral("clampmeter_current_amperes"),
         QStringLiteral("gauge|{%1,acdc=\"DC\"} -3.5").arg(labels)},
        {QStringLiteral("clampmeter_overload"), QStringLiteral("gauge|{%1} 0").arg(labels)},
        {QStringLiteral("clampmeter_linked"), QStringLiteral("gauge|{%1} 1").arg(labels)},
        {QStringLiteral("clampmeter_readings_total"),
         QStringLiteral("counter|{%1} 42").arg(labels)},
        {QStringLiteral("clampmeter_dropped_readings_total"),
         QStringLiteral("counter|{%1} 3").arg(labels)},
        {QStringLiteral("clampmeter_alarm_active"), QStringLiteral("gauge|{%1} 1").arg(labels)},
        {QStringLiteral("clampmeter_build_info"), QStringLiteral("gauge|{version=\"1.0.0\"} 1")},
    };
    for (const auto& [family, expected] : families) {
        const QStringList parts = expected.split(QLatin1Char('|'));
        // The HELP line must have text after the name; the TYPE line must end right after the
        // type.
        QVERIFY2(text.contains(("# HELP " + family + ' ').toUtf8()), qPrintable(family));
        QVERIFY2(text.contains(("# TYPE " + family + ' ' + parts[0] + '\n').toUtf8()),
                 qPrintable(family));
        // Exactly one sample per family, which also keeps a family from being repeated.
        QCOMPARE(samples(text, family), QStringList{family + parts[1]});
    }
    // The exposition ends with a newline.
    QVERIFY(text.endsWith('\n'));
}

// The ring is built from a maximum age in ms and a maximum count.
void CliServeTest::lastHourIsBoundedByAgeAndCount() {
    ReadingRing hour(3600000, 100);
    // 3701 readings one second apart, from 0 to 3700000.
    for (qint64 ms = 0; ms <= 3700000; ms += 1000) hour.add(readingOf(1.0, "1.00", ms));
    // A reading a second: the hour before the newest is held, but no more than 100 of them.
    QCOMPARE(hour.readings().size(), std::size_t(100));
    QCOMPARE(hour.readings().back().sessionMs, qint64(3700000));
    QCOMPARE(hour.readings().front().sessionMs, qint64(3700000 - 99000));

    // One reading a minute from 0 to 7200000 is 121 readings, far under the count of 10000, so
    // only age bounds this ring.
    ReadingRing byAge(3600000, 10000);
    for (qint64 ms = 0; ms <= 7200000; ms += 60000) byAge.add(readingOf(1.0, "1.00", ms));
    // The oldest kept is exactly 7200000 - 3600000, so a reading exactly an hour old stays:
    // 3600000 to 7200000 in minute steps is 61 readings.
    QCOMPARE(byAge.readings().front().sessionMs, qint64(3600000));
    QCOMPARE(byAge.readings().size(), std::size_t(61));
}

void CliServeTest::readingsJsonAnswersForOneMeterOrAllFromATime() {
    std::vector<ServedMeter> meters = {meterNamed(QStringLiteral("L1"), QStringLiteral("/dev/a")),
                                       meterNamed(QStringLiteral("L2"), QStringLiteral("/dev/b"))};
    // Three readings per meter at 0, 1000 and 2000; L2's reading at 1000 is an overload.
    for (qint64 ms : {0, 1000, 2000}) {
        meters[0].ring.add(readingOf(1.5, QStringLiteral("1.50"), ms));
        meters[1].ring.add(ms == 1000
                               ? readingOf(std::nullopt, QStringLiteral("0L"), ms, false, true)
                               : readingOf(-2, QStringLiteral("2.00"), ms, true));
    }
    // A nullopt answer becomes empty input, and so an empty array.
    const auto parsed = [](const std::optional<QByteArray>& json) {
        return QJsonDocument::fromJson(json.value_or(QByteArray())).object()["meters"].toArray();
    };
    // An empty name and no since: every meter, with every reading in its ring, in the meters'
    // order.
    const QJsonArray all = parsed(readingsJson(meters, QString(), std::nullopt));
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[1].toObject()["device"].toString(), QStringLiteral("/dev/b"));
    const QJsonArray second = all[1].toObject()["readings"].toArray();
    QCOMPARE(second.size(), 3);
    // DC amperes keep their sign, and acdc says DC.
    QCOMPARE(second[0].toObject()["amperes"].toDouble(), -2.0);
    QCOMPARE(second[0].toObject()["acdc"].toString(), QStringLiteral("DC"));
    // time is the wall clock: the fixed base plus a session time of 0.
    QCOMPARE(second[0].toObject()["time"].toDouble(), 1765700000000.0);
    // An overload reading's amperes is JSON null, with its display kept as 0L.
    QVERIFY(second[1].toObject()["amperes"].isNull());
    QCOMPARE(second[1].toObject()["overload"].toBool(), true);
    QCOMPARE(second[1].toObject()["display"].toString(), QStringLiteral("0L"));

    // Since equals L1's wall time at session 1000, and both the 1000 and 2000 readings come back,
    // so the reading at the since time is included.
    const QJsonArray since = parsed(readingsJson(meters, QStringLiteral("L1"), 1765700001000));
    QCOMPARE(since.size(), 1);
    QCOMPARE(since[0].toObject()["readings"].toArray().size(), 2);
    // An unknown meter gives no JSON at all; the served test below sees this as 404.
    QVERIFY(!readingsJson(meters, QStringLiteral("L9"), std::nullopt));

    // Since is read as epoch milliseconds, or as an ISO time with an offset, which gives the same
    // instant here.
    QCOMPARE(parseSince(QStringLiteral("1765700001000")), std::optional<qint64>(1765700001000));
    QCOMPARE(parseSince(QStringLiteral("2025-12-14T08:13:21.000+00:00")),
             std::optional<qint64>(1765700001000));
    // An ISO time without an offset is refused, as is text that is not a time.
    QVERIFY(!parseSince(QStringLiteral("2025-12-14T08:13:21")));
    QVERIFY(!parseSince(QStringLiteral("yesterday")));
}

void CliServeTest::routesServeOnlyThePagesOwnAfterTheToken_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("authorised");
    QTest::addColumn<int>("route");
    // Stores the route as an int so it fits a plain QTest column.
    const auto row = [](const char* name, const char* method, const char* path, bool authorised,
                        ServeRoute route) {
        QTest::newRow(name) << QByteArray(method) << QString::fromLatin1(path) << authorised
                            << int(route);
    };
    row("page", "GET", "/", true, ServeRoute::Page);
    row("head of the page", "HEAD", "/", true, ServeRoute::Page);
    row("metrics", "GET", "/metrics", true, ServeRoute::Metrics);
    row("readings", "GET", "/api/readings", true, ServeRoute::Readings);
    // The script and style are served without a token, so the page can load them before it has
    // one.
    row("script without a token", "GET", "/page.js", false, ServeRoute::Script);
    row("style without a token", "GET", "/page.css", false, ServeRoute::Style);
    // Without a token the page and the metrics are refused.
    row("page without a token", "GET", "/", false, ServeRoute::Unauthorized);
    row("metrics without a token", "GET", "/metrics", false, ServeRoute::Unauthorized);
    // Without a token, an unknown path answers Unauthorized, not NotFound, so it tells nothing
    // about which paths exist.
    row("an unknown path is not told without a token", "GET", "/x", false,
        ServeRoute::Unauthorized);
    // The method is judged before the token: PUT without a token still gets MethodNotAllowed.
    row("post", "POST", "/metrics", true, ServeRoute::MethodNotAllowed);
    row("put without a token", "PUT", "/", false, ServeRoute::MethodNotAllowed);
    row("delete", "DELETE", "/api/readings", true, ServeRoute::MethodNotAllowed);
    // Only exact paths match. Dot segments are not resolved, the resource prefix and a doubled
    // slash are not stripped, and a folder path is not a route.
    row("a file beside the page", "GET", "/index.html", true, ServeRoute::NotFound);
    row("up and out", "GET", "/../../etc/passwd", true, ServeRoute::NotFound);
    row("out through the script", "GET", "/page.js/../../etc/passwd", true, ServeRoute::NotFound);
    row("a resource path", "GET", "/:/serve/page.js", true, ServeRoute::NotFound);
    row("doubled slash", "GET", "//metrics", true, ServeRoute::NotFound);
    row("a folder", "GET", "/api/", true, ServeRoute::NotFound);
}

// Checks the route chosen from the method, the path and whether a token was accepted.
void CliServeTest::routesServeOnlyThePagesOwnAfterTheToken() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(bool, authorised);
    QFETCH(int, route);
    // Compared as ints, because the expected route is stored as int.
    QCOMPARE(int(routeFor(method, path, authorised)), route);
}

void CliServeTest::tokensMatchOnlyWhole_data() {
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("accepted");
    // A Bearer header carries the token; the scheme's case does not matter.
    QTest::newRow("bearer") << QByteArray("Bearer s3cret-token") << QString() << true;
    QTest::newRow("bearer in other case") << QByteArray("bearer s3cret-token") << QString() << true;
    // The token may also come in the query, with no header.
    QTest::newRow("query") << QByteArray() << QStringLiteral("s3cret-token") << true;
    QTest::newRow("none") << QByteArray() << QString() << false;
    // A prefix, a longer token, or one differing only in its last byte is refused: only the whole
    // token matches.
    QTest::newRow("its start") << QByteArray("Bearer s3cret") << QString() << false;
    QTest::newRow("longer") << QByteArray("Bearer s3cret-token2") << QString() << false;
    QTest::newRow("last byte") << QByteArray("Bearer s3cret-tokem") << QString() << false;
    // A scheme other than Bearer is not taken as a token.
    QTest::newRow("basic") << QByteArray("Basic s3cret-token") << QString() << false;
    // A header, once given, decides on its own, even when the query holds the right token.
    QTest::newRow("wrong bearer, right query")
        << QByteArray("Bearer nope") << QStringLiteral("s3cret-token") << false;
}

void CliServeTest::tokensMatchOnlyWhole() {
    QFETCH(QByteArray, authorization);
    QFETCH(QString, query);
    QFETCH(bool, accepted);
    // The first argument is the configured token, the second what the request carried.
    QCOMPARE(sameToken("s3cret-token", requestToken(authorization, query)), accepted);
    // No token at all is never a match, even for an empty one given.
    QVERIFY(!sameToken(QByteArray(), QByteArray()));
}

void CliServeTest::tokenFileMustBeTheOwnersAlone_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("outcome");  // the token, or the start of the problem
    // Only the first line is the token. Mode 0600 is taken, and so is read-only 0400, where the CR
    // of CR LF is stripped too.
    QTest::newRow("0600") << QByteArray("abc123\n") << 0600 << QStringLiteral("token abc123");
    QTest::newRow("0400, CR LF") << QByteArray("abc123\r\nmore\n") << 0400
                                 << QStringLiteral("token abc123");
    // Group or other bits make the file unusable, read or write alike.
    QTest::newRow("0640") << QByteArray("abc123\n") << 0640
                          << QStringLiteral("others may read or change it (chmod 600 it)");
    QTest::newRow("0604") << QByteArray("abc123\n") << 0604
                          << QStringLiteral("others may read or change it (chmod 600 it)");
    // An empty first line is refused even when a later line has text.
    QTest::newRow("empty line") << QByteArray("\nabc\n") << 0600
                                << QStringLiteral("its first line is empty");
}

// Writes the token file with the row's mode, then checks that readServeToken gives either the
// token or the problem the row expects.
void CliServeTest::tokenFileMustBeTheOwnersAlone() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, mode);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("token"));
    QVERIFY(writeFileWithMode(path, bytes, mode_t(mode)));
    // Holds either the token bytes or a text naming the problem.
    const auto read = readServeToken(path);
    if (const QByteArray* token = std::get_if<QByteArray>(&read)) {
        // The "token " prefix lets one column hold both kinds of outcome.
        QCOMPARE(QStringLiteral("token ") + QString::fromUtf8(*token), outcome);
    } else {
        QCOMPARE(std::get<QString>(read), outcome);
    }
}

void CliServeTest::serveAddressesAreReadAsGiven_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("read");  // the address, or the problem
    QTest::addColumn<bool>("loopback");
    const auto row = [](const char* name, const char* given, const char* read, bool loopback) {
        QTest::newRow(name) << QString::fromUtf8(given) << QString::fromUtf8(read) << loopback;
    };
    // A bare port means loopback IPv4.
    row("port alone", "8080", "127.0.0.1:8080", true);
    row("any IPv4", "0.0.0.0:9000", "0.0.0.0:9000", false);
    row("any IPv6", "[::]:9000", "[::]:9000", false);
    row("loopback IPv6", "[::1]:9000", "[::1]:9000", true);
    row("localhost", "localhost:81", "127.0.0.1:81", true);
    row("a LAN address", "192.168.1.20:8080", "192.168.1.20:8080", false);
    row("a name", "meters.lan:8080", "'meters.lan' is not an IP address", false);
    // An IPv6 address without brackets is refused, since its last colon cannot be told from the
    // port's.
    row("IPv6 without brackets", "::1:8080", "an IPv6 address goes in brackets: [::1]:PORT", false);
    // A missing port is quoted as empty; a number over 65535 is refused.
    row("no port", "127.0.0.1:", "'' is not a port number (0 to 65535)", false);
    row("too large", "70000", "'70000' is not a port number (0 to 65535)", false);
}

// Parses the given address and compares either the problem text, or the address as text together
// with whether it is loopback.
void CliServeTest::serveAddressesAreReadAsGiven() {
    QFETCH(QString, given);
    QFETCH(QString, read);
    QFETCH(bool, loopback);
    const auto address = parseServeAddress(given);
    // A problem ends the row; there is no address to check.
    if (const QString* problem = std::get_if<QString>(&address)) {
        QCOMPARE(*problem, read);
        return;
    }
    QCOMPARE(std::get<ServeAddress>(address).text(), read);
    QCOMPARE(std::get<ServeAddress>(address).isLoopback(), loopback);
}

// Three meters: /metrics and /api/readings tell each one's own current, by its name.
void CliServeTest::servesEachMetersCurrentAsMetricsAndJson() {
    // Three constant meters showing 1.00, 2.00 and 3.00 A AC.
    ServedRun served(3);
    QVERIFY(served.run);
    const quint16 port = served.waitForPort();
    QVERIFY2(port != 0, served.run->err.constData());
    // Waits for readings on standard output, so /metrics already has a current for each meter.
    QVERIFY(served.waitForReadings(3));

    const HttpAnswer metrics = httpAsk(port, "GET", "/metrics");
    QCOMPARE(metrics.status, 200);
    // The Prometheus text format's content type, version 0.0.4.
    QVERIFY(metrics.header("content-type").startsWith("text/plain; version=0.0.4"));
    for (int k = 1; k <= 3; ++k) {
        const QString labels = QStringLiteral("meter=\"L%1\",device=\"%2\"")
                                   .arg(k)
                                   .arg(served.meters[std::size_t(k - 1)]->devicePath());
        // The value is printed as a plain number: 2.00 A shows as "2", because arg(k) with an int
        // gives no decimals.
        QVERIFY2(
            metrics.body.contains(QStringLiteral("clampmeter_current_amperes{%1,acdc=\"AC\"} %2\n")
                                      .arg(labels)
                                      .arg(k)
                                      .toUtf8()),
            metrics.body.constData());
        QVERIFY(metrics.body.contains(
            QStringLiteral("clampmeter_linked{%1} 1\n").arg(labels).toUtf8()));
    }

    // ?meter= narrows the answer to one meter.
    const HttpAnswer json = httpAsk(port, "GET", "/api/readings?meter=L2");
    QCOMPARE(json.status, 200);
    QCOMPARE(json.header("content-type"), QByteArray("application/json"));
    const QJsonArray meters = QJsonDocument::fromJson(json.body).object()["meters"].toArray();
    QCOMPARE(meters.size(), 1);
    const QJsonArray readings = meters[0].toObject()["readings"].toArray();
    QVERIFY(!readings.isEmpty());
    for (const QJsonValue& reading : readings) {
        // Every reading of L2 is its constant 2.00 A.
        QCOMPARE(reading.toObject()["amperes"].toDouble(), 2.0);
        QCOMPARE(reading.toObject()["display"].toString(), QStringLiteral("2.00"));
    }
    // The newest reading's wall time, reused as since: the answer must start with that same
    // reading.
    const qint64 last = qint64(readings.last().toObject()["time"].toDouble());
    const QJsonArray sinceLast =
        QJsonDocument::fromJson(
            httpAsk(port, "GET", "/api/readings?meter=L2&since=" + QByteArray::number(last)).body)
            .object()["meters"]
            .toArray()[0]
            .toObject()["readings"]
            .toArray();
    QVERIFY(!sinceLast.isEmpty());
    QCOMPARE(qint64(sinceLast[0].toObject()["time"].toDouble()), last);
    // An unknown meter gives 404; a since that is no time gives 400.
    QCOMPARE(httpAsk(port, "GET", "/api/readings?meter=L9").status, 404);
    QCOMPARE(httpAsk(port, "GET", "/api/readings?since=soon").status, 400);
}

// What the reader refuses before any meter is asked: status 10 and a line that says why.
void CliServeTest::refusesToServeWithoutWhatItNeeds_data() {
    // The placeholders TOKEN, LOOSE, ABSENT and BUSY are replaced at run time, in both the
    // arguments and the expected line.
    QTest::addColumn<QStringList>("arguments");  // TOKEN: a token file of mode 0600, LOOSE: 0644
    QTest::addColumn<QString>("said");
    // Any address other than loopback needs a token file; IPv4 and IPv6 are checked alike.
    QTest::newRow("any address without a token")
        << QStringList{"--serve", "0.0.0.0:0"}
        << QStringLiteral(
               "cannot serve on 0.0.0.0:0: an address other than loopback needs "
               "--serve-token-file");
    QTest::newRow("IPv6 any without a token")
        << QStringList{"--serve", "[::]:0"}
        << QStringLiteral(
               "cannot serve on [::]:0: an address other than loopback needs --serve-token-file");
    // A token file that others may read is refused, with its path in the message.
    QTest::newRow("a token file others may read")
        << QStringList{"--serve", "0.0.0.0:0", "--serve-token-file", "LOOSE"}
        << QStringLiteral(
               "cannot serve: the token file LOOSE cannot be used: others may read or change it");
    // Only the start of the line is expected; the rest of the reason is not compared.
    QTest::newRow("no token file")
        << QStringList{"--serve", "0.0.0.0:0", "--serve-token-file", "ABSENT"}
        << QStringLiteral("cannot serve: the token file ABSENT cannot be used");
    // The token file is passed as both certificate and key: a file with no PEM certificate in it.
    QTest::newRow("a certificate that is no certificate")
        << QStringList{"--serve", "0", "--serve-cert", "TOKEN", "--serve-key", "TOKEN"}
        << QStringLiteral("cannot serve HTTPS: TOKEN holds no PEM certificate");
    // BUSY becomes a port held by a listener in this process for the whole run.
    QTest::newRow("a port in use")
        << QStringList{"--serve", "BUSY"}
        << QStringLiteral("cannot serve: cannot listen on 127.0.0.1:BUSY");
}

// Starts the reader with the row's arguments and expects it to stop before reading any meter:
// status 10, the row's line on standard error, nothing on standard output and no token text.
void CliServeTest::refusesToServeWithoutWhatItNeeds() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString token = dir.filePath(QStringLiteral("token"));
    const QString loose = dir.filePath(QStringLiteral("loose"));
    QVERIFY(writeFileWithMode(token, "s3cret\n", 0600));
    QVERIFY(writeFileWithMode(loose, "s3cret\n", 0644));
    // The listener holds its port until this function returns, so the reader cannot bind it.
    QTcpServer busy;
    QVERIFY(busy.listen(QHostAddress::LocalHost));
    const QString busyPort = QString::number(busy.serverPort());
    // Replaces each placeholder with its real path or port.
    const auto fill = [&](QString text) {
        return text.replace(QLatin1String("LOOSE"), loose)
            .replace(QLatin1String("TOKEN"), token)
            .replace(QLatin1String("ABSENT"), dir.filePath(QStringLiteral("absent")))
            .replace(QLatin1String("BUSY"), busyPort);
    };
    for (QString& argument : arguments) argument = fill(argument);

    // One simulated meter is started, yet it must never be asked.
    ServedRun served(1, arguments);
    QVERIFY(served.run);
    // The reader must exit by itself.
    QVERIFY(served.run->finish());
    QCOMPARE(served.run->process.exitCode(), 10);
    QVERIFY2(served.run->err.contains(("clampmeter-cli: " + fill(said)).toUtf8()),
             served.run->err.constData());
    // No meter was asked: nothing was read.
    QVERIFY(served.run->out.isEmpty());
    // The token's content never appears in what the reader says.
    QVERIFY(!served.run->err.contains("s3cret"));
}

// With a token (here on loopback too) every request but the page's script and style carries it;
// only GET and HEAD are taken, and nothing but the page's own is served.
void CliServeTest::answersOnlyWithTheToken_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    // Only an exact token opens /metrics; one wrong letter gives 401.
    QTest::newRow("metrics with the bearer")
        << QByteArray("GET") << QByteArray("/metrics") << QByteArray("Bearer s3cret") << 200;
    QTest::newRow("metrics without")
        << QByteArray("GET") << QByteArray("/metrics") << QByteArray() << 401;
    QTest::newRow("metrics with a wrong token")
        << QByteArray("GET") << QByteArray("/metrics") << QByteArray("Bearer s3creT") << 401;
    // The page takes its token in the query, since a browser's first load carries no header.
    QTest::newRow("page with ?token=")
        << QByteArray("GET") << QByteArray("/?token=s3cret") << QByteArray() << 200;
    QTest::newRow("page with a wrong ?token=")
        << QByteArray("GET") << QByteArray("/?token=nope") << QByteArray() << 401;
    // The script is served without any token.
    QTest::newRow("the page's script")
        << QByteArray("GET") << QByteArray("/page.js") << QByteArray() << 200;
    // A method other than GET or HEAD gives 405 even with the right token.
    QTest::newRow("post") << QByteArray("POST") << QByteArray("/metrics")
                          << QByteArray("Bearer s3cret") << 405;
    // With the right token, paths that climb out, whether percent-escaped or through the resource
    // prefix, still give 404.
    QTest::newRow("a path out of the page")
        << QByteArray("GET") << QByteArray("/../../../etc/passwd") << QByteArray("Bearer s3cret")
        << 404;
    QTest::newRow("an escaped path out of the page")
        << QByteArray("GET") << QByteArray("/%2e%2e/%2e%2e/etc/passwd")
        << QByteArray("Bearer s3cret") << 404;
    QTest::newRow("the page's resource path")
        << QByteArray("GET") << QByteArray("/:/serve/index.html") << QByteArray("Bearer s3cret")
        << 404;
}

// Starts a reader with a token file on loopback and sends the row's request, with or without an
// Authorization header.
void CliServeTest::answersOnlyWithTheToken() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    QTemporaryDir dir;
    const QString token = dir.filePath(QStringLiteral("token"));
    QVERIFY(writeFileWithMode(token, "s3cret\n", 0600));
    // A token file given on loopback still makes every protected route need it.
    ServedRun served(1, {QStringLiteral("--serve-token-file"), token});
    QVERIFY(served.run);
    const quint16 port = served.waitForPort();
    QVERIFY2(port != 0, served.run->err.constData());
    QList<QByteArray> headers;
    // An empty authorization in a row means no header at all, not an empty one.
    if (!authorization.isEmpty()) headers << "Authorization: " + authorization;
    const HttpAnswer answer = httpAsk(port, method, target, headers);
    QCOMPARE(answer.status, status);
    // A page answer must carry the canvas and a content security policy allowing no sources except
    // connections to itself.
    if (status == 200 && target.startsWith("/?")) {
        QVERIFY(answer.body.contains("<canvas"));
        QVERIFY(answer.header("content-security-policy").contains("default-src 'none'"));
        QVERIFY(answer.header("content-security-policy").contains("connect-src 'self'"));
    }
    // "root:" never appears, so no file outside the page's own was sent.
    QVERIFY(!answer.body.contains("root:"));
    QVERIFY(!served.run->err.contains("s3cret"));
}

// The page's WebSocket: every meter at once when it connects, then each reading as it comes;
// another path or a wrong token is closed.
void CliServeTest::pageTellsEachReadingOverItsWebSocket() {
    QTemporaryDir dir;
    const QString token = dir.filePath(QStringLiteral("token"));
    QVERIFY(writeFileWithMode(token, "s3cret\n", 0600));
    // Two meters plus the absent ports, which show as one unlinked device.
    ServedRun served(2, {QStringLiteral("--serve-token-file"), token});
    QVERIFY(served.run);
    const quint16 port = served.waitForPort();
    QVERIFY2(port != 0, served.run->err.constData());

    QWebSocket page;
    QList<QJsonObject> messages;
    // Every text message is kept, in order, parsed as a JSON object.
    connect(&page, &QWebSocket::textMessageReceived, this, [&](const QString& text) {
        messages << QJsonDocument::fromJson(text.toUtf8()).object();
    });
    page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live?token=s3cret").arg(port)));
    // The first message is a snapshot sent on connecting, before any reading comes in.
    QVERIFY(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 20000));
    QCOMPARE(messages[0]["type"].toString(), QStringLiteral("snapshot"));
    // Both meters, and the absent ports mapped after them (one device), not linked.
    const QJsonArray snapshot = messages[0]["meters"].toArray();
    // Two meters plus the one unlinked device make three entries.
    QCOMPARE(snapshot.size(), 3);
    QCOMPARE(snapshot[2].toObject()["linked"].toBool(), false);
    // An unlinked device with no reading has no current key at all.
    QVERIFY(!snapshot[2].toObject().contains(QStringLiteral("current")));
    // Readings of each meter follow, each with its point for the chart.
    const auto readingOfMeter = [&](int index) {
        for (const QJsonObject& m : messages) {
            if (m["type"] == QStringLiteral("update") && m["index"].toInt() == index &&
                m.contains(QStringLiteral("point")))
                return m;
        }
        return QJsonObject();
    };
    QVERIFY(QTest::qWaitFor(
        [&] { return !readingOfMeter(0).isEmpty() && !readingOfMeter(1).isEmpty(); }, 20000));
    for (int index : {0, 1}) {
        const QJsonObject meter = readingOfMeter(index)["meter"].toObject();
        QCOMPARE(meter["name"].toString(), QStringLiteral("L%1").arg(index + 1));
        QCOMPARE(meter["linked"].toBool(), true);
        QCOMPARE(meter["current"].toObject()["display"].toString(),
                 QStringLiteral("%1.00").arg(index + 1));
        QCOMPARE(meter["current"].toObject()["unit"].toString(), QStringLiteral("A"));
        QCOMPARE(meter["current"].toObject()["acdc"].toString(), QStringLiteral("AC"));
        // A constant meter's minimum is its one value.
        QCOMPARE(meter["min"].toDouble(), double(index + 1));
        // The point's second element is the reading's amperes.
        QCOMPARE(readingOfMeter(index)["point"].toArray()[1].toDouble(), double(index + 1));
    }

    // A wrong token, no token and another path: each must be closed, not normally, and before any
    // message.
    for (const QString& wrong : {QStringLiteral("/live?token=nope"), QStringLiteral("/live"),
                                 QStringLiteral("/other?token=s3cret")}) {
        QWebSocket stranger;
        bool told = false;
        connect(&stranger, &QWebSocket::textMessageReceived, this, [&] { told = true; });
        stranger.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(wrong)));
        // A normal close code would be a closing handshake by choice, so it must differ.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return stranger.state() == QAbstractSocket::UnconnectedState &&
                                stranger.closeCode() != QWebSocketProtocol::CloseCodeNormal;
                     },
                     20000),
                 qPrintable(wrong));
        QVERIFY2(!told, qPrintable(wrong));
    }
    // A page of another site may not listen in.
    QWebSocket elsewhere;
    // The right token and path, but an Origin header from another site.
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/live?token=s3cret").arg(port)));
    request.setRawHeader("Origin", "http://evil.example");
    bool told = false;
    connect(&elsewhere, &QWebSocket::textMessageReceived, this, [&] { told = true; });
    elsewhere.open(request);
    // The connection closes, and no reading reaches it.
    QVERIFY(QTest::qWaitFor([&] { return elsewhere.state() == QAbstractSocket::UnconnectedState; },
                            20000));
    QVERIFY(!told);
}

// --serve-cert and --serve-key: the same answers over TLS, and nothing in the clear.
void CliServeTest::servesHttpsWithACertificate() {
    // openssl makes the certificate; without it the test is skipped.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) QSKIP("openssl is not installed");
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess make;
    // A self-signed RSA certificate for CN localhost, with an unencrypted key (-nodes) the reader
    // can load as it is.
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                         cert, "-days", "2", "-subj", "/CN=localhost"});
    QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
    ServedRun served(1, {QStringLiteral("--serve-cert"), cert, QStringLiteral("--serve-key"), key});
    QVERIFY(served.run);
    const quint16 port = served.waitForPort();
    QVERIFY2(port != 0, served.run->err.constData());
    // The announcement names https once a certificate is given.
    QVERIFY(served.run->err.contains("serving the page on https://127.0.0.1:"));
    QVERIFY(served.waitForReadings(1));

    QSslSocket socket;
    // Verification is off because the certificate is self-signed; the subject is compared below
    // instead.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    QVERIFY(socket.waitForEncrypted(20000));
    // The reader presents the certificate just made.
    QCOMPARE(socket.peerCertificate().subjectInfo(QSslCertificate::CommonName),
             QStringList{QStringLiteral("localhost")});
    // Sent by hand over TLS, since httpAsk speaks only plain TCP.
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // Reads until the build_info family has arrived, without relying on Content-Length.
    QVERIFY(QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return answer.contains("clampmeter_build_info");
        },
        20000));
    QVERIFY(answer.startsWith("HTTP/1.1 200"));
    QVERIFY(answer.contains("clampmeter_current_amperes{meter="));
    // Plain HTTP on the same port gets no answer.
    QCOMPARE(httpAsk(port, "GET", "/metrics").status, 0);
}

// A thousand clients that each ask for /metrics and keep their connection: the first 400 (the
// limit) are answered and held, the other 600 are closed at once, the reader goes on, and once
// the held ones go a request is answered again. Forty at a time, so that no connection waits in
// the kernel's queue beyond the reader's sight.
void CliServeTest::holdsNoMoreConnectionsThanItsLimit() {
    ServedRun served(1);
    QVERIFY(served.run);
    const quint16 port = served.waitForPort();
    QVERIFY2(port != 0, served.run->err.constData());
    // No Connection: close, so an answered client keeps its connection open and counts against the
    // limit.
    const QByteArray request =
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<QByteArray> received;
    int answered = 0;
    int closed = 0;
    // 25 batches of 40 clients make a thousand; each batch settles before the next one starts.
    for (int batch = 0; batch < 25; ++batch) {
        const std::size_t first = clients.size();
        for (int i = 0; i < 40; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            QTcpSocket* raw = socket.get();
            // The request is written once connected; the vector owns each socket, so the raw
            // pointer stays valid until it is cleared.
            connect(raw, &QTcpSocket::connected, this, [raw, request] { raw->write(request); });
            clients.push_back(std::move(socket));
            received.emplace_back();
        }
        // A client has settled once it holds a full header block or has been closed.
        const auto settled = [&](std::size_t k) {
            received[k] += clients[k]->readAll();
            return received[k].contains("\r\n\r\n") ||
                   clients[k]->state() == QAbstractSocket::UnconnectedState;
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                bool all = true;
                // settled(k) comes first, so every socket in the batch is drained on every turn
                // rather than stopping at the first one still waiting.
                for (std::size_t k = first; k < clients.size(); ++k) all = settled(k) && all;
                return all;
            },
            30000));
        for (std::size_t k = first; k < clients.size(); ++k) {
            // An answered client has a 200 header; anything else must have been closed with no
            // byte sent.
            if (received[k].startsWith("HTTP/1.1 200")) {
                ++answered;
            } else {
                QVERIFY(received[k].isEmpty());
                ++closed;
            }
        }
    }
    // Exactly the limit of 400 is answered. Batches settle in turn, so these are the first ten
    // batches.
    QCOMPARE(answered, 400);
    QCOMPARE(closed, 600);
    QCOMPARE(served.run->process.state(), QProcess::Running);
    // The held ones are still open, and a newcomer is closed too while they are.
    QVERIFY(std::all_of(clients.begin(), clients.begin() + 400, [](const auto& socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    }));
    QCOMPARE(httpAsk(port, "GET", "/metrics").status, 0);
    // Clearing the vector closes every held connection; the reader answers again once it sees them
    // go.
    clients.clear();
    QVERIFY(QTest::qWaitFor([&] { return httpAsk(port, "GET", "/metrics").status == 200; }, 20000));
}

// A page that does not read what it is sent is dropped once what waits for it passes the limit;
// a page that reads goes on getting every update. Driven here, on a server of small limits.
void CliServeTest::dropsAPageThatDoesNotRead() {
    // Port 0 takes a free port; a 64 KiB send limit lets the stalled page pass it quickly.
    ServeSettings settings;
    settings.address.port = 0;
    settings.limits.maxSendBytes = 64 * 1024;
    qint64 now = 0;
    // The server reads time from this lambda, so the test sets each reading's time by advancing
    // now.
    ServeServer server(settings, [&now] { return now; });
    // start gives a false result when the server listens; anything else fails here.
    QVERIFY(!server.start());
    // The meter is added after start, straight into the server's list.
    server.meters().push_back(meterNamed(QStringLiteral("L1"), QStringLiteral("/dev/ttyUSB0")));
    QStringList dropped;
    connect(&server, &ServeServer::clientDropped, this,
            [&](const QString& reason) { dropped << reason; });

    QWebSocket reader;
    int readerGot = 0;
    connect(&reader, &QWebSocket::textMessageReceived, this, [&] { ++readerGot; });
    // No token is set in these settings, so /live takes the page without one.
    reader.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(server.port())));
    // The one that never reads: a WebSocket handshake by hand, then nothing read, on a small
    // receive buffer.
    QTcpSocket stalled;
    // A small kernel receive buffer fills after few updates, so the server's outgoing queue grows
    // sooner.
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(stalled.waitForConnected(10000));
    // The upgrade request a WebSocket client would send, with a fixed key; nothing of the answer
    // is ever read.
    stalled.write(
        "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n");
    // Qt then buffers at most one byte, so everything else stays in the kernel and presses back on
    // the server.
    stalled.setReadBufferSize(1);
    // Both pages are live, and the reading page has had its snapshot.
    QVERIFY(QTest::qWaitFor([&] { return server.liveClients() == 2 && readerGot == 1; }, 20000));

    ServedMeter& meter = server.meters()[0];
    meter.linked = true;
    int sent = 0;
    // Updates go on until the server drops a page, or until 200000 updates. sent ends equal to the
    // number of updates made: a drop during the fifth update (sent 4) leaves sent at 5.
    for (; sent < 200000 && dropped.isEmpty(); ++sent) {
        ++now;
        // Each update's amperes differ, so every update is new data.
        meter.last = readingOf(1.0 + sent, QStringLiteral("1.00"), now);
        server.meterChanged(0, true);
        // Events turn every 20 updates, so the reading page drains while the stalled one piles up.
        if (sent % 20 == 0) QCoreApplication::processEvents();
    }
    // One drop, for the page that does not read; the reading page stays.
    QCOMPARE(dropped, QStringList{QStringLiteral("a page that does not read")});
    QCOMPARE(server.liveClients(), 1);
    // The snapshot plus every update: with sent 5, six messages.
    QVERIFY(QTest::qWaitFor([&] { return readerGot == sent + 1; }, 20000));
    QCOMPARE(reader.state(), QAbstractSocket::ConnectedState);
}

// A real Prometheus scrapes the reader's /metrics; its query API has each meter's current.
void CliServeTest::realPrometheusScrapesEachMetersCurrent() {
    const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    if (prometheus.isEmpty()) {
        // Under CI a missing Prometheus fails the test; elsewhere it is skipped.
        if (qEnvironmentVariableIsSet("CI")) QFAIL("prometheus is not installed");
        QSKIP("prometheus is not installed (scripts/install-deps installs it)");
    }
    ServedRun served(3);
    QVERIFY(served.run);
    const quint16 port = served.waitForPort();
    QVERIFY2(port != 0, served.run->err.constData());

    // Borrows a port the system picks, then frees it for Prometheus to listen on.
    QTcpServer free;
    QVERIFY(free.listen(QHostAddress::LocalHost));
    const quint16 prometheusPort = free.serverPort();
    free.close();
    const QString config = served.dir.filePath(QStringLiteral("prometheus.yml"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A one-second scrape interval and timeout, against the reader's port.
    file.write(QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                              "scrape_configs:\n  - job_name: clampmeter\n"
                              "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                   .arg(port)
                   .toUtf8());
    file.close();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // Its storage lives in the reader's temporary directory, so nothing is left behind.
    server.start(
        prometheus,
        {QStringLiteral("--config.file=") + config,
         QStringLiteral("--storage.tsdb.path=") + served.dir.filePath(QStringLiteral("tsdb")),
         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort)});
    QVERIFY(server.waitForStarted());
    // Stops Prometheus on every way out of this function, failed checks included; kill follows if
    // terminate takes over ten seconds.
    const auto stop = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(10000)) server.kill();
    });
    QMap<QString, double> currents;
    // Polls the query API until a series exists for each of the three meters.
    const bool scraped = QTest::qWaitFor(
        [&] {
            const HttpAnswer answer =
                httpAsk(prometheusPort, "GET", "/api/v1/query?query=clampmeter_current_amperes");
            currents.clear();
            for (const QJsonValue& result : QJsonDocument::fromJson(answer.body)
                                                .object()["data"]
                                                .toObject()["result"]
                                                .toArray()) {
                // A query result's value is [time, value text]; the text is turned into a number.
                currents.insert(result.toObject()["metric"].toObject()["meter"].toString(),
                                result.toObject()["value"].toArray()[1].toString().toDouble());
            }
            return currents.size() == 3;
        },
        60000);
    // On timeout, shows Prometheus's merged output.
    QVERIFY2(scraped, server.readAll().constData());
    // Each meter's series holds its own constant current.
    QCOMPARE(currents, (QMap<QString, double>{{QStringLiteral("L1"), 1.0},
                                              {QStringLiteral("L2"), 2.0},
                                              {QStringLiteral("L3"), 3.0}}));
}

// Chromium, headless, driven through its DevTools protocol.
class Browser {
  public:
    // Starts headless Chromium on the page with a debugging port of 0. Chromium then writes the
    // port it chose into DevToolsActivePort in the profile directory, which attach reads.
    explicit Browser(const QString& program, const QString& profile, const QUrl& page) {
        process.start(
            program,
            {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
             QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
             QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
             QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
             QStringLiteral("--hide-scrollbars"), QStringLiteral("--remote-debugging-port=0"),
             QStringLiteral("--remote-allow-origins=*"), QStringLiteral("--window-size=1280,720"),
             QStringLiteral("--user-data-dir=") + profile, page.toString()});
        activePort = profile + QStringLiteral("/DevToolsActivePort");
        // Only command answers carry an id; events have none and are ignored.
        QObject::connect(&devtools, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("id")))
                answers.insert(message["id"].toInt(), message["result"].toObject());
        });
    }
    // terminate first, and kill only if the browser has not exited in ten seconds.
    ~Browser() {
        process.terminate();
        if (!process.waitForFinished(10000)) process.kill();
    }

    // Attaches to the page's target; false when the browser never offers one.
    bool attach() {
        // Waits for the port file to exist and be non-empty, then reads the port from its first
        // line.
        QFile file(activePort);
        if (!QTest::qWaitFor([&] { return file.exists() && file.size() > 0; }, 30000)) return false;
        if (!file.open(QIODevice::ReadOnly)) return false;
        const quint16 port = quint16(file.readLine().trimmed().toUInt());
        QString target;
        (void)QTest::qWaitFor(
            [&] {
                // /json/list names the browser's targets; the debugger URL of a page target is
                // what gets attached. With several pages, the last one listed wins.
                for (const QJsonValue& t :
                     QJsonDocument::fromJson(httpAsk(port, "GET", "/json/list").body).array()) {
                    if (t.toObject()["type"] == QStringLiteral("page"))
                        target = t.toObject()["webSocketDebuggerUrl"].toString();
                }
                return !target.isEmpty();
            },
            30000);
        if (target.isEmpty()) return false;
        // Every later call goes over this one connection.
        devtools.open(QUrl(target));
        return QTest::qWaitFor([&] { return devtools.state() == QAbstractSocket::ConnectedState; },
                               30000);
    }
    // The page again, as a browser of this language (navigator.language) would show it.
    void reloadIn(const QString& language) {
        // Keeps the browser's own user agent and changes only the accept language.
        const QString agent = call(QStringLiteral("Browser.getVersion"))["userAgent"].toString();
        call(QStringLiteral("Network.setUserAgentOverride"),
             {{QStringLiteral("userAgent"), agent}, {QStringLiteral("acceptLanguage"), language}});
        // Reloads so the page starts again under the new language.
        call(QStringLiteral("Page.reload"));
    }
    // Sends one command with the next id and waits up to 30 s for its answer. With no answer, take
    // gives an empty object, so callers see empty fields rather than a wait without end.
    QJsonObject call(const QString& method, const QJsonObject& params = {}) {
        const int id = ++lastId;
        devtools.sendTextMessage(
            QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                        {QStringLiteral("method"), method},
                                                        {QStringLiteral("params"), params}})
                                  .toJson(QJsonDocument::Compact)));
        (void)QTest::qWaitFor([&] { return answers.contains(id); }, 30000);
        return answers.take(id);
    }
    // What expression gives in the page, as JSON text.
    QString evaluate(const QString& expression) {
        // returnByValue brings the result back as a value, and it is read as a string. An
        // expression must give a string, so callers use JSON.stringify or end with ''.
        return call(QStringLiteral("Runtime.evaluate"),
                    {{QStringLiteral("expression"), expression},
                     {QStringLiteral("returnByValue"), true}})["result"]
            .toObject()["value"]
            .toString();
    }
    bool screenshot(const QString& path, int width, int height, bool mobile) {
        // The size and scale factor used for the capture: scale 2 for the phone, 1 for the
        // desktop.
        call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
             {{QStringLiteral("width"), width},
              {QStringLiteral("height"), height},
              {QStringLiteral("deviceScaleFactor"), mobile ? 2 : 1},
              {QStringLiteral("mobile"), mobile}});
        // The charts redraw for the new size before the picture is taken.
        evaluate(QStringLiteral("window.dispatchEvent(new Event('resize')), ''"));
        // The capture comes back as base64 text in the data field.
        const QByteArray png = QByteArray::fromBase64(
            call(QStringLiteral("Page.captureScreenshot"))["data"].toString().toLatin1());
        QFile file(path);
        // Fails on an empty picture or a short write.
        return !png.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
    }

    QProcess process;
    QString activePort;
    QWebSocket devtools;
    // Answers waiting to be taken by call, keyed by command id.
    QMap<int, QJsonObject> answers;
    // Ids start at 1 and grow with each call, so no two commands share one.
    int lastId = 0;
};

// Three meters in a real headless Chromium: the page names each, shows its reading with unit and
// AC/DC, and shows the next reading as it comes. In Chinese for a Chinese browser.
void CliServeTest::realBrowserShowsEachMeterLive() {
    QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI")) QFAIL("chromium is not installed");
        QSKIP("chromium is not installed (scripts/install-deps installs it)");
    }
    // L1 ramps, so its shown value changes over time; the checks below need that change.
    LiveScript ramp;
    ramp.shape = Waveform::Ramp;
    ramp.count = 100;
    ramp.amplitude = 900;
    ramp.periodRequests = 40;
    ramp.statusByte = 0x12;
    LiveScript steady;
    steady.shape = Waveform::Constant;
    // Count 250 with the same status byte as the others shows as 2.50 A AC.
    steady.count = 250;
    steady.statusByte = 0x12;
    // A copy of steady with its count and status byte changed, which shows as 12.34 A DC.
    LiveScript dc = steady;
    dc.count = 1234;
    dc.statusByte = 0x52;  // 12.34 A DC
    // Script k-1 goes to meter k: L1 ramps, L2 is steady, L3 is DC.
    ServedRun served(3, {}, {ramp, steady, dc});
    QVERIFY(served.run);
    const quint16 port = served.waitForPort();
    QVERIFY2(port != 0, served.run->err.constData());
    QVERIFY(served.waitForReadings(3));

    const QUrl page(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    // Gives each .meter card's name, value, unit, AC/DC and link text, in page order, as one JSON
    // text.
    const QString cards = QStringLiteral(
        "JSON.stringify([...document.querySelectorAll('.meter')].map(n => "
        "[n.querySelector('.name').textContent, n.querySelector('.value').textContent, "
        "n.querySelector('.unit').textContent, n.querySelector('.acdc').textContent, "
        "n.querySelector('.link').textContent]))");
    // Turns that JSON back into rows of fields.
    const auto shown = [](const QString& json) {
        QList<QStringList> rows;
        for (const QJsonValue& row : QJsonDocument::fromJson(json.toUtf8()).array()) {
            QStringList fields;
            for (const QJsonValue& field : row.toArray()) fields << field.toString();
            rows << fields;
        }
        return rows;
    };
    {
        // Each browser gets a fresh profile directory, and so its own port file.
        QTemporaryDir profile;
        Browser browser(chromium, profile.path(), page);
        QVERIFY2(browser.attach(), browser.process.readAllStandardError().constData());
        QList<QStringList> rows;
        QVERIFY(QTest::qWaitFor(
            [&] {
                rows = shown(browser.evaluate(cards));
                // Four cards (three meters and the unlinked device), with L1 no longer showing the
                // placeholder ----.
                return rows.size() == 4 && rows[0][1] != QLatin1String("----");
            },
            30000));
        // The constant meters are checked exactly; L1's changing value is checked only by its
        // name.
        QCOMPARE(rows[1], (QStringList{"L2", "2.50", "A", "AC", "linked"}));
        QCOMPARE(rows[2], (QStringList{"L3", "12.34", "A", "DC", "linked"}));
        QCOMPARE(rows[0][0], QStringLiteral("L1"));
        // The ports mapped to no meter are one device, shown as such.
        QCOMPARE(rows[3], (QStringList{"no", "----", "", "", "not linked"}));
        // The ramp's next reading replaces the one shown.
        const QString first = rows[0][1];
        QVERIFY(QTest::qWaitFor(
            [&] {
                rows = shown(browser.evaluate(cards));
                return rows.size() == 4 && rows[0][1] != first;
            },
            10000));
        // The page reports its connection as live.
        QCOMPARE(browser.evaluate(QStringLiteral("document.getElementById('connection')."
                                                 "textContent")),
                 QStringLiteral("live"));
        // Screenshots for the README, when asked for.
        const QString pictures = qEnvironmentVariable("CLAMPMETER_SERVE_SCREENSHOTS");
        // Screenshots are taken only when the environment variable names a folder.
        if (!pictures.isEmpty()) {
            // Desktop at 1280 by 720, then the phone at 390 by 844 with mobile emulation.
            QVERIFY(browser.screenshot(pictures + QStringLiteral("/serve-page-desktop.png"), 1280,
                                       720, false));
            QVERIFY(browser.screenshot(pictures + QStringLiteral("/serve-page-phone.png"), 390, 844,
                                       true));
        }
    }
    {
        QTemporaryDir profile;
        // A second browser with a fresh profile, reloaded under zh-CN.
        Browser browser(chromium, profile.path(), page);
        QVERIFY2(browser.attach(), browser.process.readAllStandardError().constData());
        browser.reloadIn(QStringLiteral("zh-CN"));
        QList<QStringList> rows;
        QVERIFY(QTest::qWaitFor(
            [&] {
                rows = shown(browser.evaluate(cards));
                // Waits until L3's link text is in the zh-CN wording, which shows the page has
                // redrawn in that language.
                return rows.size() == 4 && rows[2][4] == QStringLiteral("已连接");
            },
            30000));
        // The number does not change with the language.
        QCOMPARE(rows[2][1], QStringLiteral("12.34"));
        QCOMPARE(rows[3][4], QStringLiteral("未连接"));
        // The title is in the zh-CN wording.
        QCOMPARE(browser.evaluate(QStringLiteral("document.getElementById('title').textContent")),
                 QStringLiteral("钳形表"));
    }
}

// Runs the tests with an application object and an event loop but no GUI, which is all the sockets
// and processes need.
QTEST_GUILESS_MAIN(CliServeTest)
#include "test_cli_serve.moc"
