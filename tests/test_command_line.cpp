// The command line (options, and the opt-in switches for benchmarks and screenshots) and the
// numbering of host serial devices.

#include "app/command_line.h"
#include "link/port_map.h"

#include <QtTest>

// Data-driven tests: QtTest runs each slot once per row that its *_data slot adds, reading the
// columns with QFETCH. One exit-code scheme holds throughout. An empty exitCode lets the program
// go on, 0 ends it after --help or --version, and 2 refuses the command line.
class CommandLineTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void parses_data();
    void parses();
    void ordersHostDevicesStably();
    void mapsOnlyNumbersOneToTen();
    void benchmarkSwitchesAreParsed_data();
    void benchmarkSwitchesAreParsed();
    void languageForThisRun_data();
    void languageForThisRun();
    void qtOptionsAreSetAside_data();
    void qtOptionsAreSetAside();
};

// Ports are numbered 1 to 10. Port 0 or 11, an empty device, no number, or --port as the last
// argument all give 2, as do an unknown option and any positional argument.
void CommandLineTest::parses_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");   // -1: the program goes on
    QTest::addColumn<QString>("ports");  // "N=DEVICE;..." as mapped
    QTest::addColumn<bool>("demo");
    QTest::newRow("nothing") << QStringList{} << -1 << "" << false;
    // Both the separate and the joined --port forms are read, and a device may hold spaces:
    // --port=10=/tmp/x y maps port 10 to /tmp/x y.
    QTest::newRow("two ports and demo")
        << QStringList{"--port", "1=/dev/ttyUSB0", "--port=10=/tmp/x y", "--demo"} << -1
        << "1=/dev/ttyUSB0;10=/tmp/x y" << true;
    QTest::newRow("version") << QStringList{"--version"} << 0 << "" << false;
    QTest::newRow("help") << QStringList{"--help"} << 0 << "" << false;
    QTest::newRow("port 0") << QStringList{"--port", "0=/dev/ttyS0"} << 2 << "" << false;
    QTest::newRow("port 11") << QStringList{"--port", "11=/dev/ttyS0"} << 2 << "" << false;
    QTest::newRow("no device") << QStringList{"--port", "3="} << 2 << "" << false;
    QTest::newRow("no number") << QStringList{"--port", "/dev/ttyS0"} << 2 << "" << false;
    QTest::newRow("missing value") << QStringList{"--port"} << 2 << "" << false;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "" << false;
    QTest::newRow("stray argument") << QStringList{"COM3"} << 2 << "" << false;
    // The model name must match in full: clamp is accepted, while clampx, which begins with it, is
    // refused.
    QTest::newRow("the clamp meter's model")
        << QStringList{"--model", "clamp"} << -1 << "" << false;
    QTest::newRow("an unknown model") << QStringList{"--model", "clampx"} << 2 << "" << false;
}

// The program name goes in front of each row's arguments because parseCommandLine takes the first
// element as that name, and refusals must start their message with it. Ports, demo and model are
// checked only when the program goes on.
void CommandLineTest::parses() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, ports);
    QFETCH(bool, demo);
    const CommandLine cl = parseCommandLine(QStringList{"clampmeter"} + args);
    QCOMPARE(cl.exitCode.value_or(-1), exitCode);
    if (exitCode == 2) QVERIFY2(cl.message.startsWith("clampmeter: "), qPrintable(cl.message));
    if (exitCode == -1) {
        QStringList mapped;
        // Each override is a pair of port number and device. Joining them as N=DEVICE with ';'
        // gives the form of the ports column.
        for (const auto& [n, device] : cl.portOverrides)
            mapped << QStringLiteral("%1=%2").arg(n).arg(device);
        QCOMPARE(mapped.join(';'), ports);
        QCOMPARE(cl.demo, demo);
        // The model is compared as a pointer. With --model the parser must hand back the very
        // entry findMeterModel returns for clamp, and without it the field stays null.
        QCOMPARE(cl.model, args.contains("--model") ? findMeterModel("clamp") : nullptr);
    }
}

