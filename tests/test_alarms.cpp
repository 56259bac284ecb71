// The alarm rule as tables (a script of readings in, the events it gives out) and the events as
// they are written beside a recording.
#include "alarms/alarm_rule.h"
#include "protocol/clamp_meter_model.h"
#include "storage/alarm_events.h"

#include <QStringList>
#include <QTimeZone>
#include <QtTest>
#include <cmath>

namespace {

// Infinity, which is how an overload reaches these events, prints as OL. Any other value prints
// with up to six significant digits, so 10.0 reads "10" and 10.5 reads "10.5", which keeps the
// expected strings short.
QString figure(double v) {
    if (std::isinf(v)) return QStringLiteral("OL");
    return QString::number(v, 'g', 6);
}

// Reduces one event to a line that the tables compare as text: time in ms, kind, side, limit, x
// for the crossing reading, p for the peak and, on an end, d for the duration. For example "1530
// end high 10 x10.5 p12 d1020". Changing this layout means rewriting every expected row.
QString describe(const AlarmEvent& e) {
    const QString side = e.side == LimitSide::High ? QStringLiteral("high") : QStringLiteral("low");
    switch (e.type) {
        case AlarmEvent::Type::Started:
            // The qint64 time fills %1 through its own arg(). The multi-argument arg() then takes
            // only strings and fills %2 to %5 in order.
            return QStringLiteral("%1 start %2 %3 x%4 p%5")
                .arg(e.atMs)
                .arg(side, figure(e.limit), figure(e.crossing), figure(e.peak));
        case AlarmEvent::Type::Ended:
            return QStringLiteral("%1 end %2 %3 x%4 p%5 d%6")
                .arg(e.atMs)
                .arg(side, figure(e.limit), figure(e.crossing), figure(e.peak))
                .arg(e.durationMs);
        case AlarmEvent::Type::NoReading:
            return QStringLiteral("%1 noreading").arg(e.atMs);
        case AlarmEvent::Type::ReadingsBack:
            return QStringLiteral("%1 back").arg(e.atMs);
        case AlarmEvent::Type::Unreachable:
            return QStringLiteral("%1 unreachable %2 %3").arg(e.atMs).arg(side, figure(e.limit));
    }
    // Reached only for a Type value outside the cases above. The empty line it gives would then
    // show up as a mismatch in the table.
    return {};
}

// "t:v" steps: v is amperes (AC; a trailing d makes it DC), OL, -- (no value), lost, or check.
QStringList run(AlarmRule& rule, const QString& script) {
    // Steps run in script order, and the events of every step are appended. The result is the
    // rule's whole event trail, not just its last answer.
    QStringList out;
    for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
        // The text before the first colon is the time. toLongLong gives 0 for text that is not a
        // number, so a malformed step acts at time 0.
        const qint64 at = step.section(':', 0, 0).toLongLong();
        // section(':', 1) keeps everything after the first colon.
        QString v = step.section(':', 1);
        std::vector<AlarmEvent> events;
        // "lost" and "check" feed no value. They only tell the rule the link dropped, or ask it
        // whether the silence limit has passed at that time.
        if (v == QLatin1String("lost")) {
            events = rule.linkLost(at);
        } else if (v == QLatin1String("check")) {
            events = rule.checkSilence(at);
        } else if (v == QLatin1String("OL")) {
            // An overload is passed as positive infinity and counted as AC.
            events = rule.amperes(std::numeric_limits<double>::infinity(), true, at);
        } else if (v == QLatin1String("--")) {
            // "--" passes no value at all, as a meter showing ---- gives.
            events = rule.amperes(std::nullopt, true, at);
        } else {
            // A trailing d marks DC. It is chopped off and the AC flag passed false, so "-6d"
            // becomes -6.0 DC. Without the d, "-6" would be a negative AC reading.
            const bool dc = v.endsWith('d');
            if (dc) v.chop(1);
            events = rule.amperes(v.toDouble(), !dc, at);
        }
        for (const AlarmEvent& e : events) out << describe(e);
    }
    return out;
}

}  // namespace

