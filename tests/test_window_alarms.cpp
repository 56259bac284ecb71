// The window's alarms: the settings dialog and what it refuses, the settings kept between runs,
// the frames turning red and naming the limit in every view, minimized and in either language,
// the bell, the alarm list (acknowledge, export), the trend's limit lines and event marks, the
// events file beside a recording, and a simulated meter on a pseudo-terminal ramping through a
// limit and back.

#include "alarm_test_support.h"
#include "meter_simulator.h"
#include "mqtt_broker.h"
#include "protocol/clamp_meter_model.h"
#include "storage/alarm_events.h"
#include "storage/recording_row.h"
#include "test_support.h"
#include "ui/alarm_dialog.h"
#include "ui/alarm_list_dialog.h"
#include "ui/language.h"
#include "ui/main_menu_bar.h"
#include "ui/recording_controller.h"
#include "ui/trend_view.h"
#include "ui/window_alarms.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A live reply of the meter: count in bytes 3 and 4, status byte in byte 5 (0x12: amperes with
// two decimals, so 2500 is 25.00 A).
QByteArray liveFrame(int count, int status = 0x12) {
    QByteArray frame = QByteArray::fromHex("AAF3050000000000000D");
    frame[3] = char(count >> 8);
    frame[4] = char(count & 0xFF);
    frame[5] = char(status);
    return frame;
}

}  // namespace

class WindowAlarmsTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void dialogRefusesLimitsThatCannotWork_data();
    void dialogRefusesLimitsThatCannotWork();
    void settingsAreKeptForTheNextRun();
    void handEditedSettingsAreRefusedAtStart_data();
    void handEditedSettingsAreRefusedAtStart();
    void alarmShowsInEveryView_data();
    void alarmShowsInEveryView();
    void alarmFollowsTheLanguage();
    void newLimitsEndTheRunningAlarm();
    void silenceAndUnreachableLimitsAreListed();
    void alarmListAcknowledgesAndExports();
    void runningAlarmsPeakFollowsTheReadings_data();
    void runningAlarmsPeakFollowsTheReadings();
    void trendDrawsLimitsAndMarksEvents();
    void eventsFileThatIsNotOursIsRefused();
    void reviewPlacesMarksAmongTheirReadings_data();
    void reviewPlacesMarksAmongTheirReadings();
    void simulatedMeterRampsThroughTheLimitAndBack();
    void alarmsReachTheBroker();

  private:
    // A window driven by hand whose bell the test hears, its alarms set through the menu.
    struct Window {
        std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
        std::shared_ptr<CountingSound> sound = std::make_shared<CountingSound>();
        std::unique_ptr<MainWindow> form;
    };
    static Window makeWindow(PortMap ports = PortMap::empty());
    static void setAlarms(Window& w, const AlarmSettings& settings);

    std::unique_ptr<QTemporaryDir> dir_;
};

void WindowAlarmsTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void WindowAlarmsTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Each test keeps its settings in a folder of its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir_->filePath(QStringLiteral("config")));
}

WindowAlarmsTest::Window WindowAlarmsTest::makeWindow(PortMap ports) {
    Window w;
    MainWindowOptions options = manualOptions(std::move(ports), w.dialogs);
    options.alarmSound = w.sound;
    w.form = std::make_unique<MainWindow>(std::move(options));
    return w;
}

void WindowAlarmsTest::setAlarms(Window& w, const AlarmSettings& settings) {
    w.dialogs->alarmAnswer = settings;
    w.form->menus->alarmSettingsAction->trigger();
}

void WindowAlarmsTest::dialogRefusesLimitsThatCannotWork_data() {
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("hysteresis");
    QTest::addColumn<QString>("said");  // empty: accepted
    QTest::newRow("high only") << "20"
                               << ""
                               << ""
                               << "";
    QTest::newRow("both, low under high") << "20"
                                          << "0.5"
                                          << "0.2"
                                          << "";
    QTest::newRow("none") << ""
                          << ""
                          << ""
                          << "";
    QTest::newRow("low above high") << "5"
                                    << "6"
                                    << ""
                                    << "下限 6.0 A 高于上限 5.0 A";
    QTest::newRow("high beyond the range") << "10000"
                                           << ""
                                           << ""
                                           << "上限 10000.0 A 永远达不到";
    QTest::newRow("low beyond the range") << ""
                                          << "-10000"
                                          << ""
                                          << "下限 -10000.0 A 永远达不到";
    QTest::newRow("high not a number") << "20A"
                                       << ""
                                       << ""
                                       << "上限“20A”不是数字";
    QTest::newRow("negative hysteresis") << "20"
                                         << ""
                                         << "-1"
                                         << "回差 -1.0 A 不能为负数";
    QTest::newRow("high far beyond the range") << "1e308"
                                               << ""
                                               << ""
                                               << "上限 1e+308 A 永远达不到";
}

