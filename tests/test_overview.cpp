// The overview: every meter's place side by side. Three simulated meters on real pseudo-terminals
// feed it through their sessions as the window does; what each place paints is read back from an
// image and compared with the big readout painting the same reading. Layouts from one to ten
// meters, the readout's special values, a rename and an alarm's outline are checked on the panel
// alone.
//
// With CLAMPMETER_OVERVIEW_SHOTS set to a directory, the tests also leave images of the panel
// there (overview-3.png, overview-3-unplugged.png, layout-N.png) to look at.

#include "meter_simulator.h"
#include "overview_text.h"
#include "present/readout_plan.h"
#include "present/segments.h"
#include "protocol/clamp_meter_model.h"
#include "session/meter_fleet.h"
#include "session/reading_sink.h"
#include "ui/color_values.h"
#include "ui/language.h"
#include "ui/overview_panel.h"
#include "ui/readout_widget.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

constexpr int kMeters = 3;
// Pixels of the alarm's red inside rect of image.
int redPixels(const QImage& image, const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 180 && c.green() < 40 && c.blue() < 40;
        }
    }
    return count;
}

void saveShot(QWidget& widget, const QString& fileName) {
    const QString dir = qEnvironmentVariable("CLAMPMETER_OVERVIEW_SHOTS");
    if (dir.isEmpty()) return;
    QVERIFY(widget.grab().save(QDir(dir).filePath(fileName)));
}

// The panel at the size of the window's view place, in the window's font.
void placeLikeTheWindow(OverviewPanel& panel) {
    panel.setFont(songFont(9, false));
    panel.twips.place(0, 0, 9375, 8295);
}

// One meter's session feeding its place, as the window's sink does.
class PlaceFeed : public ReadingSink {
  public:
    PlaceFeed(OverviewPanel& panel, int index) : panel_(panel), index_(index) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        (void)at;
        panel_.showReading(index_, reading);
        last = reading;
        ++readings;
    }
    void linkChanged(bool nowLinked, const QString& device) override {
        (void)device;
        panel_.showLinked(index_, nowLinked);
        linked = nowLinked;
    }
    std::optional<Reading> last;
    int readings = 0;
    bool linked = false;

  private:
    OverviewPanel& panel_;
    int index_;
};

}  // namespace

class OverviewTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void eachPlaceShowsItsOwnMetersReading();
    void layoutsKeepEveryPlaceWholeAndApart_data();
    void layoutsKeepEveryPlaceWholeAndApart();
    void specialReadingsAreDrawnAsTheBigReadoutDrawsThem_data();
    void specialReadingsAreDrawnAsTheBigReadoutDrawsThem();
    void aPlaceWaitsForItsFirstReadingWithDashes();
    void anAlarmOutlinesItsPlaceOnlyAndFollowsARename();
    void placesSpeakTheWindowsLanguage();

  private:
    QTemporaryDir settingsDir_;
};

void OverviewTest::initTestCase() {
    // A language switch keeps the choice: never in the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(settingsDir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
}