// Qt Test runs each private slot. A slot with a _data twin runs once per row, fetching that row's
// columns.
class TestAlarms : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void eventsFollowTheReadings_data();
    void eventsFollowTheReadings();
    void decodedReadingsCountOverloadAsBeyondHigh();
    void unreachableLimitsAreRefused_data();
    void unreachableLimitsAreRefused();
    void eventsAreWrittenAsCsvAndJson_data();
    void eventsAreWrittenAsCsvAndJson();
    void theEventsFileSitsBesideTheRecording();
    void eventsFileReadsBack_data();
    void eventsFileReadsBack();
};

// hysteresis none means the rule's default band. holdS 0 means a single reading is enough to start
// or end an alarm.
void TestAlarms::eventsFollowTheReadings_data() {
    QTest::addColumn<std::optional<double>>("high");
    QTest::addColumn<std::optional<double>>("low");
    QTest::addColumn<double>("holdS");
    QTest::addColumn<std::optional<double>>("hysteresis");
    QTest::addColumn<bool>("silence");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    const std::optional<double> none;

    // 10.5 at 510 is beyond 10, so the alarm starts with crossing and peak 10.5. The 12 at 1020
    // raises the peak. 9.8 at 1530 lies below the 9.9 edge of the default band and ends it, with d
    // = 1530 − 510 = 1020.
    QTest::newRow("one reading beyond starts it, one back inside ends it")
        << std::optional(10.0) << none << 0.0 << none << false << "0:9 510:10.5 1020:12 1530:9.8"
        << QStringList{"510 start high 10 x10.5 p10.5", "1530 end high 10 x10.5 p12 d1020"};
    // Only a reading strictly above a high limit counts as beyond.
    QTest::newRow("at the limit is not beyond it")
        << std::optional(10.0) << none << 0.0 << none << false << "0:10 510:10" << QStringList{};
    // The band is 1% of 10, from 9.9 to 10. The readings 9.95, 10.1 and 9.91 keep the alarm on,
    // and 9.89 is the first to fall below 9.9.
    QTest::newRow("wavering inside the default 1% band does not chatter")
        << std::optional(10.0) << none << 0.0 << none << false
        << "0:10.2 510:9.95 1020:10.1 1530:9.91 2040:9.89"
        << QStringList{"0 start high 10 x10.2 p10.2", "2040 end high 10 x10.2 p10.2 d2040"};
    // With a band of 1.0, 9.5 stays above the 9.0 edge. Only 8.9 ends the alarm.
    QTest::newRow("a wider band set by hand")
        << std::optional(10.0) << none << 0.0 << std::optional(1.0) << false
        << "0:11 510:9.5 1020:8.9"
        << QStringList{"0 start high 10 x11 p11", "1020 end high 10 x11 p11 d1020"};
    // 15 is beyond for 510 ms before 9 returns, which is shorter than the 1 s hold.
    QTest::newRow("hold: a short spike starts nothing")
        << std::optional(10.0) << none << 1.0 << none << false << "0:9 510:15 1020:9 1530:9"
        << QStringList{};
    // Beyond since 0, the alarm starts at 1020 once 1 s has passed. The crossing is the first
    // beyond reading, 11. The 11 at 2040 restarts the return. Back since 2550, it ends at 3570,
    // and d counts from 0, not from the start event.
    QTest::newRow("hold: beyond for the whole hold starts it, back for the hold ends it")
        << std::optional(10.0) << none << 1.0 << none << false
        << "0:11 510:13 1020:12 1530:5 2040:11 2550:5 3060:5 3570:5"
        << QStringList{"1020 start high 10 x11 p13", "3570 end high 10 x11 p13 d3570"};
    // On a low limit the peak is the lowest reading, 0.2. 2.01 is within the band up to 2.02, so
    // only 2.5 ends the alarm.
    QTest::newRow("low limit: a heater that stops drawing")
        << none << std::optional(2.0) << 0.0 << none << false
        << "0:5 510:1.5 1020:0.2 1530:2.01 2040:2.5"
        << QStringList{"510 start low 2 x1.5 p1.5", "2040 end low 2 x1.5 p0.2 d1530"};
    // 11 is still beyond after the overload, so the alarm holds until the 1 at 1530.
    QTest::newRow("overload is beyond a high limit and peaks as 0L")
        << std::optional(10.0) << none << 0.0 << none << false << "0:9 510:OL 1020:11 1530:1"
        << QStringList{"510 start high 10 xOL pOL", "1530 end high 10 xOL pOL d1020"};
    // An overload is far above a low limit, so it ends the low alarm at once.
    QTest::newRow("overload ends a low alarm")
        << none << std::optional(2.0) << 0.0 << none << false << "0:1 510:OL"
        << QStringList{"0 start low 2 x1 p1", "510 end low 2 x1 p1 d510"};
    // The 13 at 2040 still raises the peak after the gap.
    QTest::newRow("---- and a lost link neither start nor end")
        << std::optional(10.0) << none << 0.0 << none << false
        << "0:12 510:-- 1020:lost 1530:-- 2040:13 2550:1"
        << QStringList{"0 start high 10 x12 p12", "2550 end high 10 x12 p13 d2550"};
    // The -- at 510 neither restarts nor breaks the hold counted from 0, so the start comes at
    // 1020.
    QTest::newRow("---- does not break a hold under way")
        << std::optional(10.0) << none << 1.0 << none << false << "0:12 510:-- 1020:12"
        << QStringList{"1020 start high 10 x12 p12"};
    // The check at 4000 says nothing and 5000 reports the silence. 6000 does not repeat it. The --
    // at 7000 is no reading, so only the 6 at 8000 gives "back".
    QTest::newRow("silence is said once after the limit, and its end")
        << std::optional(10.0) << none << 0.0 << none << true
        << "0:5 1000:lost 4000:check 5000:check 6000:check 7000:-- 8000:6"
        << QStringList{"5000 noreading", "8000 back"};
    // With reportSilence false, even 9 s without a reading gives nothing.
    QTest::newRow("no silence report unless asked")
        << std::optional(10.0) << none << 0.0 << none << false << "0:5 1000:lost 9000:check"
        << QStringList{};
    // Each side works with its own band: 0 is well inside both, so each alarm lasts 510 ms.
    QTest::newRow("both limits, DC both ways")
        << std::optional(5.0) << std::optional(-5.0) << 0.0 << none << false
        << "0:1d 510:-6d 1020:0d 1530:7d 2040:0d"
        << QStringList{"510 start low -5 x-6 p-6", "1020 end low -5 x-6 p-6 d510",
                       "1530 start high 5 x7 p7", "2040 end high 5 x7 p7 d510"};
    // The default band is 1 % of the limit's size: below a negative high limit, above a negative
    // low one, so an alarm never ends while the reading is still beyond its limit.
    QTest::newRow("negative DC high limit: the default band lies below it")
        << std::optional(-5.0) << none << 0.0 << none << false
        << "0:-6d 510:-4d 1020:-4.97d 1530:-5.03d 2040:-5.1d"
        << QStringList{"510 start high -5 x-4 p-4", "2040 end high -5 x-4 p-4 d1530"};
    // The band runs from -5 up to -4.95. -5.02 is still beyond and -4.97 inside the band, so -4.9
    // ends the alarm at 2040.
    QTest::newRow("negative DC low limit: the default band lies above it")
        << none << std::optional(-5.0) << 0.0 << none << false
        << "0:-4d 510:-6d 1020:-5.02d 1530:-4.97d 2040:-4.9d"
        << QStringList{"510 start low -5 x-6 p-6", "2040 end low -5 x-6 p-6 d1530"};
    // "----" is a count the display cannot hold, not a measured current: a meter that shows
    // nothing else has given no reading, and is reported as such once the silence limit passes.
    QTest::newRow("---- for good is a silence")
        << std::optional(10.0) << none << 0.0 << none << true
        << "0:-- 1000:-- 2000:-- 3000:-- 4000:-- 5000:-- 6000:-- 7000:--"
        << QStringList{"5000 noreading"};
    // An AC reading cannot fall below a negative low limit. The rule says so on the first AC
    // reading only, and still judges the DC -3 at 1020.
    QTest::newRow("a negative limit meets an AC reading: said once, never judged")
        << none << std::optional(-1.0) << 0.0 << none << false << "0:1 510:2 1020:-3d"
        << QStringList{"0 unreachable low -1", "1020 start low -1 x-3 p-3"};
}

