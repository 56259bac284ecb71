// The live figures of one meter, fed reading by reading: the rolling 15-minute demand, the
// clock-aligned interval now running, and the energy over covered time. Each case's figures are
// worked out by hand from the readings given (1000 A at 360 V is 0.1 kWh a second).

#include "analysis/rolling_demand.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>
#include <cmath>

namespace {

struct Fed {
    double seconds;  // after the first reading, on the steady clock and the wall clock alike
    QString shown;   // amperes, "OL" or "----"
};

[[nodiscard]] QString figure(double value) {
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'g', 6);
}

// What the figures say after the last reading: the demand, the seconds the window's readings
// stand for, the running interval's start on the stamps' clock and its average, and the energy.
[[nodiscard]] QString figuresText(const RollingFigures& f, int offsetMinutes) {
    const QDateTime start =
        QDateTime::fromMSecsSinceEpoch(f.intervalStartMs, QTimeZone(offsetMinutes * 60));
    QString text =
        QStringLiteral("demand %1 over %2 s").arg(figure(f.demandA), figure(f.coverage * 900));
    if (f.overRange) text += QStringLiteral(" over-range");
    text +=
        QStringLiteral(", %1 %2").arg(start.toString(QStringLiteral("HH:mm")), figure(f.intervalA));
    if (f.intervalOverRange) text += QStringLiteral(" over-range");
    if (f.energy) {
        text += QStringLiteral(", %1 kWh").arg(figure(f.energy->kwh));
        if (f.energy->lowerBound) text += QStringLiteral(" at least");
    }
    return text;
}

}  // namespace

Q_DECLARE_METATYPE(QList<Fed>)

class LiveEnergyTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void figures_data();
    void figures();
};

