// The whole program as a user meets it: the real binary in a real window (under Xvfb), on its
// demo meter, driven through its automation socket: it links, shows a moving reading, plots it,
// reads the stored records, saves them and prints them.

#include "demo_meter.h"
#include "present/record_text.h"
#include "storage/listing_file.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class ProgramDriver {
  public:
    // configHome stands in for the user's configuration folder: the kept language is read and
    // written there, never in the real one.
    bool start(const QStringList& args, const QString& configHome) {
        name_ = QStringLiteral("clampmeter-e2e-%1").arg(QCoreApplication::applicationPid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral(CLAMPMETER_BINARY),
                       args + QStringList{"--automation", name_});
        if (!process_.waitForStarted(10000)) return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            socket_.connectToServer(name_);
            if (socket_.waitForConnected(200)) return true;
            QTest::qWait(100);
        }
        return false;
    }
    ~ProgramDriver() {
        socket_.abort();
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(2000);
    }
    QJsonObject ask(const QString& command) {
        socket_.write(command.toUtf8() + '\n');
        socket_.flush();
        while (!socket_.canReadLine()) {
            if (!socket_.waitForReadyRead(5000)) return {};
        }
        return QJsonDocument::fromJson(socket_.readLine()).object();
    }
    QString text(const QString& control) { return ask("text " + control)["text"].toString(); }
    bool running() const { return process_.state() == QProcess::Running; }
    [[nodiscard]] const QString& name() const { return name_; }
    // SIGTERM, as a service manager or `kill` ends the program; true when it ended by itself.
    bool terminate() {
        socket_.abort();
        process_.terminate();
        return process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit;
    }

  private:
    QString name_;
    QProcess process_;
    QLocalSocket socket_;
};

StoredRecords demoStore() {
    StoredRecords store;
    for (const StoredRecord& r : sampleStoredRecords(40)) {
        store.values[std::size_t(r.index)] = r.count;
        store.flags[std::size_t(r.index)] = r.statusByte;
    }
    return store;
}

}  // namespace

class ProgramE2ETest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void demoMeterLinksPlotsReadsSavesAndPrints();
    void automationKeepsItsNameAndDropsRunawayLines();
    void startUpSaysWhatIsWrongWithTheSetUp();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void qtOptionsAreTaken_data();
    void qtOptionsAreTaken();
    void englishForOneRunSavesTheSameBytesAndKeepsTheChoice();
};

void ProgramE2ETest::automationKeepsItsNameAndDropsRunawayLines() {
    QTemporaryDir config;
    ProgramDriver program;
    QVERIFY2(program.start({"--port", "1=/nonexistent/clampmeter-e2e"}, config.path()),
             "no automation socket");
    const QString socketFile = QDir::temp().filePath(program.name());
    QVERIFY(QFileInfo::exists(socketFile));

    // A second program asking for the same name is refused and the first keeps it.
    QProcess second;
    second.start(QStringLiteral(CLAMPMETER_BINARY),
                 {"--port", "1=/nonexistent/clampmeter-e2e", "--automation", program.name()});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 2);
    QVERIFY(QString::fromLocal8Bit(second.readAllStandardError()).contains("in use"));
    QCOMPARE(program.text("linkLabel"), QStringLiteral("未连接"));

    // A line with no end is cut off instead of filling the program's memory.
    QLocalSocket runaway;
    runaway.connectToServer(program.name());
    QVERIFY(runaway.waitForConnected(5000));
    runaway.write(QByteArray(64 * 1024, 'x'));
    QVERIFY(runaway.waitForDisconnected(10000));
    QCOMPARE(program.text("linkLabel"), QStringLiteral("未连接"));

    QVERIFY(program.terminate());
    QVERIFY(!QFileInfo::exists(socketFile));  // SIGTERM cleans up like closing the window
}

void ProgramE2ETest::startUpSaysWhatIsWrongWithTheSetUp() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A font configuration with no fonts in it: as a system without any CJK face.
    const QString fontConfig = dir.filePath(QStringLiteral("fonts.conf"));
    QFile conf(fontConfig);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("<?xml version=\"1.0\"?><fontconfig><dir>" + dir.path().toUtf8() +
               "/none</dir><cachedir>" + dir.path().toUtf8() + "/cache</cachedir></fontconfig>");
    conf.close();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), fontConfig);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CLAMPMETER_BINARY),
                  {"--exit-after-shown", "--port", "2=" + dir.filePath("missing"), "--port",
                   "3=" + fontConfig});
    QVERIFY(program.waitForFinished(20000));
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(said.contains("no installed font shows Chinese text") &&
                 said.contains("fonts-arphic-uming"),
             qPrintable(said));
    QVERIFY2(
        said.contains(QStringLiteral("port 2 (%1): no such device").arg(dir.filePath("missing"))),
        qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("port 3 (%1): not a serial device").arg(fontConfig)),
             qPrintable(said));
    QCOMPARE(said.count(QStringLiteral("port 2 (")),
             1);  // once, however often the ports are scanned
}