void TestAlarms::eventsFollowTheReadings() {
    QFETCH(std::optional<double>, high);
    QFETCH(std::optional<double>, low);
    QFETCH(double, holdS);
    QFETCH(std::optional<double>, hysteresis);
    QFETCH(bool, silence);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    // Fields left unset, such as silenceS, keep the defaults of AlarmLimits.
    AlarmLimits limits;
    limits.high = high;
    limits.low = low;
    limits.holdS = holdS;
    limits.hysteresis = hysteresis;
    limits.reportSilence = silence;
    AlarmRule rule(limits);
    QCOMPARE(run(rule, script), expected);
}

// reading() takes the meter model's decoded reading rather than raw amperes. This shows that the
// decoder's overload and out-of-range cases reach the rule as an infinite value and as no value.
void TestAlarms::decodedReadingsCountOverloadAsBeyondHigh() {
    AlarmLimits limits;
    limits.high = 30;
    AlarmRule rule(limits);
    // 0x11: amperes, one decimal, AC; 250 reads 25.0 A.
    QVERIFY(rule.reading(clampMeterModel().decodeReading(250, 0x11), 0).empty());
    QVERIFY(!rule.anyActive());
    // With 0x11, a count of 10000 decodes as an overload: the start's crossing is infinite.
    const auto started = rule.reading(clampMeterModel().decodeReading(10000, 0x11), 510);
    QCOMPARE(started.size(), std::size_t(1));
    QVERIFY(std::isinf(started.front().crossing));
    QVERIFY(rule.isActive(LimitSide::High));
    // Out of range ("----") leaves it on.
    QVERIFY(rule.reading(clampMeterModel().decodeReading(20000, 0x11), 1020).empty());
    QVERIFY(rule.isActive(LimitSide::High));
}