void WindowAlarmsTest::dialogRefusesLimitsThatCannotWork() {
    QFETCH(QString, high);
    QFETCH(QString, low);
    QFETCH(QString, hysteresis);
    QFETCH(QString, said);
    AlarmSettingsDialog dialog{AlarmSettings()};
    dialog.highEdit->setText(high);
    dialog.lowEdit->setText(low);
    dialog.hysteresisEdit->setText(hysteresis);
    dialog.accept();
    if (said.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.problemLabel->isHidden());
        const std::optional<AlarmSettings> settings = dialog.settings();
        QVERIFY(settings);
        QCOMPARE(settings->limits.high.has_value(), !high.isEmpty());
        if (!high.isEmpty()) QCOMPARE(*settings->limits.high, high.toDouble());
        QCOMPARE(settings->limits.low.has_value(), !low.isEmpty());
        // An empty hysteresis is 1 % of the limit.
        QCOMPARE(settings->limits.hysteresis.has_value(), !hysteresis.isEmpty());
        return;
    }
    QCOMPARE(dialog.result(), int(QDialog::Rejected));  // still open
    QVERIFY(!dialog.problemLabel->isHidden());
    QVERIFY2(dialog.problemLabel->text().contains(said), qPrintable(dialog.problemLabel->text()));
}

void WindowAlarmsTest::handEditedSettingsAreRefusedAtStart_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("said");
    QTest::newRow("silence of 0.5 s") << "silence_s"
                                      << "0.5"
                                      << "无读数报告时间 0.5 秒太短";
    QTest::newRow("silence of 0 s") << "silence_s"
                                    << "0"
                                    << "无读数报告时间 0 秒太短";
    QTest::newRow("negative silence") << "silence_s"
                                      << "-1"
                                      << "无读数报告时间 -1 秒太短";
    QTest::newRow("silence not a number") << "silence_s"
                                          << "nan"
                                          << "不是数字";
    QTest::newRow("hold of 1e16 s") << "hold_s"
                                    << "1e16"
                                    << "持续时间 1e+16 秒太长";
    QTest::newRow("high in letters") << "high"
                                     << "abc"
                                     << "不是数字";
}

// Settings edited by hand are held to the same check as the dialog's: refused, and said.
void WindowAlarmsTest::handEditedSettingsAreRefusedAtStart() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, said);
    {
        QSettings kept(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"));
        kept.setValue(QStringLiteral("alarms/high"), 20.0);
        kept.setValue(QStringLiteral("alarms/report_silence"), true);
        kept.setValue(QStringLiteral("alarms/") + key, value);
    }
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindowOptions options = manualOptions(PortMap::empty(), dialogs);
    options.alarmsFromKeptSettings = true;
    MainWindow form(std::move(options));
    QVERIFY(QTest::qWaitFor([&] { return !dialogs->shownErrors.isEmpty(); }, 5000));
    QVERIFY2(dialogs->shownErrors[0].message.contains(said),
             qPrintable(dialogs->shownErrors[0].message));
    QVERIFY(!form.alarms->settings().limits.any());
}