// orderDevices puts ttyUSB first, then ttyACM, then ttyS, and within each kind sorts by number as
// a number, so ttyS10 follows ttyS2 where text order would put it after ttyS1. The reversed list
// must give the same result, so the numbering never depends on the order devices were found.
void CommandLineTest::ordersHostDevicesStably() {
    const QStringList found = {"/dev/ttyS1", "/dev/ttyACM0", "/dev/ttyS10", "/dev/ttyUSB1",
                               "/dev/ttyS2", "/dev/ttyUSB0", "/dev/ttyS0"};
    const QStringList expected = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0",
                                  "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS10"};
    QCOMPARE(PortMap::orderDevices(found), expected);
    QStringList reversed = found;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(PortMap::orderDevices(reversed), expected);
}

// setDevice ignores numbers outside 1 to 10. deviceFor then gives an empty string for 0 and 11,
// while 10, the upper end, keeps its device.
void CommandLineTest::mapsOnlyNumbersOneToTen() {
    PortMap map;
    map.setDevice(0, "/dev/zero-port");
    map.setDevice(11, "/dev/eleven");
    map.setDevice(10, "/dev/ten");
    QCOMPARE(map.deviceFor(0), QString());
    QCOMPARE(map.deviceFor(11), QString());
    QCOMPARE(map.deviceFor(10), QStringLiteral("/dev/ten"));
}

// --open-view takes exactly curve, history or realtime, separate or joined. The match is
// case-sensitive, so Curve is refused, as is the option without a value. --exit-after-shown takes
// no value and --trace-loop-lag takes a path.
void CommandLineTest::benchmarkSwitchesAreParsed_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");  // -1: the program runs
    QTest::addColumn<QString>("openView");
    QTest::addColumn<bool>("exitAfterShown");
    QTest::addColumn<QString>("loopLagTrace");
    QTest::newRow("none") << QStringList{} << -1 << QString() << false << QString();
    QTest::newRow("curve view") << QStringList{"--open-view", "curve"} << -1 << "curve" << false
                                << QString();
    QTest::newRow("history view") << QStringList{"--open-view=history"} << -1 << "history" << false
                                  << QString();
    QTest::newRow("real-time view")
        << QStringList{"--open-view", "realtime"} << -1 << "realtime" << false << QString();
    QTest::newRow("unknown view") << QStringList{"--open-view", "Curve"} << 2 << QString() << false
                                  << QString();
    QTest::newRow("view missing") << QStringList{"--open-view"} << 2 << QString() << false
                                  << QString();
    QTest::newRow("exit after shown")
        << QStringList{"--exit-after-shown"} << -1 << QString() << true << QString();
    QTest::newRow("loop lag trace")
        << QStringList{"--trace-loop-lag", "/tmp/lag"} << -1 << QString() << false << "/tmp/lag";
    QTest::newRow("all together") << QStringList{"--exit-after-shown", "--open-view", "curve",
                                                 "--port", "1=/dev/pts/3"}
                                  << -1 << "curve" << true << QString();
}

// When unset, openView and loopLagTrace are empty and exitAfterShown is false.
void CommandLineTest::benchmarkSwitchesAreParsed() {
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

// --language accepts only the lowercase codes zh and en, and may stand among other options. A
// locale name, upper case, another language or a missing value gives 2.
void CommandLineTest::languageForThisRun_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");      // -1: the program runs
    QTest::addColumn<QString>("language");  // "" = not given: the kept choice applies
    QTest::newRow("not given") << QStringList{} << -1 << "";
    QTest::newRow("Chinese") << QStringList{"--language", "zh"} << -1 << "zh";
    QTest::newRow("English") << QStringList{"--language=en"} << -1 << "en";
    QTest::newRow("with other options")
        << QStringList{"--demo", "--language", "en", "--open-view", "curve"} << -1 << "en";
    QTest::newRow("unknown language") << QStringList{"--language", "fr"} << 2 << "";
    QTest::newRow("locale name") << QStringList{"--language", "zh_CN"} << 2 << "";
    QTest::newRow("upper case") << QStringList{"--language", "EN"} << 2 << "";
    QTest::newRow("value missing") << QStringList{"--language"} << 2 << "";
}