// value is the figure the problem must name. A NaN there skips that comparison.
void TestAlarms::unreachableLimitsAreRefused_data() {
    QTest::addColumn<std::optional<double>>("high");
    QTest::addColumn<std::optional<double>>("low");
    QTest::addColumn<double>("holdS");
    QTest::addColumn<std::optional<double>>("hysteresis");
    QTest::addColumn<std::optional<double>>("silenceS");  // nullopt: silence not reported
    QTest::addColumn<int>("kind");                        // -1: accepted
    QTest::addColumn<double>("value");
    const std::optional<double> none;
    const std::optional<double> high(1.0);
    const double nan = std::nan("");
    using K = LimitsProblem::Kind;
    // High 10, low 1, hold 2 s, no silence report: nothing to refuse.
    QTest::newRow("fine") << std::optional(10.0) << std::optional(1.0) << 2.0 << none << none << -1
                          << 0.0;
    // The problem names the low limit, 10.
    QTest::newRow("low above high") << std::optional(1.0) << std::optional(10.0) << 0.0 << none
                                    << none << int(K::LowAboveHigh) << 10.0;
    // The range passed to limitsProblem is 600, so 1000 is beyond it. -700 is beyond it by size.
    QTest::newRow("beyond the range")
        << std::optional(1000.0) << none << 0.0 << none << none << int(K::BeyondRange) << 1000.0;
    QTest::newRow("negative beyond the range")
        << none << std::optional(-700.0) << 0.0 << none << none << int(K::BeyondRange) << -700.0;
    QTest::newRow("negative hold")
        << high << none << -1.0 << none << none << int(K::NegativeHold) << -1.0;
    // A hold of 86400 s is accepted.
    QTest::newRow("a day's hold") << high << none << 86400.0 << none << none << -1 << 0.0;
    // Its milliseconds would not fit a 64-bit count: the alarm would start at once.
    QTest::newRow("hold of 1e16 s")
        << high << none << 1e16 << none << none << int(K::HoldTooLong) << 1e16;
    QTest::newRow("negative hysteresis")
        << high << none << 0.0 << std::optional(-0.5) << none << int(K::NegativeHysteresis) << -0.5;
    // NaN never equals itself, which is why the test skips comparing the value for this row.
    QTest::newRow("not a number") << std::optional(nan) << none << 0.0 << none << none
                                  << int(K::NotANumber) << nan;
    // 1 s is the shortest silence accepted. 0.5, 0 and -1 are all refused as ShortSilence.
    QTest::newRow("silence of 1 s")
        << high << none << 0.0 << none << std::optional(1.0) << -1 << 0.0;
    // Shorter than the time between two readings: said between any two of them.
    QTest::newRow("silence of 0.5 s")
        << high << none << 0.0 << none << std::optional(0.5) << int(K::ShortSilence) << 0.5;
    QTest::newRow("silence of 0 s")
        << high << none << 0.0 << none << std::optional(0.0) << int(K::ShortSilence) << 0.0;
    QTest::newRow("negative silence")
        << high << none << 0.0 << none << std::optional(-1.0) << int(K::ShortSilence) << -1.0;
    // A NaN silence is reported as NotANumber, not as ShortSilence.
    QTest::newRow("silence not a number")
        << high << none << 0.0 << none << std::optional(nan) << int(K::NotANumber) << nan;
}