void WindowAlarmsTest::settingsAreKeptForTheNextRun() {
    AlarmSettings chosen;
    chosen.limits.high = 20;
    chosen.limits.low = 1.5;
    chosen.limits.holdS = 2;
    chosen.limits.reportSilence = true;
    chosen.limits.silenceS = 7;
    chosen.sound = false;
    {
        Window w = makeWindow();
        QCOMPARE(w.dialogs->alarmsWhenAsked.limits.any(), false);
        setAlarms(w, chosen);
        QCOMPARE(w.dialogs->alarmQuestions, 1);
        QCOMPARE(w.form->alarms->settings().limits.high, chosen.limits.high);
    }
    // Kept under "alarms", one key a setting; no hysteresis kept means 1 % of the limit.
    QSettings kept(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"));
    QCOMPARE(kept.value(QStringLiteral("alarms/high")).toDouble(), 20.0);
    QCOMPARE(kept.value(QStringLiteral("alarms/low")).toDouble(), 1.5);
    QVERIFY(!kept.contains(QStringLiteral("alarms/hysteresis")));

    // The next run starts with them in force; its dialog offers them.
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindowOptions options = manualOptions(PortMap::empty(), dialogs);
    options.alarmsFromKeptSettings = true;
    MainWindow next(std::move(options));
    next.menus->alarmSettingsAction->trigger();  // cancelled: nothing changes
    const AlarmSettings& offered = dialogs->alarmsWhenAsked;
    QCOMPARE(offered.limits.high, chosen.limits.high);
    QCOMPARE(offered.limits.low, chosen.limits.low);
    QCOMPARE(offered.limits.holdS, 2.0);
    QVERIFY(!offered.limits.hysteresis);
    QCOMPARE(offered.limits.reportSilence, true);
    QCOMPARE(offered.limits.silenceS, 7.0);
    QCOMPARE(offered.sound, false);

    // Kept limits that cannot work (the file edited by hand) are said, and none is judged.
    kept.setValue(QStringLiteral("alarms/low"), 30.0);
    kept.sync();
    auto dialogs2 = std::make_shared<ScriptedDialogs>();
    MainWindowOptions options2 = manualOptions(PortMap::empty(), dialogs2);
    options2.alarmsFromKeptSettings = true;
    MainWindow edited(std::move(options2));
    QVERIFY(QTest::qWaitFor([&] { return !dialogs2->shownErrors.isEmpty(); }, 5000));
    QVERIFY(
        dialogs2->shownErrors[0].message.contains(QStringLiteral("下限 30.0 A 高于上限 20.0 A")));
    QVERIFY(!edited.alarms->settings().limits.any());
}

void WindowAlarmsTest::alarmShowsInEveryView_data() {
    QTest::addColumn<QString>("view");
    QTest::newRow("readout") << "realtime";
    QTest::newRow("curve") << "curve";
    QTest::newRow("trend") << "trend";
    QTest::newRow("stored records") << "history";
    QTest::newRow("minimized") << "minimized";
}

void WindowAlarmsTest::alarmShowsInEveryView() {
    QFETCH(QString, view);
    Window w = makeWindow();
    MainWindow& form = *w.form;
    form.show();
    setAlarms(w, highLimit(20));
    pretendLinked(form);
    if (view == QLatin1String("curve")) form.showCurveView();
    if (view == QLatin1String("trend")) form.showTrendView();
    if (view == QLatin1String("history")) form.showHistoryView();
    if (view == QLatin1String("minimized")) form.showMinimized();

    handOver(form, liveFrame(1500));  // 15.00 A: inside
    QCOMPARE(form.status->alarmText(), QString());
    QCOMPARE(redPixels(form.status), 0);
    handOver(form, liveFrame(2500));  // 25.00 A: above
    const QString said = QStringLiteral("报警：高于上限 20.0 A");
    QCOMPARE(form.status->alarmText(), said);
    QCOMPARE(form.readout->alarmText(), said);
    QVERIFY(redPixels(form.status) > 200);
    QCOMPARE(w.sound->plays, 1);
    handOver(form, liveFrame(2600));  // still above: no second ring
    QCOMPARE(w.sound->plays, 1);

    // Back on the readout, it is red with the limit named.
    form.showNormal();
    form.showRealtimeView();
    QVERIFY(redPixels(form.readout) > 500);

    handOver(form, liveFrame(1990));  // 19.90 A: inside, but not by the hysteresis (0.2 A)
    QCOMPARE(form.status->alarmText(), said);
    handOver(form, liveFrame(1970));  // 19.70 A: back inside by the hysteresis
    QCOMPARE(form.status->alarmText(), QString());
    QCOMPARE(form.readout->alarmText(), QString());
    QCOMPARE(redPixels(form.status), 0);
    QCOMPARE(redPixels(form.readout), 0);
    QCOMPARE(w.sound->plays, 1);
}

void WindowAlarmsTest::alarmFollowsTheLanguage() {
    LanguageSwitcher languages;
    languages.start();
    Window w = makeWindow();
    MainWindow& form = *w.form;
    AlarmSettings settings;
    settings.limits.low = 0.5;
    setAlarms(w, settings);
    pretendLinked(form);
    handOver(form, liveFrame(20));  // 0.20 A: below
    QCOMPARE(form.status->alarmText(), QStringLiteral("报警：低于下限 0.5 A"));

    languages.choose(Language::English);
    QCOMPARE(form.readout->alarmText(), QStringLiteral("Alarm: below low limit 0.5 A"));
    QCOMPARE(form.status->alarmText(), QStringLiteral("Alarm: below 0.5 A"));
    QCOMPARE(form.menus->alarmMenu->title(), QStringLiteral("&Alarms"));
    // The alarm goes on judging in the other language.
    handOver(form, liveFrame(100));  // 1.00 A: back inside
    QCOMPARE(form.status->alarmText(), QString());
    handOver(form, liveFrame(10));
    QCOMPARE(form.readout->alarmText(), QStringLiteral("Alarm: below low limit 0.5 A"));
    QCOMPARE(w.sound->plays, 2);
    languages.choose(Language::Chinese);
    QCOMPARE(form.status->alarmText(), QStringLiteral("报警：低于下限 0.5 A"));
}

void WindowAlarmsTest::newLimitsEndTheRunningAlarm() {
    Window w = makeWindow();
    MainWindow& form = *w.form;
    setAlarms(w, highLimit(20));
    pretendLinked(form);
    handOver(form, liveFrame(2500));
    QVERIFY(!form.status->alarmText().isEmpty());
    // The same limits again (the dialog confirmed as it was): the alarm goes on as it is.
    setAlarms(w, highLimit(20));
    QCOMPARE(form.status->alarmText(), QStringLiteral("报警：高于上限 20.0 A"));
    QVERIFY(form.alarms->entries()[0].running);
    handOver(form, liveFrame(2600));
    QCOMPARE(form.alarms->entries().size(), std::size_t(1));
    QCOMPARE(w.sound->plays, 1);
    // Higher limits: the running alarm is closed in the list and the frames go back to normal;
    // the new limits judge from the next reading.
    setAlarms(w, highLimit(30));
    QCOMPARE(form.status->alarmText(), QString());
    QCOMPARE(form.alarms->entries().size(), std::size_t(1));
    QVERIFY(!form.alarms->entries()[0].running);
    QVERIFY(WindowAlarms::entryTexts(form.alarms->entries()[0])[5].contains(
        QStringLiteral("设置已更改")));
    handOver(form, liveFrame(2500));
    QCOMPARE(form.status->alarmText(), QString());
    handOver(form, liveFrame(3100));
    QCOMPARE(form.status->alarmText(), QStringLiteral("报警：高于上限 30.0 A"));
    QCOMPARE(w.sound->plays, 2);

    // No limits at all: no alarm, the frames as they always were.
    setAlarms(w, AlarmSettings());
    handOver(form, liveFrame(9000));
    QCOMPARE(form.status->alarmText(), QString());
    QCOMPARE(w.sound->plays, 2);

    // The bell off: the frames still say it, nothing rings.
    AlarmSettings quiet = highLimit(30);
    quiet.sound = false;
    setAlarms(w, quiet);
    handOver(form, liveFrame(9000));
    QCOMPARE(form.status->alarmText(), QStringLiteral("报警：高于上限 30.0 A"));
    QCOMPARE(w.sound->plays, 2);
}

void WindowAlarmsTest::silenceAndUnreachableLimitsAreListed() {
    Window w = makeWindow();
    MainWindow& form = *w.form;
    AlarmSettings settings;
    settings.limits.low = -2;  // an AC reading is never below it
    settings.limits.reportSilence = true;
    settings.limits.silenceS = 1;
    setAlarms(w, settings);
    pretendLinked(form);
    handOver(form, liveFrame(150));  // 1.50 A AC
    QCOMPARE(form.alarms->entries().size(), std::size_t(1));
    QCOMPARE(WindowAlarms::entryTexts(form.alarms->entries()[0])[3],
             QStringLiteral("下限 -2.0 A（交流读数达不到）"));
    QCOMPARE(form.status->alarmText(), QString());  // said in the list; nothing is on
    QCOMPARE(w.sound->plays, 0);

    // No reading for the silence limit: an alarm of its own until readings come again.
    QVERIFY(tickUntil(
        form, [&] { return !form.status->alarmText().isEmpty(); }, 10000));
    QCOMPARE(form.status->alarmText(), QStringLiteral("报警：无读数"));
    QCOMPARE(w.sound->plays, 1);
    QCOMPARE(form.alarms->entries().size(), std::size_t(2));
    QStringList shown = WindowAlarms::entryTexts(form.alarms->entries()[1]);
    QCOMPARE(shown[3], QStringLiteral("无读数"));
    QCOMPARE(shown[5], QStringLiteral("进行中"));
    handOver(form, liveFrame(150));
    QCOMPARE(form.status->alarmText(), QString());
    shown = WindowAlarms::entryTexts(form.alarms->entries()[1]);
    QVERIFY(shown[5].endsWith(QStringLiteral(" s")));
    QCOMPARE(w.sound->plays, 1);
}

// While an alarm runs, the list's peak is the furthest reading so far, not the one it started
// with; readings back towards the limit leave it where it got to.
void WindowAlarmsTest::runningAlarmsPeakFollowsTheReadings_data() {
    QTest::addColumn<bool>("high");
    QTest::addColumn<QList<int>>("counts");  // hundredths of an ampere
    QTest::addColumn<QString>("peak");
    QTest::newRow("above the high limit") << true << QList<int>{3000, 4500, 3500} << "45.0 A";
    QTest::newRow("below the low limit") << false << QList<int>{50, 20, 80} << "0.2 A";
}

void WindowAlarmsTest::runningAlarmsPeakFollowsTheReadings() {
    QFETCH(bool, high);
    QFETCH(QList<int>, counts);
    QFETCH(QString, peak);
    Window w = makeWindow();
    MainWindow& form = *w.form;
    AlarmSettings settings;
    (high ? settings.limits.high : settings.limits.low) = high ? 20.0 : 1.0;
    setAlarms(w, settings);
    pretendLinked(form);
    form.menus->alarmListAction->trigger();
    QTableWidget* table = form.alarms->listDialog()->table;

    for (const int count : counts) handOver(form, liveFrame(count));

    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("进行中"));
    QCOMPARE(table->item(0, 4)->text(), peak);
}

