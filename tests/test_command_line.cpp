// The opt-in command-line switches for benchmarks and screenshots: what they accept and refuse.

#include "app/command_line.h"

#include <QtTest>

class CommandLineTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void benchmarkSwitchesAreParsed_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");  // -1: the program runs
        QTest::addColumn<QString>("openView");
        QTest::addColumn<bool>("exitAfterShown");
        QTest::addColumn<QString>("loopLagTrace");
        QTest::newRow("none") << QStringList{} << -1 << QString() << false << QString();
        QTest::newRow("curve view")
            << QStringList{"--open-view", "curve"} << -1 << "curve" << false << QString();
        QTest::newRow("history view")
            << QStringList{"--open-view=history"} << -1 << "history" << false << QString();
        QTest::newRow("real-time view")
            << QStringList{"--open-view", "realtime"} << -1 << "realtime" << false << QString();
        QTest::newRow("unknown view")
            << QStringList{"--open-view", "Curve"} << 2 << QString() << false << QString();
        QTest::newRow("view missing")
            << QStringList{"--open-view"} << 2 << QString() << false << QString();
        QTest::newRow("exit after shown")
            << QStringList{"--exit-after-shown"} << -1 << QString() << true << QString();
        QTest::newRow("loop lag trace") << QStringList{"--trace-loop-lag", "/tmp/lag"} << -1
                                        << QString() << false << "/tmp/lag";
        QTest::newRow("all together")
            << QStringList{"--exit-after-shown", "--open-view", "curve", "--port", "1=/dev/pts/3"}
            << -1 << "curve" << true << QString();
    }
    void benchmarkSwitchesAreParsed() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, openView);
        QFETCH(bool, exitAfterShown);
        QFETCH(QString, loopLagTrace);
        const CommandLine cl = parseCommandLine(QStringList{"clampmeter"} + arguments);
        QCOMPARE(cl.exitCode.value_or(-1), exitCode);
        if (exitCode != -1) return;
        QCOMPARE(cl.openView, openView);
        QCOMPARE(cl.exitAfterShown, exitAfterShown);
        QCOMPARE(cl.loopLagTrace, loopLagTrace);
    }
};

QTEST_MAIN(CommandLineTest)
#include "test_command_line.moc"