void LiveEnergyTest::figures_data() {
    QTest::addColumn<QString>("firstStamp");  // the first reading's wall clock, with its offset
    QTest::addColumn<QList<Fed>>("readings");
    QTest::addColumn<double>("voltage");  // 0: no energy
    QTest::addColumn<double>("pf");
    QTest::addColumn<double>("keptKwh");  // from an earlier run; negative: none
    QTest::addColumn<bool>("keptLowerBound");
    QTest::addColumn<QString>("figures");

    const QString nineFourteen = QStringLiteral("2026-12-14T09:14:59+01:00");
    // The interval turns at the quarter hour of the stamps' clock: 25 A since 09:15, while the
    // window averages all four readings.
    QTest::newRow("aligned to the clock")
        << nineFourteen << QList<Fed>{{0, "10"}, {0.5, "10"}, {1, "20"}, {1.5, "30"}} << 0.0 << 1.0
        << -1.0 << false << "demand 17.5 over 2.01 s, 09:15 25";
    // Half an hour off UTC: the quarter hours are the local clock's (every offset in use is a
    // whole number of quarter hours, so they fall on UTC's too).
    QTest::newRow("aligned to a half-hour offset")
        << QStringLiteral("2026-12-14T09:14:59.5+05:30")
        << QList<Fed>{{0, "10"}, {0.5, "20"}, {1, "30"}} << 0.0 << 1.0 << -1.0 << false
        << "demand 20 over 1.51 s, 09:15 25";
    // 1000 A at 360 V: 0.5 s then, past the gap, one period (0.51 s), then 0.5 s; the last
    // reading's time is not known until the next one comes. Filled in, the gap would add 1 kWh.
    QTest::newRow("a gap is not filled in")
        << nineFourteen << QList<Fed>{{0, "1000"}, {0.5, "1000"}, {10.5, "1000"}, {11, "1000"}}
        << 360.0 << 1.0 << -1.0 << false << "demand 1000 over 2.02 s, 09:15 1000, 0.151 kWh";
    // "----" measures nothing: it covers time but brings no value and no energy.
    QTest::newRow("no reading shown")
        << nineFourteen << QList<Fed>{{0, "1000"}, {0.5, "----"}, {1, "500"}, {1.5, "500"}} << 360.0
        << 1.0 << -1.0 << false << "demand 666.667 over 2.01 s, 09:15 500, 0.075 kWh";
    // An overload has no value: the demand and the energy of what was measured are lower bounds.
    QTest::newRow("an overload")
        << nineFourteen
        << QList<Fed>{{0, "1000"}, {0.5, "1000"}, {1, "OL"}, {1.5, "1000"}, {2, "1000"}} << 360.0
        << 1.0 << -1.0 << false
        << "demand 1000 over 2.51 s over-range, 09:15 1000 over-range, 0.15 kWh at least";
    QTest::newRow("a power factor")
        << nineFourteen << QList<Fed>{{0, "1000"}, {0.5, "-1000"}, {1, "0"}} << 360.0 << 0.5 << -1.0
        << false << "demand 0 over 1.51 s, 09:15 0, 0.05 kWh";
    // A restart goes on from the kept total, and a kept lower bound stays one.
    QTest::newRow("restart keeps the total")
        << nineFourteen << QList<Fed>{{0, "1000"}, {0.5, "1000"}} << 360.0 << 1.0 << 12.5 << false
        << "demand 1000 over 1.01 s, 09:00 1000, 12.55 kWh";
    QTest::newRow("restart keeps a lower bound")
        << nineFourteen << QList<Fed>{{0, "1000"}, {0.5, "1000"}} << 360.0 << 1.0 << 12.5 << true
        << "demand 1000 over 1.01 s, 09:00 1000, 12.55 kWh at least";
    // Readings older than 15 minutes leave the window; the interval is the clock's own.
    QTest::newRow("within the window")
        << QStringLiteral("2026-12-14T09:00:00+01:00") << QList<Fed>{{0, "100"}, {600, "10"}} << 0.0
        << 1.0 << -1.0 << false << "demand 55 over 1.02 s, 09:00 55";
    QTest::newRow("out of the window") << QStringLiteral("2026-12-14T09:00:00+01:00")
                                       << QList<Fed>{{0, "100"}, {600, "10"}, {900, "10"}} << 0.0
                                       << 1.0 << -1.0 << false << "demand 10 over 1.02 s, 09:15 10";
    QTest::newRow("a whole window") << QStringLiteral("2026-12-14T09:00:00+01:00") <<
        [] {
            QList<Fed> readings;
            for (int i = 0; i <= 1800; ++i)
                readings.push_back({i * 0.5, i < 900 ? QStringLiteral("4") : QStringLiteral("8")});
            return readings;
        }() << 0.0 << 1.0 << -1.0 << false
                                    << "demand 6.00222 over 900 s, 09:15 8";
}

void LiveEnergyTest::figures() {
    QFETCH(QString, firstStamp);
    QFETCH(QList<Fed>, readings);
    QFETCH(double, voltage);
    QFETCH(double, pf);
    QFETCH(double, keptKwh);
    QFETCH(bool, keptLowerBound);
    QFETCH(QString, figures);

    const QDateTime first = QDateTime::fromString(firstStamp, Qt::ISODateWithMs);
    QVERIFY(first.isValid());
    const int offsetMinutes = first.offsetFromUtc() / 60;
    RollingDemand rolling(voltage > 0 ? std::optional<EnergyRates>(EnergyRates{voltage, pf})
                                      : std::nullopt);
    if (keptKwh >= 0) rolling.continueFrom({keptKwh, keptLowerBound});
    // The steady clock starts anywhere: only its steps count.
    const qint64 steadyStart = 123456;
    for (const Fed& fed : readings) {
        const qint64 ms = std::llround(fed.seconds * 1000);
        const bool overload = fed.shown == QLatin1String("OL");
        const double amperes =
            overload || fed.shown == QLatin1String("----") ? kNoFigure : fed.shown.toDouble();
        rolling.add(steadyStart + ms, first.toMSecsSinceEpoch() + ms, offsetMinutes, amperes,
                    overload);
    }
    QCOMPARE(figuresText(rolling.figures(), offsetMinutes), figures);
}

QTEST_GUILESS_MAIN(LiveEnergyTest)
#include "test_live_energy.moc"
