// Which meter the window uses, by name and port: the status frame's tip and 视图 → 仪表, and a
// meter renamed there keeping its name for the next window on the same port.

#include "overview_text.h"
#include "protocol/clamp_meter_model.h"
#include "readout_text.h"
#include "test_support.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

#include "meter_simulator.h"
#include "ui/alarm_settings.h"
#include "ui/main_menu_bar.h"
#include "ui/recording_controller.h"
#include "ui/trend_view.h"

class WindowMetersTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void renamingTheMeterInUse_data();
    void renamingTheMeterInUse();
    void anAlarmKeepsItsTipOverTheMeters();
    void threeMetersShownOneAtATime();
    void unpluggingOneLeavesTheOthersRecorded();
    void severalMetersIsKeptAndNeverSwitchedMidRecording();
    void overviewTrendAndRecordingShowEveryMeter();

  private:
    // Three simulated meters m1..m3 at 1.00, 2.00 and 3.00 A on ports 1..3.
    PortMap startThreeMeters();
    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<std::unique_ptr<MeterSimulator>> meters_;
};

namespace {

// The names the readout, the curve and the records views show beside their titles, in that order
// ("" where a view shows none).
QStringList viewNames(const MainWindow& form) {
    QStringList names;
    for (const QWidget* view :
         std::initializer_list<const QWidget*>{form.readout, form.curve, form.history}) {
        const auto* tag =
            view->findChild<QLabel*>(QStringLiteral("meterNameTag"), Qt::FindDirectChildrenOnly);
        names << (tag && !tag->isHidden() ? tag->text() : QString());
    }
    return names;
}

QStringList meterEntries(const MainWindow& form) {
    QStringList entries;
    for (const QAction* a : form.menus->meterMenu->actions()) {
        if (a->isSeparator()) continue;
        entries << a->text() + (a->isChecked() ? QStringLiteral(" ✓") : QString()) +
                       (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return entries;
}

}  // namespace

void WindowMetersTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void WindowMetersTest::init() {
    meters_.clear();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Each test keeps its settings in a folder of its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir_->filePath(QStringLiteral("config")));
}

void WindowMetersTest::renamingTheMeterInUse_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("said");  // the error shown; empty: none
    QTest::newRow("a name") << std::optional<QString>(QStringLiteral("L1")) << "L1"
                            << "";
    QTest::newRow("blanks around it are dropped")
        << std::optional<QString>(QStringLiteral("  L 2 ")) << "L 2"
        << "";
    QTest::newRow("a name with a slash") << std::optional<QString>(QStringLiteral("N/PE")) << "N/PE"
                                         << "";
    QTest::newRow("empty: the port's name")
        << std::optional<QString>(QStringLiteral(" ")) << "meter"
        << "";
    QTest::newRow("cancelled: as it was") << std::optional<QString>() << "meter"
                                          << "";
    // 64 characters of three bytes each (the longest a row of a recording always holds).
    QTest::newRow("the longest name")
        << std::optional<QString>(QString(64, QChar(0x7535))) << QString(64, QChar(0x7535)) << "";
    // 170 of them once made each row of a recording of several meters longer than review reads.
    QTest::newRow("a name too long for a recording's row")
        << std::optional<QString>(QString(170, QChar(0x7535))) << "meter"
        << "名称太长：最多 64 个字符（现有 170 个）。";
}