void ProgramE2ETest::demoMeterLinksPlotsReadsSavesAndPrints() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ProgramDriver program;
    QVERIFY2(program.start({"--demo"}, dir.filePath("config")),
             "the program did not start or offer its automation socket");

    // It links by itself and the readout moves to the demo meter's amperes.
    QTRY_COMPARE_WITH_TIMEOUT(program.text("linkLabel"), QStringLiteral("已连接"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(program.ask("readout")["unit"].toString(), QStringLiteral("A"),
                              10000);
    const QJsonObject readout = program.ask("readout");
    QCOMPARE(readout["acdc"].toString(), QStringLiteral("AC"));
    QVERIFY2(QRegularExpression("^ [1-5]\\.\\d\\d$").match(readout["digits"].toString()).hasMatch(),
             qPrintable(readout["digits"].toString()));
    const QString echo = program.text("echoLabel");
    QVERIFY2(echo.startsWith("AA F3 05 ") && echo.endsWith("0D "), qPrintable(echo));

    // The curve view collects samples.
    QVERIFY(program.ask("click curveButton")["ok"].toBool());
    QCOMPARE(program.ask("curve")["title"].toString(),
             QStringLiteral("I = 0.00mA            Y:mA        X:0.5S"));
    QTRY_VERIFY_WITH_TIMEOUT(program.ask("curve")["title"].toString().contains("Y:(单位)A"), 10000);
    const QString firstTitle = program.ask("curve")["title"].toString();
    QTRY_VERIFY_WITH_TIMEOUT(program.ask("curve")["title"].toString() != firstTitle, 10000);
    // A sample for each reading since the view opened (two titles: two at least); the places
    // not read yet are not drawn.
    const int values = program.ask("curve")["values"].toInt();
    QVERIFY2(values >= 2 && values < 51, qPrintable(QString::number(values)));

    // The history view reads all 40 stored records.
    QVERIFY(program.ask("click historyButton")["ok"].toBool());
    QTRY_VERIFY_WITH_TIMEOUT(program.ask("enabled saveButton")["enabled"].toBool(), 15000);
    const StoredRecords store = demoStore();
    QCOMPARE(program.text("pageBox"), historyPageText(store, 1));
    QCOMPARE(program.ask("listing")["text"].toString(), *fullListingText(store));

    // Save through the dialog's answer: the listing and one more CR LF, in GBK.
    const QString savePath = dir.filePath("readings.txt");
    QVERIFY(program.ask("answer-save " + savePath)["ok"].toBool());
    QVERIFY(program.ask("click saveButton")["ok"].toBool());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(savePath), 5000);
    const QByteArray bytes = readFileBytes(savePath);
    QCOMPARE(bytes, encodeAnsi(*fullListingText(store) + "\r\n"));
    QVERIFY(bytes.startsWith(QByteArray(23, ' ') + QByteArray::fromHex("B5E7C1F7D6B5") + "\r\n"));
    QVERIFY(bytes.endsWith("\r\n\r\n"));

    // Print to a PDF through the printer dialog's answer and read its text back.
    const QString pdfPath = dir.filePath("readings.pdf");
    QVERIFY(program.ask("answer-print " + pdfPath)["ok"].toBool());
    QVERIFY(program.ask("click printButton")["ok"].toBool());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pdfPath).size() > 0, 10000);
    const QString printed = pdfText(pdfPath);
    QVERIFY2(!printed.isEmpty(), "pdftotext did not run (poppler-utils)");
    QCOMPARE(printed.trimmed().section('\n', 0, 0).trimmed(), QStringLiteral("电流值"));
    for (int slot = 1; slot <= 40; ++slot) {
        const QString label = QStringLiteral("数组:%1").arg(slot, 2, 10, QChar('0'));
        QVERIFY2(printed.contains(label), qPrintable(label));
    }
    QVERIFY(program.running());
}