// A row with no silence leaves reportSilence false, and silenceS keeps its default through
// value_or.
void TestAlarms::unreachableLimitsAreRefused() {
    QFETCH(std::optional<double>, high);
    QFETCH(std::optional<double>, low);
    QFETCH(double, holdS);
    QFETCH(std::optional<double>, hysteresis);
    QFETCH(std::optional<double>, silenceS);
    QFETCH(int, kind);
    QFETCH(double, value);
    AlarmLimits limits;
    limits.high = high;
    limits.low = low;
    limits.holdS = holdS;
    limits.hysteresis = hysteresis;
    limits.reportSilence = silenceS.has_value();
    limits.silenceS = silenceS.value_or(limits.silenceS);
    const auto problem = limitsProblem(limits, 600.0);
    if (kind < 0) {
        QVERIFY(!problem);
        return;
    }
    QVERIFY(problem);
    QCOMPARE(int(problem->kind), kind);
    // Rows whose value is NaN check only the kind.
    if (!std::isnan(value)) QCOMPARE(problem->value, value);
}

void TestAlarms::eventsAreWrittenAsCsvAndJson_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("crossing");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("json");
    using T = AlarmEvent::Type;
    // CSV fields follow the header order, and a start leaves duration empty. Times keep
    // milliseconds and the +01:00 offset. JSON keys come out in alphabetical order.
    QTest::newRow("start")
        << int(T::Started) << 10.5
        << "2026-12-13T09:15:02.123+01:00,L1,start,high,10,10.5,12.25,\r\n"
        << R"({"event":"alarm","limit":"high","limit_amperes":10,"meter":"L1","peak_amperes":12.25,"reading_amperes":10.5,"time":"2026-12-13T09:15:02.123+01:00","type":"start"})";
    // The CSV writes an overload as inf. JSON has no infinity, so the reading is null with
    // reading_amperes_overload true, and 3061 ms becomes duration_s 3.061.
    QTest::newRow("end of an overload")
        << int(T::Ended) << std::numeric_limits<double>::infinity()
        << "2026-12-13T09:15:02.123+01:00,L1,end,high,10,inf,12.25,3.061\r\n"
        << R"({"duration_s":3.061,"event":"alarm","limit":"high","limit_amperes":10,"meter":"L1","peak_amperes":12.25,"reading_amperes":null,"reading_amperes_overload":true,"time":"2026-12-13T09:15:02.123+01:00","type":"end"})";
    // The row still carries limit 10, peak 12.25 and 3061 ms, but a no_reading event writes none
    // of them. Its CSV fields stay empty and its JSON drops those keys.
    QTest::newRow("silence names no limit")
        << int(T::NoReading) << 0.0 << "2026-12-13T09:15:02.123+01:00,L1,no_reading,,,,,\r\n"
        << R"({"event":"alarm","meter":"L1","time":"2026-12-13T09:15:02.123+01:00","type":"no_reading"})";
}