// One simulated meter on port 1 behind a link named "meter": called by that name until renamed;
// the new name shows on the tip and in the menu at once, and a new window on the same port
// starts with it.
void WindowMetersTest::renamingTheMeterInUse() {
    QFETCH(std::optional<QString>, answer);
    QFETCH(QString, shown);
    QFETCH(QString, said);
    MeterSimulator meter;
    QString error;
    QVERIFY2(meter.start(dir_->filePath(QStringLiteral("meter")), &error), qPrintable(error));
    PortMap ports;
    ports.setDevice(1, meter.devicePath());
    const QString device = meter.devicePath();
    {
        auto dialogs = std::make_shared<ScriptedDialogs>();
        MainWindow form(manualOptions(ports, dialogs));
        QCOMPARE(meterEntries(form),
                 (QStringList{QStringLiteral("未连接 (off)"), QStringLiteral("重命名... (off)")}));
        form.menus->renameMeterAction->trigger();
        QVERIFY(dialogs->meterNameQuestions.isEmpty());  // no meter, nothing to name
        QVERIFY(tickUntil(form, [&] { return form.session().isLinked(); }));
        QCOMPARE(form.status->toolTip(), QStringLiteral("仪表：meter (%1)").arg(device));
        // One meter: the views keep their titles alone.
        QCOMPARE(viewNames(form), QStringList(3, QString()));

        dialogs->meterNameAnswer = answer;
        form.menus->renameMeterAction->trigger();
        QCOMPARE(dialogs->meterNameQuestions, QStringList{QStringLiteral("meter")});
        QCOMPARE(dialogs->shownErrors.isEmpty(), said.isEmpty());
        if (!said.isEmpty()) QCOMPARE(dialogs->shownErrors[0].message, said);
        QCOMPARE(form.status->toolTip(), QStringLiteral("仪表：%1 (%2)").arg(shown, device));
        QCOMPARE(meterEntries(form), (QStringList{QStringLiteral("%1 (%2) ✓").arg(shown, device),
                                                  QStringLiteral("重命名...")}));
    }
    // Kept: the next window calls the meter on this port the same, and asks with that name.
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow again(manualOptions(ports, dialogs));
    QVERIFY(tickUntil(again, [&] { return again.session().isLinked(); }));
    QCOMPARE(again.status->toolTip(), QStringLiteral("仪表：%1 (%2)").arg(shown, device));
    again.menus->renameMeterAction->trigger();
    QCOMPARE(dialogs->meterNameQuestions, QStringList{shown});
}

// The status frame's tip says the alarm while one is on, also when the meter goes and comes back
// meanwhile; once the alarm ends it names the meter in use again.
void WindowMetersTest::anAlarmKeepsItsTipOverTheMeters() {
    MeterSimulator meter;
    QString error;
    const QString device = dir_->filePath(QStringLiteral("meter"));
    QVERIFY2(meter.start(device, &error), qPrintable(error));
    LiveScript live;
    live.count = 2500;  // 25.00 A
    live.statusByte = 0x12;
    meter.setLiveScript(live);
    PortMap ports;
    ports.setDevice(1, device);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(ports, dialogs));
    AlarmSettings limits;
    limits.limits.high = 20;
    dialogs->alarmAnswer = limits;
    form.menus->alarmSettingsAction->trigger();
    const QString alarm = QStringLiteral("报警：高于上限 20.0 A");
    QVERIFY(tickUntil(form, [&] { return form.status->alarmText() == alarm; }));
    QCOMPARE(form.status->toolTip(), alarm);

    meter.unplug();
    QVERIFY(tickUntil(form, [&] { return !form.status->showsLinked(); }));
    QCOMPARE(form.status->toolTip(), alarm);
    QVERIFY2(meter.start(device, &error), qPrintable(error));
    QVERIFY(tickUntil(form, [&] { return form.status->showsLinked(); }));
    QCOMPARE(form.status->toolTip(), alarm);

    dialogs->alarmAnswer = AlarmSettings{};
    form.menus->alarmSettingsAction->trigger();
    QCOMPARE(form.status->alarmText(), QString());
    QCOMPARE(form.status->toolTip(), QStringLiteral("仪表：meter (%1)").arg(device));
}

PortMap WindowMetersTest::startThreeMeters() {
    PortMap ports = PortMap::empty();
    for (int k = 1; k <= 3; ++k) {
        auto meter = std::make_unique<MeterSimulator>();
        QString error;
        if (!meter->start(dir_->filePath(QStringLiteral("m%1").arg(k)), &error)) {
            qWarning("%s", qPrintable(error));
            return ports;
        }
        LiveScript live;
        live.count = 100 * k;
        live.statusByte = 0x12;  // A, two decimals
        meter->setLiveScript(live);
        ports.setDevice(k, meter->devicePath());
        meters_.push_back(std::move(meter));
    }
    return ports;
}