void WindowAlarmsTest::alarmListAcknowledgesAndExports() {
    Window w = makeWindow();
    MainWindow& form = *w.form;
    AlarmSettings settings;
    settings.limits.high = 20;
    settings.limits.low = 1;
    setAlarms(w, settings);
    pretendLinked(form);
    handOver(form, liveFrame(2500));
    handOver(form, liveFrame(2750));
    handOver(form, liveFrame(1500));  // the high alarm ends, its peak 27.5 A
    handOver(form, liveFrame(50));    // a low alarm starts and runs

    form.menus->alarmListAction->trigger();
    AlarmListDialog* list = form.alarms->listDialog();
    QVERIFY(list && list->isVisible());
    QTableWidget* table = list->table;
    QCOMPARE(table->rowCount(), 2);
    const auto cell = [table](int row, int column) { return table->item(row, column)->text(); };
    QCOMPARE(cell(0, 0), QStringLiteral("未确认"));
    QCOMPARE(cell(0, 3), QStringLiteral("上限 20.0 A"));
    QCOMPARE(cell(0, 4), QStringLiteral("27.5 A"));
    QVERIFY(cell(0, 5).endsWith(QStringLiteral(" s")));
    QCOMPARE(cell(1, 3), QStringLiteral("下限 1.0 A"));
    QCOMPARE(cell(1, 5), QStringLiteral("进行中"));
    QCOMPARE(list->summaryLabel->text(), QStringLiteral("2 次报警，2 次未确认"));

    // The list follows the alarm as it ends.
    handOver(form, liveFrame(500));
    QVERIFY(cell(1, 5).endsWith(QStringLiteral(" s")));

    table->selectRow(1);
    list->acknowledgeButton->click();
    QCOMPARE(cell(0, 0), QStringLiteral("未确认"));
    QCOMPARE(cell(1, 0), QStringLiteral("已确认"));
    list->acknowledgeAllButton->click();
    QCOMPARE(cell(0, 0), QStringLiteral("已确认"));
    QVERIFY(!list->acknowledgeAllButton->isEnabled());

    // Exported with the events file's columns, one row an event.
    const QString path = dir_->filePath(QStringLiteral("alarms.csv"));
    w.dialogs->exportFileName = path;
    list->exportButton->click();
    QVERIFY(w.dialogs->shownErrors.isEmpty());
    const QStringList lines =
        QString::fromUtf8(readFileBytes(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0] + QStringLiteral("\r\n"), alarmEventsCsvHeader());
    QStringList events;
    for (int i = 1; i < lines.size(); ++i) events << lines[i].split(QLatin1Char(','))[2];
    QCOMPARE(events, QStringList({QStringLiteral("start"), QStringLiteral("end"),
                                  QStringLiteral("start"), QStringLiteral("end")}));
    QCOMPARE(lines[2].split(QLatin1Char(','))[6], QStringLiteral("27.5"));  // the peak

    // A file that cannot be written is said, naming it.
    w.dialogs->exportFileName = dir_->filePath(QStringLiteral("no-such-folder/alarms.csv"));
    list->exportButton->click();
    QCOMPARE(w.dialogs->shownErrors.size(), 1);
    QVERIFY(w.dialogs->shownErrors[0].message.contains(QStringLiteral("no-such-folder")));
}