// Three meters, each a ramp of its own in its own unit and kind of current: every place shows its
// meter's reading as the big readout would; one meter unplugged shows dashes and 未连接 while the
// others go on changing; plugged in again, it reads again.
void OverviewTest::eachPlaceShowsItsOwnMetersReading() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::array<int, kMeters> statusBytes{0x12, 0x21, 0x52};  // A AC, mA AC, A DC
    std::vector<std::unique_ptr<MeterSimulator>> meters;
    PortMap ports = PortMap::empty();
    for (int k = 1; k <= kMeters; ++k) {
        auto meter = std::make_unique<MeterSimulator>();
        QString error;
        QVERIFY2(meter->start(dir.filePath(QStringLiteral("m%1").arg(k)), &error),
                 qPrintable(error));
        LiveScript live;
        live.shape = Waveform::Ramp;
        live.count = 100 * k;
        live.amplitude = 80;
        live.periodRequests = 8;
        live.statusByte = statusBytes[std::size_t(k - 1)];
        meter->setLiveScript(live);
        ports.setDevice(k, meter->devicePath());
        meters.push_back(std::move(meter));
    }
    MeterFleet fleet(ports, FleetMode::EachPort, MeterFleetOptions{false, {}, {}, {}});
    QCOMPARE(fleet.size(), kMeters);

    OverviewPanel panel(nullptr);
    placeLikeTheWindow(panel);
    QStringList names;
    for (int index = 0; index < kMeters; ++index) names << fleet.meter(index).name;
    panel.setMeters(names);
    panel.show();
    std::vector<std::unique_ptr<PlaceFeed>> feeds;
    for (int index = 0; index < kMeters; ++index) {
        feeds.push_back(std::make_unique<PlaceFeed>(panel, index));
        MeterSession& session = fleet.session(index);
        session.attach(feeds.back().get());
        connect(&session, &MeterSession::statisticsChanged, &panel,
                [&panel, &session, index] { panel.showStatistics(index, session.statistics()); });
        connect(&session, &MeterSession::periodEnded, &panel,
                [&panel, index] { panel.blinkLamp(index); });
    }
    QCOMPARE(panel.meterCount(), kMeters);

    // Ticks by hand; the lamp's middle is looked at after every tick.
    std::array<int, kMeters> greenSeen{};
    const auto tickUntil = [&](const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                if (done()) return true;
                fleet.tick();
                for (int index = 0; index < kMeters; ++index) {
                    QWidget* lamp =
                        panel.placeOf(index)->findChild<QWidget*>(QStringLiteral("linkLamp"));
                    const QColor middle =
                        lamp->grab().toImage().pixelColor(lamp->width() / 2, lamp->height() / 2);
                    greenSeen[std::size_t(index)] += middle == QColor(0, 255, 0);
                }
                return done();
            },
            30000);
    };
    const auto allRead = [&](const std::array<int, kMeters>& atLeast) {
        for (int index = 0; index < kMeters; ++index) {
            if (feeds[std::size_t(index)]->readings < atLeast[std::size_t(index)]) return false;
        }
        return true;
    };
    // Each place against the big readout painting its meter's last reading.
    const auto checkPlace = [&](int index) {
        const PlaceFeed& feed = *feeds[std::size_t(index)];
        QVERIFY(feed.last.has_value());
        const BigReadout reference = bigReadoutOf(*feed.last);
        const PlaceShown shown = shownIn(panel.placeOf(index));
        QCOMPARE(shown.figure, reference.figure);
        QCOMPARE(shown.figure, displayText(*feed.last));
        QCOMPARE(shown.unit, reference.unit);
        QCOMPARE(shown.acdc, reference.acdc);
        QCOMPARE(shown.link, QStringLiteral("已连接"));
        QVERIFY2(shown.statistics.startsWith(QStringLiteral("最小 ")),
                 qPrintable(shown.statistics));
    };

    fleet.start();
    QVERIFY(tickUntil([&] { return allRead({3, 3, 3}); }));
    for (int index = 0; index < kMeters; ++index) {
        checkPlace(index);
        QVERIFY2(greenSeen[std::size_t(index)] > 0, "the lamp never lit green");
    }
    // Each meter's own unit and kind of current, not one for all.
    QCOMPARE(shownIn(panel.placeOf(0)).unit, QStringLiteral("A"));
    QCOMPARE(shownIn(panel.placeOf(1)).unit, QStringLiteral("mA"));
    QCOMPARE(shownIn(panel.placeOf(2)).acdc, QStringLiteral("DC"));
    saveShot(panel, QStringLiteral("overview-3.png"));

    // Meter 2 goes: its place only says so.
    const QString statisticsBefore = shownIn(panel.placeOf(1)).statistics;
    meters[1]->unplug();
    QVERIFY(tickUntil([&] { return !feeds[1]->linked; }));
    const QString first = shownIn(panel.placeOf(0)).figure;
    const QString third = shownIn(panel.placeOf(2)).figure;
    const std::array<int, kMeters> goneAt{feeds[0]->readings, feeds[1]->readings,
                                          feeds[2]->readings};
    QVERIFY(tickUntil([&] {
        return feeds[0]->readings >= goneAt[0] + 3 && feeds[2]->readings >= goneAt[2] + 3;
    }));
    QCOMPARE(feeds[1]->readings, goneAt[1]);
    const PlaceShown gone = shownIn(panel.placeOf(1));
    QCOMPARE(gone.figure, QStringLiteral("----"));
    QCOMPARE(gone.link, QStringLiteral("未连接"));
    QCOMPARE(gone.statistics, statisticsBefore);  // kept while the meter is away
    checkPlace(0);
    checkPlace(2);
    QVERIFY(shownIn(panel.placeOf(0)).figure != first);  // a ramp: the others went on changing
    QVERIFY(shownIn(panel.placeOf(2)).figure != third);
    panel.showAlarm(2, QStringLiteral("高于 1.50 A"));
    saveShot(panel, QStringLiteral("overview-3-unplugged.png"));
    panel.showAlarm(2, QString());

    // Plugged in again: its place reads again.
    QString error;
    QVERIFY2(meters[1]->start(dir.filePath(QStringLiteral("m2")), &error), qPrintable(error));
    QVERIFY(tickUntil([&] { return feeds[1]->readings >= goneAt[1] + 2; }));
    for (int index = 0; index < kMeters; ++index) checkPlace(index);
}

