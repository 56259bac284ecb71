// Which meter the window uses, by name and port: the status frame's tip and 视图 → 仪表, and a
// meter renamed there keeping its name for the next window on the same port.

#include "test_support.h"

#include <QAction>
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

class WindowMetersTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void renamingTheMeterInUse_data();
    void renamingTheMeterInUse();
    void anAlarmKeepsItsTipOverTheMeters();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
};

namespace {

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
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Each test keeps its settings in a folder of its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir_->filePath(QStringLiteral("config")));
}

void WindowMetersTest::renamingTheMeterInUse_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a name") << std::optional<QString>(QStringLiteral("L1")) << "L1";
    QTest::newRow("blanks around it are dropped")
        << std::optional<QString>(QStringLiteral("  L 2 ")) << "L 2";
    QTest::newRow("a name with a slash") << std::optional<QString>(QStringLiteral("N/PE")) << "N/PE";
    QTest::newRow("empty: the port's name") << std::optional<QString>(QStringLiteral(" "))
                                            << "meter";
    QTest::newRow("cancelled: as it was") << std::optional<QString>() << "meter";
}

// One simulated meter on port 1 behind a link named "meter": called by that name until renamed;
// the new name shows on the tip and in the menu at once, and a new window on the same port
// starts with it.
void WindowMetersTest::renamingTheMeterInUse() {
    QFETCH(std::optional<QString>, answer);
    QFETCH(QString, shown);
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
        QVERIFY(tickUntil(form, [&] { return form.link().isLinked(); }));
        QCOMPARE(form.status->toolTip(), QStringLiteral("仪表：meter (%1)").arg(device));

        dialogs->meterNameAnswer = answer;
        form.menus->renameMeterAction->trigger();
        QCOMPARE(dialogs->meterNameQuestions, QStringList{QStringLiteral("meter")});
        QCOMPARE(form.status->toolTip(), QStringLiteral("仪表：%1 (%2)").arg(shown, device));
        QCOMPARE(meterEntries(form), (QStringList{QStringLiteral("%1 (%2) ✓").arg(shown, device),
                                                  QStringLiteral("重命名...")}));
    }
    // Kept: the next window calls the meter on this port the same, and asks with that name.
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow again(manualOptions(ports, dialogs));
    QVERIFY(tickUntil(again, [&] { return again.link().isLinked(); }));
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

QTEST_MAIN(WindowMetersTest)
#include "test_window_meters.moc"