void WindowAlarmsTest::trendDrawsLimitsAndMarksEvents() {
    Window w = makeWindow();
    MainWindow& form = *w.form;
    form.show();
    form.showTrendView();
    AlarmSettings settings;
    settings.limits.high = 20;
    setAlarms(w, settings);
    pretendLinked(form);
    for (const int count : {1000, 1200, 2500, 2600, 1100, 1000}) handOver(form, liveFrame(count));
    const std::vector<TrendView::AlarmMark>& marks = form.trend->shownAlarmMarks();
    QCOMPARE(marks.size(), std::size_t(2));
    QVERIFY(marks[0].start && !marks[1].start);
    QVERIFY(marks[0].timeS <= marks[1].timeS);

    form.trend->replotNow();
    QCustomPlot* plot = form.trend->plot;
    const QImage image = plot->grab().toImage();
    // The limit is a red line across the plot at 20 A.
    const int limitY = int(std::lround(plot->yAxis->coordToPixel(20)));
    const QRect area = plot->axisRect()->rect();
    int redOnLimit = 0;
    for (int x = area.left(); x < area.right(); ++x) {
        for (int y = limitY - 1; y <= limitY + 1; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 70 && c.blue() < 70) {
                ++redOnLimit;
                break;
            }
        }
    }
    QVERIFY2(redOnLimit > area.width() / 3, qPrintable(QString::number(redOnLimit)));
    // The start (red) and the end (green, drawn over the start where they meet) are marks down
    // the plot where they happened; looked for under the lowest reading, where no line of
    // readings crosses them.
    const int underReadings = int(std::lround(plot->yAxis->coordToPixel(10))) + 2;
    const int rows = area.bottom() - underReadings;
    QVERIFY(rows > 10);
    const auto markPixels = [&](double timeS, bool red) {
        const int x0 = int(std::lround(plot->xAxis->coordToPixel(timeS)));
        int count = 0;
        for (int y = underReadings; y < area.bottom(); ++y) {
            for (int x = x0 - 1; x <= x0 + 1; ++x) {
                const QColor c = image.pixelColor(x, y);
                const bool isRed = c.red() > 180 && c.green() < 70 && c.blue() < 70;
                const bool isGreen = c.green() > 120 && c.red() < 70 && c.blue() < 70;
                if (isGreen || (red && isRed)) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    };
    QVERIFY(markPixels(marks[0].timeS, true) > rows / 3);
    QVERIFY(markPixels(marks[1].timeS, false) > rows / 3);
    // Nowhere else (the limit line crosses there, a few pixels).
    QVERIFY(markPixels(marks[0].timeS - plot->xAxis->range().size() / 4, true) < 5);
}

void WindowAlarmsTest::reviewPlacesMarksAmongTheirReadings_data() {
    QTest::addColumn<int>("stepS");         // the clock set by this much after row 10
    QTest::addColumn<bool>("withElapsed");  // the events file has elapsed_s (older ones do not)
    QTest::addColumn<double>("offS");       // how far the start mark lands from its reading
    QTest::newRow("the clock left alone") << 0 << true << 0.0;
    QTest::newRow("set back an hour") << -3600 << true << 0.0;
    QTest::newRow("set forward an hour") << 3600 << true << 0.0;
    // An events file written before elapsed_s: its wall time is all there is.
    QTest::newRow("set back an hour, an older events file") << -3600 << false << -3600.0;
}

// After the clock was set back, the marks of a recording under review sat an hour away from their
// readings: the readings are placed by elapsed_s, and the events now are too.
void WindowAlarmsTest::reviewPlacesMarksAmongTheirReadings() {
    QFETCH(int, stepS);
    QFETCH(bool, withElapsed);
    QFETCH(double, offS);
    const QDateTime start(QDate(2026, 12, 13), QTime(9, 15, 2, 123), Qt::UTC);
    const auto wallAt = [&](int row) {
        return start.addMSecs(510 * row + (row > 10 ? qint64(stepS) * 1000 : 0));
    };
    QByteArray recording = recordingCsvHeader().toUtf8();
    for (int row = 0; row < 30; ++row) {
        const Reading reading =
            clampMeterModel().decodeReading(row >= 14 && row < 20 ? 250 : 100, 0x11);
        recording += recordingCsvLine({wallAt(row), 510 * row, reading}).toUtf8();
    }
    QByteArray events = (withElapsed ? alarmEventsFileHeader() : alarmEventsCsvHeader()).toUtf8();
    for (const auto& [row, type] :
         {std::pair{14, AlarmEvent::Type::Started}, std::pair{20, AlarmEvent::Type::Ended}}) {
        AlarmEventRow event{wallAt(row), QStringLiteral("ttyUSB0"), {}, qint64(510 * row)};
        event.event.type = type;
        event.event.limit = 20;
        events += (withElapsed ? alarmEventFileLine(event) : alarmEventCsvLine(event)).toUtf8();
    }
    const QString path = dir_->filePath(QStringLiteral("stepped.csv"));
    QVERIFY(writeFileBytes(path, recording));
    QVERIFY(writeFileBytes(alarmEventsPathFor(path), events));

    Window w = makeWindow();
    MainWindow& form = *w.form;
    w.dialogs->reviewFileName = path;
    form.menus->openRecordingAction->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    QVERIFY(form.trend->isReviewing());
    QVERIFY(w.dialogs->shownErrors.isEmpty());
    const std::vector<TrendView::AlarmMark>& marks = form.trend->shownAlarmMarks();
    QCOMPARE(marks.size(), std::size_t(2));
    const TrendSeries& series = form.trend->shownSeries();
    QCOMPARE(series.size(), std::size_t(30));
    QVERIFY(marks[0].start && !marks[1].start);
    QVERIFY2(std::abs(marks[0].timeS - (series.time(14) + offS)) < 0.002,
             qPrintable(QString::number(marks[0].timeS - series.time(14), 'f', 3)));
    if (offS == 0) QVERIFY(std::abs(marks[1].timeS - series.time(20)) < 0.002);
}

void WindowAlarmsTest::eventsFileThatIsNotOursIsRefused() {
    Window w = makeWindow();
    MainWindow& form = *w.form;
    setAlarms(w, highLimit(20));
    const QString path = dir_->filePath(QStringLiteral("run.csv"));
    const QString eventsPath = dir_->filePath(QStringLiteral("run.events.csv"));
    QVERIFY(writeFileBytes(eventsPath, "somebody else's notes\n"));
    w.dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    // The readings are recorded all the same; the events file is left as it was.
    QVERIFY(form.recording->isRecording());
    QCOMPARE(w.dialogs->shownErrors.size(), 1);
    QVERIFY(w.dialogs->shownErrors[0].message.contains(eventsPath));
    pretendLinked(form);
    handOver(form, liveFrame(2500));
    QCOMPARE(form.alarms->entries().size(), std::size_t(1));
    QCOMPARE(readFileBytes(eventsPath), QByteArray("somebody else's notes\n"));
    form.menus->stopRecordingAction->trigger();
}

void WindowAlarmsTest::simulatedMeterRampsThroughTheLimitAndBack() {
    MeterSimulator meter;
    const QString device = dir_->filePath(QStringLiteral("meter"));
    QString error;
    QVERIFY2(meter.start(device, &error), qPrintable(error));
    // A saw: 10.00 A rising by 1.00 A a reading to 19.00 A, then down to 10.00 A again.
    LiveScript live;
    live.shape = Waveform::Ramp;
    live.count = 1000;
    live.amplitude = 1000;
    live.periodRequests = 10;
    live.statusByte = 0x12;
    meter.setLiveScript(live);

    PortMap ports;
    ports.setDevice(1, device);
    Window w = makeWindow(ports);
    MainWindow& form = *w.form;
    form.show();
    QVERIFY(tickUntil(form, [&] { return form.session().isLinked(); }));

    // Recording with a high limit of 15 A: the events go beside the recording.
    const QString path = dir_->filePath(QStringLiteral("ramp.csv"));
    w.dialogs->recordingFileName = path;
    setAlarms(w, highLimit(15));
    form.menus->startRecordingAction->trigger();
    QVERIFY(form.recording->isRecording());

    QVERIFY(tickUntil(form, [&] { return !form.status->alarmText().isEmpty(); }));
    QCOMPARE(form.status->alarmText(), QStringLiteral("报警：高于上限 15.0 A"));
    QVERIFY(redPixels(form.readout) > 500);
    QVERIFY(redPixels(form.status) > 200);
    QVERIFY(tickUntil(form, [&] { return form.status->alarmText().isEmpty(); }));
    form.menus->stopRecordingAction->trigger();
    QCOMPARE(redPixels(form.readout), 0);
    QCOMPARE(redPixels(form.status), 0);
    QCOMPARE(w.sound->plays, 1);
    QVERIFY(w.dialogs->shownErrors.isEmpty());

    // The list: one alarm, ended, its peak the top of the saw.
    QCOMPARE(form.alarms->entries().size(), std::size_t(1));
    const QStringList shown = WindowAlarms::entryTexts(form.alarms->entries()[0]);
    QCOMPARE(shown[2], device);
    QCOMPARE(shown[3], QStringLiteral("上限 15.0 A"));
    QCOMPARE(shown[4], QStringLiteral("19.0 A"));
    QVERIFY(!form.alarms->entries()[0].running);

    // The events file: one start and one end, as the reader writes them.
    const QStringList lines = QString::fromUtf8(readFileBytes(alarmEventsPathFor(path)))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0] + QStringLiteral("\r\n"), alarmEventsFileHeader());
    const QStringList start = lines[1].split(QLatin1Char(','));
    const QStringList end = lines[2].split(QLatin1Char(','));
    QCOMPARE(start[1], device);
    QCOMPARE(start[2], QStringLiteral("start"));
    QCOMPARE(start[3], QStringLiteral("high"));
    QCOMPARE(start[4], QStringLiteral("15"));
    QVERIFY(start[5].toDouble() > 15 && start[5].toDouble() <= 19);
    QCOMPARE(end[2], QStringLiteral("end"));
    QCOMPARE(end[6], QStringLiteral("19"));
    QVERIFY(end[7].toDouble() > 0);

    // Opened for review, the recording's trend marks the start and the end.
    w.dialogs->reviewFileName = path;
    form.menus->openRecordingAction->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    QVERIFY(form.trend->isReviewing());
    const std::vector<TrendView::AlarmMark>& marks = form.trend->shownAlarmMarks();
    QCOMPARE(marks.size(), std::size_t(2));
    QVERIFY(marks[0].start && !marks[1].start);
    const TrendSeries& series = form.trend->shownSeries();
    // A mark is placed by the steady clock, the rows by their wall-clock stamps: both in whole
    // milliseconds, taken a moment apart, so a mark may sit a millisecond or two off its reading.
    constexpr double kClocksApartMs = 2;
    QVERIFY(marks[0].timeS * 1000 >= double(series.timeMs(0)) - kClocksApartMs);
    QVERIFY(marks[1].timeS * 1000 <= double(series.timeMs(series.size() - 1)) + kClocksApartMs);
    QVERIFY(w.dialogs->shownErrors.isEmpty());
}