void OverviewTest::layoutsKeepEveryPlaceWholeAndApart_data() {
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one meter") << QStringList{QStringLiteral("ttyUSB0")};
    QTest::newRow("three phases") << QStringList{QStringLiteral("L1"), QStringLiteral("L2"),
                                                 QStringLiteral("L3")};
    QTest::newRow("four, with N") << QStringList{QStringLiteral("L1"), QStringLiteral("L2"),
                                                 QStringLiteral("L3"), QStringLiteral("N")};
    QStringList ten;
    for (int k = 0; k < 10; ++k) ten << QStringLiteral("ttyUSB%1").arg(k);
    QTest::newRow("ten") << ten;
}

// At the window's size, with the widest texts a place shows (a linked meter in mA, statistics of
// thousandths of an ampere): every place lies inside the panel and apart from the others, its
// name and texts whole, its digits large enough to read.
void OverviewTest::layoutsKeepEveryPlaceWholeAndApart() {
    QFETCH(QStringList, names);
    OverviewPanel panel(nullptr);
    placeLikeTheWindow(panel);
    panel.setMeters(names);
    panel.show();
    ReadingStatistics statistics;
    statistics.reset(0);
    statistics.add(clampMeterModel().decodeReading(1234, 0x23), 1000);  // 1.234 mA
    statistics.add(clampMeterModel().decodeReading(1235, 0x23), 2000);
    for (int index = 0; index < names.size(); ++index) {
        const bool linked = index % 2 == 0;  // 已连接 and 未连接 both
        panel.showLinked(index, linked);
        if (linked) panel.showReading(index, clampMeterModel().decodeReading(1234, 0x23));
        panel.showStatistics(index, statistics);
    }
    QCOMPARE(panel.meterCount(), names.size());
    QVERIFY(panel.placeOf(names.size()) == nullptr);

    for (int index = 0; index < names.size(); ++index) {
        QWidget* place = panel.placeOf(index);
        const QString which = QStringLiteral("place %1").arg(index);
        QVERIFY2(place->isVisible(), qPrintable(which));
        QVERIFY2(panel.rect().contains(place->geometry()), qPrintable(which));
        for (int other = 0; other < index; ++other) {
            QVERIFY2(!place->geometry().intersects(panel.placeOf(other)->geometry()),
                     qPrintable(which + QStringLiteral(" overlaps %1").arg(other)));
        }
        const auto* box = qobject_cast<const QGroupBox*>(place);
        QVERIFY(box != nullptr);
        QCOMPARE(box->title(), names.at(index));
        QVERIFY2(QFontMetrics(box->font()).horizontalAdvance(box->title()) + 16 < place->width(),
                 qPrintable(which));
        for (const QWidget* child : place->findChildren<QWidget*>()) {
            QVERIFY2(place->rect().contains(child->geometry()),
                     qPrintable(which + QLatin1Char(' ') + child->objectName()));
        }
        for (const QLabel* label : place->findChildren<QLabel*>()) {
            const QSize needed = label->sizeHint();
            QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                     qPrintable(QStringLiteral("%1: %2 \"%3\" needs %4x%5, has %6x%7")
                                    .arg(which, label->objectName(), label->text())
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(label->width())
                                    .arg(label->height())));
        }
        const auto* readout = place->findChild<OverviewReadout*>();
        QVERIFY(readout != nullptr);
        QVERIFY2(readout->segmentRect(SegB, 0).height() >= 12,
                 qPrintable(which + QStringLiteral(": digits too small")));
        const PlaceShown shown = shownIn(place);
        QCOMPARE(shown.figure, index % 2 == 0 ? QStringLiteral("1.234") : QStringLiteral("----"));
    }
    saveShot(panel, QStringLiteral("layout-%1.png").arg(names.size()));
}