void ProgramE2ETest::englishForOneRunSavesTheSameBytesAndKeepsTheChoice() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString keptFile = dir.filePath("config/clampmeter/clampmeter.conf");
    QSettings(keptFile, QSettings::IniFormat).setValue("language", "zh");
    const QString savePath = dir.filePath("readings-en.txt");
    {
        ProgramDriver program;
        QVERIFY2(program.start({"--demo", "--language", "en"}, dir.filePath("config")),
                 "the program did not start or offer its automation socket");
        QTRY_COMPARE_WITH_TIMEOUT(program.text("linkLabel"), QStringLiteral("On"), 10000);
        QCOMPARE(program.text("realtimeButton"), QStringLiteral("&Live"));
        QVERIFY(program.ask("click curveButton")["ok"].toBool());
        QTRY_VERIFY_WITH_TIMEOUT(program.ask("curve")["title"].toString().contains("Y:(unit)A"),
                                 10000);
        QVERIFY(program.ask("click historyButton")["ok"].toBool());
        QTRY_VERIFY_WITH_TIMEOUT(program.ask("enabled saveButton")["enabled"].toBool(), 15000);
        QVERIFY(program.ask("answer-save " + savePath)["ok"].toBool());
        QVERIFY(program.ask("click saveButton")["ok"].toBool());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(savePath), 5000);
    }
    // The file is the one the Chinese window writes, byte for byte.
    QCOMPARE(readFileBytes(savePath), encodeAnsi(*fullListingText(demoStore()) + "\r\n"));
    // --language held for that run only.
    QCOMPARE(QSettings(keptFile, QSettings::IniFormat).value("language").toString(),
             QStringLiteral("zh"));

    // And the kept choice is what the next plain start shows (read from that same folder).
    QSettings(keptFile, QSettings::IniFormat).setValue("language", "en");
    ProgramDriver program;
    QVERIFY2(program.start({}, dir.filePath("config")), "the program did not start");
    QCOMPARE(program.text("realtimeButton"), QStringLiteral("&Live"));
}

void ProgramE2ETest::helpAndVersionNeedNoDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");  // how standard output (status 0) or error begins
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: clampmeter";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "clampmeter ";
    // Qt's own options are set aside to answer these; Qt never gets to need the display.
    QTest::newRow("help after Qt's options")
        << QStringList{"-platform", "xcb", "-style", "fusion", "--help"} << 0
        << "Usage: clampmeter";
    QTest::newRow("version after a display")
        << QStringList{"-display", ":99", "--version"} << 0 << "clampmeter ";
    QTest::newRow("unknown option")
        << QStringList{"--frobnicate"} << 2 << "clampmeter: Unknown option 'frobnicate'.";
    QTest::newRow("unknown option among Qt's") << QStringList{"-style", "fusion", "--frobnicate"}
                                               << 2 << "clampmeter: Unknown option 'frobnicate'.";
    QTest::newRow("bad value") << QStringList{"--port", "0=/dev/ttyS0"} << 2
                               << "clampmeter: bad --port value '0=/dev/ttyS0'";
}

void ProgramE2ETest::helpAndVersionNeedNoDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));  // would abort
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CLAMPMETER_BINARY), arguments);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString said = QString::fromLocal8Bit(exitCode == 0 ? program.readAllStandardOutput()
                                                              : program.readAllStandardError());
    QVERIFY2(said.startsWith(output), qPrintable(said));
}

void ProgramE2ETest::qtOptionsAreTaken_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");  // whether the X server is there to use
    QTest::newRow("style") << QStringList{"-style", "fusion"} << true;
    QTest::newRow("style joined, two dashes") << QStringList{"--style=fusion"} << true;
    QTest::newRow("reverse") << QStringList{"-reverse"} << true;
    // With no display at all, only the platform named on the command line can show the window.
    QTest::newRow("platform, no display") << QStringList{"-platform", "offscreen"} << false;
    QTest::newRow("platform and style, no display")
        << QStringList{"-platform", "offscreen", "-style", "fusion"} << false;
}

void ProgramE2ETest::qtOptionsAreTaken() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!display) {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CLAMPMETER_BINARY),
                  arguments + QStringList{"--exit-after-shown", "--port",
                                          "1=" + dir.filePath(QStringLiteral("missing"))});
    QVERIFY(program.waitForFinished(20000));
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(said));
    QVERIFY2(program.readAllStandardOutput().startsWith("first-paint "), qPrintable(said));
}

QTEST_GUILESS_MAIN(ProgramE2ETest)
#include "test_program_e2e.moc"