// Published as the reader publishes them: the retained state OFF from the moment limits are set,
// ON while the alarm runs, and each event as its JSON object.
void WindowAlarmsTest::alarmsReachTheBroker() {
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    const QString state = kTestTopicPrefix + QStringLiteral("/alarm");
    const QString event = kTestTopicPrefix + QStringLiteral("/event");
    Subscriber sub(broker, {state, event});
    QVERIFY(sub.waitSubscribed());
    Window w = makeWindow();
    MainWindow& form = *w.form;
    WindowDialogs::PublishAnswer publish;
    publish.settings.enabled = true;
    publish.settings.brokerUrl = broker.url();
    publish.settings.topicPrefix = kTestTopicPrefix;
    w.dialogs->publishAnswer = publish;
    form.menus->publishAction->trigger();
    setAlarms(w, highLimit(20));
    QVERIFY(sub.waitUntil([&] { return sub.payloadsOf(state) == QList<QByteArray>{"OFF"}; }));

    pretendLinked(form);
    handOver(form, liveFrame(2500));
    QVERIFY(sub.waitUntil([&] { return sub.payloadsOf(state) == QList<QByteArray>{"OFF", "ON"}; }));
    handOver(form, liveFrame(1500));
    QVERIFY(sub.waitUntil([&] {
        return sub.payloadsOf(state) == QList<QByteArray>{"OFF", "ON", "OFF"};
    }));
    QVERIFY(sub.waitUntil([&] { return sub.payloadsOf(event).size() == 2; }));
    QList<QByteArray> written;
    for (const AlarmEventRow& row : form.alarms->events()) {
        written << alarmEventJsonLine(row).toUtf8().chopped(1);
    }
    QCOMPARE(sub.payloadsOf(event), written);
}

QTEST_MAIN(WindowAlarmsTest)
#include "test_window_alarms.moc"