namespace {

MainWindowOptions severalMetersOptions(PortMap ports, std::shared_ptr<WindowDialogs> dialogs) {
    MainWindowOptions options = manualOptions(std::move(ports), std::move(dialogs));
    options.severalMeters = true;
    return options;
}

QAction* meterEntry(const MainWindow& form, const QString& name) {
    for (QAction* a : form.menus->meterMenu->actions()) {
        if (a->text().startsWith(name + QLatin1Char(' '))) return a;
    }
    return nullptr;
}

}  // namespace

// All three link, each on its own port; the views show the first linked until another is chosen
// in 视图 → 仪表, whose entries name every linked meter; a rename shows at once.
void WindowMetersTest::threeMetersShownOneAtATime() {
    const PortMap ports = startThreeMeters();
    QCOMPARE(int(meters_.size()), 3);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(severalMetersOptions(ports, dialogs));
    QVERIFY(form.readsSeveralMeters());
    QVERIFY(form.menus->severalMetersAction->isChecked());
    QVERIFY(tickUntil(form, [&] { return form.fleet()->linkedCount() == 3; }));
    const int first = form.viewedMeter();
    QVERIFY(first >= 0);
    const QString firstReading = QStringLiteral(" %1.00").arg(first + 1);
    QVERIFY(tickUntil(form, [&] { return readoutText(form) == firstReading; }));
    QCOMPARE(form.status->toolTip(),
             QStringLiteral("仪表：m%1 (%2)").arg(first + 1).arg(ports.deviceFor(first + 1)));
    // Each per-meter view names the meter it shows, as the tip does.
    QCOMPARE(viewNames(form), QStringList(3, QStringLiteral("m%1").arg(first + 1)));
    QStringList expected;
    for (int k = 1; k <= 3; ++k) {
        expected << QStringLiteral("m%1 (%2)%3")
                        .arg(k)
                        .arg(ports.deviceFor(k), k == first + 1 ? QStringLiteral(" ✓") : QString());
    }
    expected << QStringLiteral("重命名...");
    QCOMPARE(meterEntries(form), expected);

    const int other = first == 2 ? 1 : 2;
    QAction* entry = meterEntry(form, QStringLiteral("m%1").arg(other + 1));
    QVERIFY(entry);
    entry->trigger();
    QCOMPARE(form.viewedMeter(), other);
    QVERIFY(tickUntil(
        form, [&] { return readoutText(form) == QStringLiteral(" %1.00").arg(other + 1); }));
    QVERIFY(meterEntry(form, QStringLiteral("m%1").arg(other + 1))->isChecked());
    QCOMPARE(viewNames(form), QStringList(3, QStringLiteral("m%1").arg(other + 1)));
    // Another meter going and coming back does not take the view over.
    meters_[std::size_t(first)]->unplug();
    QVERIFY(tickUntil(form, [&] { return form.fleet()->linkedCount() == 2; }));
    QString error;
    QVERIFY2(meters_[std::size_t(first)]->start(ports.deviceFor(first + 1), &error),
             qPrintable(error));
    QVERIFY(tickUntil(form, [&] { return form.fleet()->linkedCount() == 3; }));
    QCOMPARE(form.viewedMeter(), other);

    dialogs->meterNameAnswer = QStringLiteral("L%1").arg(other + 1);
    form.menus->renameMeterAction->trigger();
    QCOMPARE(form.status->toolTip(),
             QStringLiteral("仪表：L%1 (%2)").arg(other + 1).arg(ports.deviceFor(other + 1)));
    QVERIFY(meterEntry(form, QStringLiteral("L%1").arg(other + 1)));
    QCOMPARE(form.fleet()->meter(other).name, QStringLiteral("L%1").arg(other + 1));
    QCOMPARE(viewNames(form), QStringList(3, QStringLiteral("L%1").arg(other + 1)));
}