// Every row sets the same fields, so the type alone decides what is written. QTimeZone(3600) is a
// fixed offset of +01:00. CSV lines end in CRLF, JSON lines in a newline.
void TestAlarms::eventsAreWrittenAsCsvAndJson() {
    QFETCH(int, type);
    QFETCH(double, crossing);
    QFETCH(QString, csv);
    QFETCH(QString, json);
    AlarmEventRow row;
    row.time = QDateTime(QDate(2026, 12, 13), QTime(9, 15, 2, 123), QTimeZone(3600));
    row.meter = QStringLiteral("L1");
    row.event.type = AlarmEvent::Type(type);
    row.event.limit = 10;
    row.event.crossing = crossing;
    row.event.peak = 12.25;
    row.event.durationMs = 3061;
    QCOMPARE(alarmEventsCsvHeader(), QStringLiteral("time,meter,event,limit,limit_amperes,"
                                                    "reading_amperes,peak_amperes,duration_s\r\n"));
    QCOMPARE(alarmEventCsvLine(row), csv);
    QCOMPARE(alarmEventJsonLine(row), json + QLatin1Char('\n'));
}

// A .csv ending in any case becomes .events.csv in lower case. A path with no extension just gets
// .events.csv appended.
void TestAlarms::theEventsFileSitsBesideTheRecording() {
    QCOMPARE(alarmEventsPathFor("/d/a.csv"), QStringLiteral("/d/a.events.csv"));
    QCOMPARE(alarmEventsPathFor("/d/a.CSV"), QStringLiteral("/d/a.events.csv"));
    QCOMPARE(alarmEventsPathFor("/d/a"), QStringLiteral("/d/a.events.csv"));
}