// A refusal must start with the program name and mention --language. Otherwise languageCode turns
// the language back into its code, and an unset language compares as the empty string.
void CommandLineTest::languageForThisRun() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, language);
    const CommandLine cl = parseCommandLine(QStringList{"clampmeter"} + arguments);
    QCOMPARE(cl.exitCode.value_or(-1), exitCode);
    if (exitCode == 2) {
        QVERIFY2(cl.message.startsWith("clampmeter: ") && cl.message.contains("--language"),
                 qPrintable(cl.message));
        return;
    }
    QCOMPARE(cl.language ? languageCode(*cl.language) : QString(), language);
}

// withoutQtOptions strips the window system's options before parsing. -platform, -style and
// -display take the next argument, -reverse and -nograb stand alone, and one or two dashes both
// work. -style=fusion goes whole but -platform=offscreen stays, and so do prefixes, longer names
// and bare words.
void CommandLineTest::qtOptionsAreSetAside_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("ours");  // what the program reads before the window system
    QTest::addColumn<int>("exitCode");      // of reading it; -1: the program goes on
    QTest::newRow("platform") << QStringList{"-platform", "offscreen", "--demo"}
                              << QStringList{"--demo"} << -1;
    QTest::newRow("two dashes") << QStringList{"--platform", "offscreen", "--style", "fusion"}
                                << QStringList{} << -1;
    QTest::newRow("style joined") << QStringList{"-style=fusion", "--open-view", "curve"}
                                  << QStringList{"--open-view", "curve"} << -1;
    QTest::newRow("X11 display") << QStringList{"-display", ":0", "-reverse", "-nograb"}
                                 << QStringList{} << -1;
    // --help and --version left after stripping still end the program with 0.
    QTest::newRow("help among them")
        << QStringList{"-platform", "xcb", "--help"} << QStringList{"--help"} << 0;
    QTest::newRow("version after style")
        << QStringList{"-style", "fusion", "--version"} << QStringList{"--version"} << 0;
    // Our arguments keep their order around the stripped pair.
    QTest::newRow("ours stay in order")
        << QStringList{"--port", "1=/dev/ttyUSB0", "-platform", "offscreen", "--port", "2=/dev/x"}
        << QStringList{"--port", "1=/dev/ttyUSB0", "--port", "2=/dev/x"} << -1;
    // A trailing -platform with no value to take is still removed.
    QTest::newRow("platform with no value")
        << QStringList{"--demo", "-platform"} << QStringList{"--demo"} << -1;
    // Near misses stay ours, and are refused as ours.
    QTest::newRow("platform joined")
        << QStringList{"-platform=offscreen"} << QStringList{"-platform=offscreen"} << 2;
    QTest::newRow("prefix of a Qt option")
        << QStringList{"-sty", "fusion"} << QStringList{"-sty", "fusion"} << 2;
    QTest::newRow("longer than a Qt option")
        << QStringList{"--styles", "fusion"} << QStringList{"--styles", "fusion"} << 2;
    QTest::newRow("unknown among Qt's") << QStringList{"-platform", "offscreen", "--frobnicate"}
                                        << QStringList{"--frobnicate"} << 2;
    QTest::newRow("positional") << QStringList{"style", "fusion"} << QStringList{"style", "fusion"}
                                << 2;
}

// The steps run in the program's order: the leftover list is compared first, then parsed, so near
// misses left in it are refused by parseCommandLine.
void CommandLineTest::qtOptionsAreSetAside() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, ours);
    QFETCH(int, exitCode);
    const QStringList left = withoutQtOptions(QStringList{"clampmeter"} + arguments);
    QCOMPARE(left, QStringList{"clampmeter"} + ours);
    const CommandLine cl = parseCommandLine(left);
    QCOMPARE(cl.exitCode.value_or(-1), exitCode);
    if (exitCode == 2) QVERIFY2(cl.message.startsWith("clampmeter: "), qPrintable(cl.message));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, so no window system is needed.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