void OverviewTest::specialReadingsAreDrawnAsTheBigReadoutDrawsThem_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("acdc");
    QTest::newRow("overload 0L") << 10000 << 0x11 << QStringLiteral("0L") << QStringLiteral("A")
                                 << QStringLiteral("AC");
    QTest::newRow("beyond the digits ----")
        << 10001 << 0x11 << QStringLiteral("----") << QStringLiteral("A") << QStringLiteral("AC");
    QTest::newRow("every bar: 88.88 A AC")
        << 8888 << 0x12 << QStringLiteral("88.88") << QStringLiteral("A") << QStringLiteral("AC");
    QTest::newRow("minus, DC: -0.30 mA")
        << 30 << 0x6A << QStringLiteral("-0.30") << QStringLiteral("mA") << QStringLiteral("DC");
    QTest::newRow("minus before four digits: -1234 mA DC")
        << 1234 << 0x68 << QStringLiteral("-1234") << QStringLiteral("mA") << QStringLiteral("DC");
    QTest::newRow("0.000 A") << 0 << 0x13 << QStringLiteral("0.000") << QStringLiteral("A")
                             << QStringLiteral("AC");
}

// On the middle of three places, after another reading was shown there, so every bar that goes
// out is seen to go out.
void OverviewTest::specialReadingsAreDrawnAsTheBigReadoutDrawsThem() {
    QFETCH(int, count);
    QFETCH(int, status);
    QFETCH(QString, figure);
    QFETCH(QString, unit);
    QFETCH(QString, acdc);
    OverviewPanel panel(nullptr);
    placeLikeTheWindow(panel);
    panel.setMeters({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
    panel.show();
    for (int index = 0; index < 3; ++index) panel.showLinked(index, true);
    panel.showReading(1,
                      clampMeterModel().decodeReading(8888, 0x5A));  // -88.88 A DC: everything lit
    const Reading reading = clampMeterModel().decodeReading(count, status);
    panel.showReading(1, reading);

    const PlaceShown shown = shownIn(panel.placeOf(1));
    QCOMPARE(shown.figure, figure);
    QCOMPARE(shown.figure, bigReadoutOf(reading).figure);
    QCOMPARE(shown.unit, unit);
    QCOMPARE(shown.acdc, acdc);
    // The other places were not touched.
    QCOMPARE(shownIn(panel.placeOf(0)).figure, QStringLiteral("----"));
    QCOMPARE(shownIn(panel.placeOf(2)).figure, QStringLiteral("----"));
}

// Before any reading a place shows dashes and 未连接; linked, it keeps the dashes until the meter's
// first reading; the panel's places are made anew by setMeters.
void OverviewTest::aPlaceWaitsForItsFirstReadingWithDashes() {
    OverviewPanel panel(nullptr);
    placeLikeTheWindow(panel);
    panel.setMeters({QStringLiteral("L1"), QStringLiteral("L2")});
    panel.show();
    PlaceShown shown = shownIn(panel.placeOf(0));
    QCOMPARE(shown.figure, QStringLiteral("----"));
    QCOMPARE(shown.link, QStringLiteral("未连接"));
    QCOMPARE(shown.statistics, QStringLiteral("最小 -\n最大 -\n平均 -"));
    panel.showLinked(0, true);
    shown = shownIn(panel.placeOf(0));
    QCOMPARE(shown.figure, QStringLiteral("----"));
    QCOMPARE(shown.link, QStringLiteral("已连接"));
    panel.showReading(0, clampMeterModel().decodeReading(452, 0x12));
    QCOMPARE(shownIn(panel.placeOf(0)).figure, QStringLiteral("4.52"));

    panel.setMeters({QStringLiteral("L3")});
    QCOMPARE(panel.meterCount(), 1);
    QCOMPARE(qobject_cast<QGroupBox*>(panel.placeOf(0))->title(), QStringLiteral("L3"));
    QCOMPARE(shownIn(panel.placeOf(0)).figure, QStringLiteral("----"));
    QCOMPARE(shownIn(panel.placeOf(0)).link, QStringLiteral("未连接"));
    // Out of range is a no-op, not a crash.
    panel.showReading(5, clampMeterModel().decodeReading(452, 0x12));
    panel.showAlarm(-1, QStringLiteral("x"));
    panel.renameMeter(1, QStringLiteral("x"));
}

// An alarm outlines its own place in red and names the meter in its band; a rename while it is
// on is followed; once cleared, no red is left anywhere.
void OverviewTest::anAlarmOutlinesItsPlaceOnlyAndFollowsARename() {
    OverviewPanel panel(nullptr);
    placeLikeTheWindow(panel);
    panel.setMeters(
        {QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1"), QStringLiteral("ttyUSB2")});
    panel.show();
    for (int index = 0; index < 3; ++index) {
        panel.showLinked(index, true);
        panel.showReading(index, clampMeterModel().decodeReading(150 + index, 0x12));
    }
    const auto redIn = [&](int index) {
        return redPixels(panel.grab().toImage(), panel.placeOf(index)->geometry());
    };
    for (int index = 0; index < 3; ++index) QCOMPARE(redIn(index), 0);

    panel.showAlarm(1, QStringLiteral("高于 1.50 A"));
    const QWidget* place = panel.placeOf(1);
    const int outline = redIn(1);
    // The whole outline at least: four sides of 2 px.
    QVERIFY2(outline > 2 * (place->width() + place->height()),
             qPrintable(QString::number(outline)));
    QCOMPARE(redIn(0), 0);
    QCOMPARE(redIn(2), 0);
    QCOMPARE(place->toolTip(), QStringLiteral("ttyUSB1：高于 1.50 A"));

    panel.renameMeter(1, QStringLiteral("L2"));
    QCOMPARE(place->toolTip(), QStringLiteral("L2：高于 1.50 A"));
    QVERIFY(redIn(1) > 0);

    panel.showAlarm(1, QString());
    QCOMPARE(redIn(1), 0);
    QCOMPARE(qobject_cast<const QGroupBox*>(place)->title(), QStringLiteral("L2"));
    QCOMPARE(place->toolTip(), QString());

    // A name longer than its place is cut short where it is shown and whole in the tip.
    const QString longName = QStringLiteral("配电柜 3 号进线 L2 相电流（主开关下口）");
    panel.renameMeter(1, longName);
    const auto* box = qobject_cast<const QGroupBox*>(place);
    QVERIFY2(box->title().endsWith(QChar(0x2026)), qPrintable(box->title()));
    QVERIFY(QFontMetrics(box->font()).horizontalAdvance(box->title()) < place->width());
    QCOMPARE(place->toolTip(), longName);
}

// Switched to English and back, every place's words follow at once, and still fit.
void OverviewTest::placesSpeakTheWindowsLanguage() {
    LanguageSwitcher languages;
    languages.start(Language::Chinese);
    OverviewPanel panel(nullptr);
    placeLikeTheWindow(panel);
    panel.setMeters({QStringLiteral("L1"), QStringLiteral("L2")});
    panel.show();
    panel.showLinked(1, true);
    panel.showAlarm(1, QStringLiteral("high"));

    languages.choose(Language::English);
    QCOMPARE(panel.title(), QStringLiteral("Overview"));
    QCOMPARE(shownIn(panel.placeOf(0)).link, QStringLiteral("Not linked"));
    QCOMPARE(shownIn(panel.placeOf(1)).link, QStringLiteral("Linked"));
    QCOMPARE(shownIn(panel.placeOf(0)).statistics, QStringLiteral("min -\nmax -\nmean -"));
    QCOMPARE(panel.placeOf(1)->toolTip(), QStringLiteral("L2: high"));
    for (int index = 0; index < 2; ++index) {
        const QLabel* link = labelIn(panel.placeOf(index), "linkLabel");
        QVERIFY2(link->sizeHint().width() <= link->width(), qPrintable(link->text()));
    }

    languages.choose(Language::Chinese);
    QCOMPARE(panel.title(), QStringLiteral("总览"));
    QCOMPARE(shownIn(panel.placeOf(0)).link, QStringLiteral("未连接"));
    QCOMPARE(shownIn(panel.placeOf(0)).statistics, QStringLiteral("最小 -\n最大 -\n平均 -"));
    QCOMPARE(panel.placeOf(1)->toolTip(), QStringLiteral("L2：high"));
}

QTEST_MAIN(OverviewTest)
#include "test_overview.moc"