void TestAlarms::eventsFileReadsBack_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("problem");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("rowsAsWritten");  // the rows read, written again
    using P = AlarmEventsRead::Problem;
    const QByteArray header = alarmEventsCsvHeader().toUtf8();
    // The third row's meter holds a comma and doubled quotes inside a quoted field and a -05:30
    // offset. The fourth has negative figures, so a round trip covers quoting, offsets and signs.
    const QByteArray rows =
        "2026-12-13T09:15:02.123+01:00,L1,start,high,10,10.5,12.25,\r\n"
        "2026-12-13T09:15:05.184+01:00,L1,end,high,10,inf,12.25,3.061\r\n"
        "2026-12-13T09:15:09.000-05:30,\"COM3, \"\"desk\"\"\",no_reading,,,,,\r\n"
        "2026-12-13T09:15:10.000+00:00,L1,start,low,-0.5,-0.75,-0.75,\r\n";
    QTest::newRow("as written") << header + rows << int(P::None) << 0 << rows;
    QByteArray lf = header + rows;
    lf.replace("\r\n", "\n");
    // LF line ends are accepted, but rows are written back with CRLF.
    QTest::newRow("LF line ends") << lf << int(P::None) << 0 << rows;
    QTest::newRow("empty") << QByteArray() << int(P::NotAnEventsFile) << 1 << QByteArray();
    QTest::newRow("a recording, not events")
        << QByteArray("time,elapsed_s,amperes,display,unit,acdc,overload\r\n")
        << int(P::NotAnEventsFile) << 1 << QByteArray();
    // The first row, with its line end.
    const QByteArray first = rows.left(rows.indexOf('\n') + 1);
    QTest::newRow("an unknown event keeps the rows before")
        << header + first + "2026-12-13T09:15:05.184+01:00,L1,explode,high,10,11,12,\r\n" + rows
        << int(P::BadLine) << 3 << first;
    QTest::newRow("a time that is none") << header + "yesterday,L1,end,high,10,11,12,1.000\r\n"
                                         << int(P::BadLine) << 2 << QByteArray();
    QTest::newRow("a figure that is none")
        << header + "2026-12-13T09:15:05.184+01:00,L1,end,high,ten,11,12,1.000\r\n"
        << int(P::BadLine) << 2 << QByteArray();
    QTest::newRow("a quote left open")
        << header + "2026-12-13T09:15:05.184+01:00,\"L1,end,high,10,11,12,1.000\r\n"
        << int(P::BadLine) << 2 << QByteArray();
    QTest::newRow("too few fields") << header + "2026-12-13T09:15:05.184+01:00,L1,end\r\n"
                                    << int(P::BadLine) << 2 << QByteArray();
    // The events file's own header: the recording's elapsed_s last (empty when not known).
    QByteArray withElapsed = rows;
    // Rows ending in a comma (starts and no_reading) gain an empty duration and elapsed 0.510. The
    // end row gains elapsed 3.571 after its duration.
    withElapsed.replace(",\r\n", ",,0.510\r\n").replace("3.061\r\n", "3.061,3.571\r\n");
    // The no_reading row is put back to an empty elapsed_s.
    withElapsed.replace("\"COM3, \"\"desk\"\"\",no_reading,,,,,,0.510",
                        "\"COM3, \"\"desk\"\"\",no_reading,,,,,,");
    // Read through the longer header and written with the plain CSV line, the rows come out
    // without elapsed_s.
    QTest::newRow("with elapsed_s")
        << alarmEventsFileHeader().toUtf8() + withElapsed << int(P::None) << 0 << rows;
    // An elapsed_s that is not a number fails its line like any other bad figure.
    QTest::newRow("elapsed_s that is none")
        << alarmEventsFileHeader().toUtf8() +
               "2026-12-13T09:15:05.184+01:00,L1,end,high,10,11,12,1.000,soon\r\n"
        << int(P::BadLine) << 2 << QByteArray();
}

// Each row read is written again with the plain CSV line, so what the reader keeps is checked, not
// just whether it failed.
void TestAlarms::eventsFileReadsBack() {
    QFETCH(QByteArray, file);
    QFETCH(int, problem);
    QFETCH(int, line);
    QFETCH(QByteArray, rowsAsWritten);
    const AlarmEventsRead read = parseAlarmEventsCsv(file);
    QCOMPARE(int(read.problem), problem);
    QCOMPARE(read.line, line);
    QString again;
    for (const AlarmEventRow& row : read.rows) again += alarmEventCsvLine(row);
    QCOMPARE(again.toUtf8(), rowsAsWritten);
    // With elapsed_s, each row is written again as it was read.
    const QByteArray fileHeader = alarmEventsFileHeader().toUtf8();
    // Only a clean file that opens with the events-file header takes this second check. It must
    // come back byte for byte through alarmEventFileLine, with the empty elapsed_s included.
    if (read.problem == AlarmEventsRead::Problem::None && file.startsWith(fileHeader)) {
        QString asFile;
        for (const AlarmEventRow& row : read.rows) asFile += alarmEventFileLine(row);
        QCOMPARE(asFile.toUtf8(), file.mid(fileHeader.size()));
    }
}

// No test here shows a widget, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestAlarms)
#include "test_alarms.moc"