// A recording of several meters is one file with the meter's name last; one meter unplugged
// mid-recording stops its rows only, and the others' go on.
void WindowMetersTest::unpluggingOneLeavesTheOthersRecorded() {
    const PortMap ports = startThreeMeters();
    QCOMPARE(int(meters_.size()), 3);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(severalMetersOptions(ports, dialogs));
    QVERIFY(tickUntil(form, [&] { return form.fleet()->linkedCount() == 3; }));
    const QString path = dir_->filePath(QStringLiteral("three.csv"));
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    QVERIFY(form.recording->isRecording());
    QVERIFY(tickUntil(form, [&] { return form.recording->recordingRows() >= 9; }));
    meters_[0]->unplug();
    QVERIFY(tickUntil(form, [&] { return form.fleet()->linkedCount() == 2; }));
    const qint64 atUnplug = form.recording->recordingRows();
    QVERIFY(tickUntil(form, [&] { return form.recording->recordingRows() >= atUnplug + 8; }));
    form.menus->stopRecordingAction->trigger();
    QVERIFY(!form.recording->isRecording());
    QVERIFY(dialogs->shownErrors.isEmpty());

    const QStringList lines =
        QString::fromUtf8(readFileBytes(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QVERIFY(lines.first().endsWith(QLatin1String(",meter")));
    QCOMPARE(lines.size() - 1, int(form.recording->lastRecordingRows()));
    QHash<QString, QStringList> amperesByMeter;
    QStringList order;
    for (const QString& line : lines.mid(1)) {
        const QStringList fields = line.split(QLatin1Char(','));
        QCOMPARE(fields.size(), 8);
        amperesByMeter[fields.last()] << fields.at(2);
        order << fields.last();
    }
    QCOMPARE(amperesByMeter.keys().size(), 3);
    for (int k = 1; k <= 3; ++k) {
        const QStringList amperes = amperesByMeter.value(QStringLiteral("m%1").arg(k));
        QVERIFY(!amperes.isEmpty());
        for (const QString& value : amperes) QCOMPARE(value.toDouble(), double(k));
    }
    // After the unplug only m2 and m3 go on.
    const QStringList tail = order.mid(order.size() - 6);
    QVERIFY2(!tail.contains(QStringLiteral("m1")), qPrintable(tail.join(QLatin1Char(' '))));
}

// 视图 → 多表 is kept for the next window; it is refused while a recording runs, and off again
// the window reads one meter as before.
void WindowMetersTest::severalMetersIsKeptAndNeverSwitchedMidRecording() {
    const PortMap ports = startThreeMeters();
    QCOMPARE(int(meters_.size()), 3);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    {
        MainWindow form(manualOptions(ports, dialogs));
        QVERIFY(!form.readsSeveralMeters());
        QVERIFY(tickUntil(form, [&] { return form.session().isLinked(); }));
        dialogs->recordingFileName = dir_->filePath(QStringLiteral("one.csv"));
        form.menus->startRecordingAction->trigger();
        QVERIFY(form.recording->isRecording());
        form.menus->severalMetersAction->trigger();  // checks it, and is refused
        QVERIFY(!form.readsSeveralMeters());
        QVERIFY(!form.menus->severalMetersAction->isChecked());
        QCOMPARE(dialogs->shownErrors.size(), 1);
        QCOMPARE(dialogs->shownErrors.first().message,
                 QStringLiteral("正在记录。请先停止记录，再切换多表。"));
        form.menus->stopRecordingAction->trigger();
        form.menus->severalMetersAction->trigger();
        QVERIFY(form.readsSeveralMeters());
        QVERIFY(tickUntil(form, [&] { return form.fleet()->linkedCount() == 3; }));
    }
    {
        MainWindowOptions options = manualOptions(ports, dialogs);
        options.severalMeters.reset();  // as kept
        MainWindow form(std::move(options));
        QVERIFY(form.readsSeveralMeters());
        QVERIFY(tickUntil(form, [&] { return form.fleet()->linkedCount() == 3; }));
        form.menus->severalMetersAction->trigger();  // off: one meter, the first found
        QVERIFY(!form.readsSeveralMeters());
        QCOMPARE(form.viewedMeter(), 0);  // the one meter of a fleet of one
        QVERIFY(tickUntil(form, [&] { return readoutText(form) == QStringLiteral(" 1.00"); }));
        QCOMPARE(form.session().linkedDevice(), ports.deviceFor(1));
    }
    MainWindowOptions options = manualOptions(ports, dialogs);
    options.severalMeters.reset();
    MainWindow form(std::move(options));
    QVERIFY(!form.readsSeveralMeters());
}

// The overview paints each meter's reading in its own place as the big readout would, the trend
// has a line per meter with its values; one meter unplugged shows 未连接 in its place only while
// the others go on; and the recording opens back into three lines with the values it holds.
void WindowMetersTest::overviewTrendAndRecordingShowEveryMeter() {
    const PortMap ports = startThreeMeters();
    QCOMPARE(int(meters_.size()), 3);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(severalMetersOptions(ports, dialogs));
    form.show();
    const QString path = dir_->filePath(QStringLiteral("three.csv"));
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    QVERIFY(form.menus->overviewAction->isEnabled());
    form.menus->overviewAction->trigger();
    QVERIFY(form.overview->isVisible());
    QCOMPARE(form.overview->meterCount(), 3);
    const auto lineSize = [&](int line) { return form.trend->liveLineSeries(line).size(); };
    QVERIFY(
        tickUntil(form, [&] { return lineSize(0) >= 3 && lineSize(1) >= 3 && lineSize(2) >= 3; }));

    for (int index = 0; index < 3; ++index) {
        const double amperes = index + 1;
        Reading reading = clampMeterModel().decodeReading(100 * (index + 1), 0x12);
        const PlaceShown shown = shownIn(form.overview->placeOf(index));
        const BigReadout expected = bigReadoutOf(reading);
        QCOMPARE(shown.figure, expected.figure);
        QCOMPARE(shown.unit, expected.unit);
        QCOMPARE(shown.link, QStringLiteral("已连接"));
        QVERIFY2(shown.statistics.contains(QStringLiteral("%1 A").arg(amperes)),
                 qPrintable(shown.statistics));
        QCOMPARE(form.trend->liveLineSeries(index).value(0), amperes);
    }
    QCOMPARE(form.trend->shownLineNames(),
             (QStringList{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}));

    meters_[1]->unplug();
    QVERIFY(tickUntil(
        form, [&] { return shownIn(form.overview->placeOf(1)).link == QStringLiteral("未连接"); }));
    QCOMPARE(shownIn(form.overview->placeOf(1)).figure, QStringLiteral("----"));
    const std::size_t others = lineSize(0) + lineSize(2);
    const std::size_t gone = lineSize(1);
    QVERIFY(tickUntil(form, [&] { return lineSize(0) + lineSize(2) >= others + 6; }));
    QCOMPARE(lineSize(1), gone);
    QCOMPARE(shownIn(form.overview->placeOf(0)).link, QStringLiteral("已连接"));
    QCOMPARE(shownIn(form.overview->placeOf(2)).figure,
             bigReadoutOf(clampMeterModel().decodeReading(300, 0x12)).figure);
    form.menus->stopRecordingAction->trigger();

    // The file's rows per meter, and the review's lines.
    QHash<QString, int> rowsByMeter;
    const QStringList lines =
        QString::fromUtf8(readFileBytes(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(1)) ++rowsByMeter[line.section(QLatin1Char(','), -1)];
    dialogs->reviewFileName = path;
    form.menus->openRecordingAction->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    QVERIFY(form.trend->isReviewing());
    QCOMPARE(form.trend->shownLineNames(),
             (QStringList{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}));
    for (int index = 0; index < 3; ++index) {
        const TrendSeries& series = form.trend->shownLineSeries(index);
        QCOMPARE(int(series.size()), rowsByMeter.value(QStringLiteral("m%1").arg(index + 1)));
        for (std::size_t i = 0; i < series.size(); ++i)
            QCOMPARE(series.value(i), double(index + 1));
    }
}

QTEST_MAIN(WindowMetersTest)
#include "test_window_meters.moc"
