// The window publishing to a real mosquitto broker from its own settings: the simulated meter on
// a pseudo-terminal, the broker on a free port of 127.0.0.1 and mosquitto_sub as the listener,
// all started and ended by each test. The window's kept settings live in a folder of the test's.

#include "alarm_test_support.h"
#include "mqtt_broker.h"
#include "test_support.h"

#include "meter_simulator.h"
#include "protocol/frames.h"
#include "publish/topics.h"
#include "session/meter_fleet.h"
#include "session/meter_session.h"
#include "storage/alarm_events.h"
#include "ui/main_menu_bar.h"
#include "ui/publish_dialog.h"
#include "ui/publish_settings.h"
#include "ui/status_panel.h"
#include "ui/window_publishing.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtTest>

#include <sys/stat.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

// A fleet on the serial ports of its map, ticked by the test.
[[nodiscard]] MeterFleetOptions tickedByHand() {
    MeterFleetOptions options;
    options.runTimer = false;
    return options;
}

WindowDialogs::PublishAnswer publishTo(const QString& url, const QString& username = {},
                                       std::optional<QByteArray> password = std::nullopt) {
    WindowDialogs::PublishAnswer answer;
    answer.settings.enabled = true;
    answer.settings.brokerUrl = url;
    answer.settings.topicPrefix = kTestTopicPrefix;
    answer.settings.username = username;
    answer.newPassword = std::move(password);
    return answer;
}

[[nodiscard]] QString publishingState(const MainWindow& form) {
    return form.menus->publishStateAction->text();
}

[[nodiscard]] PublishSettings settingsFor(const Broker& broker) {
    PublishSettings settings;
    settings.enabled = true;
    settings.brokerUrl = broker.url();
    settings.topicPrefix = kTestTopicPrefix;
    return settings;
}

// A meter's topic among several: PREFIX/<meter>/<what>.
[[nodiscard]] QString meterTopic(const QString& meter, const QString& what) {
    return kTestTopicPrefix + QLatin1Char('/') + meter + QLatin1Char('/') + what;
}

[[nodiscard]] double amperesOf(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object().value(QStringLiteral("amperes")).toDouble();
}

// The window's alarm settings answered in its dialog and put in force.
void setAlarms(MainWindow& form, ScriptedDialogs& dialogs, const AlarmSettings& settings) {
    dialogs.alarmAnswer = settings;
    form.menus->alarmSettingsAction->trigger();
}

// A live reading of the meter in amperes (two decimals).
[[nodiscard]] QByteArray liveFrame(int hundredths) {
    return buildLiveReply(hundredths, 0x12);
}

}  // namespace

Q_DECLARE_METATYPE(std::optional<QByteArray>)

class WindowMqttTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void publishesTheSimulatedMetersReadings();
    void publishesTheAlarmsOfItsLimits();
    void withoutAPrefixItPublishesAsTheReaderDoes_data();
    void withoutAPrefixItPublishesAsTheReaderDoes();
    void alarmStateIsPublishedOnlyWithLimits_data();
    void alarmStateIsPublishedOnlyWithLimits();
    void keptSettingsPublishAgainAtTheNextStart();
    void publishesOverTlsTrustingItsCaFile();
    void passwordIsKeptApartAndOwnerOnly();
    void aPasswordFileThatIsALinkIsRefused_data();
    void aPasswordFileThatIsALinkIsRefused();
    void saysWhyItDoesNotPublish_data();
    void saysWhyItDoesNotPublish();
    void turnedOffItStopsAndSaysSo();
    void dialogAnswersWhatWasTyped_data();
    void dialogAnswersWhatWasTyped();
    void publishesEachOfSeveralMetersUnderItsOwnTopic();
    void aRenamedMeterMovesToItsNewTopicWithNewSettings();
    void alarmEventsGoToTheirOwnMetersTopic_data();
    void alarmEventsGoToTheirOwnMetersTopic();
    void aMetersNameIsOneTopicLevel_data();
    void aMetersNameIsOneTopicLevel();
    void publishesDemandAndEnergyWithAVoltage();

  private:
    // A meter reading 4.52 A AC on a pseudo-terminal, and a window on port 1 linked to it.
    std::unique_ptr<MeterSimulator> startMeter();
    [[nodiscard]] PortMap meterPort() const;

    // Three meters on pseudo-terminals m1, m2, m3 reading 1.00, 2.00 and 3.00 A, and a fleet of
    // them (port 4: a device that is not there), ticked by hand: every meter read, or as with
    // 多表 off the first that answers.
    bool startThreeMeters();
    std::unique_ptr<MeterFleet> threeMeterFleet(FleetMode mode = FleetMode::EachPort);
    // Ticks the fleet and another one reading meanwhile until done; false after 30 s.
    bool tickFleetUntil(MeterFleet& fleet, MeterFleet& other, const std::function<bool()>& done);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MeterSimulator> meter_;
    std::vector<std::unique_ptr<MeterSimulator>> fleetMeters_;
};

void WindowMqttTest::init() {
    fleetMeters_.clear();
    meter_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Each test keeps its settings (and the password file beside them) in a folder of its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir_->filePath(QStringLiteral("config")));
    meter_ = startMeter();
    QVERIFY(meter_);
}

std::unique_ptr<MeterSimulator> WindowMqttTest::startMeter() {
    auto meter = std::make_unique<MeterSimulator>();
    QString error;
    if (!meter->start(dir_->filePath(QStringLiteral("meter")), &error)) {
        qWarning() << "cannot start the simulated meter:" << error;
        return nullptr;
    }
    LiveScript live;
    live.shape = Waveform::Constant;
    live.count = 452;  // 4.52 A AC
    live.statusByte = 0x12;
    meter->setLiveScript(live);
    return meter;
}

PortMap WindowMqttTest::meterPort() const {
    PortMap ports;
    ports.setDevice(1, meter_->devicePath());
    for (int port = 2; port <= 10; ++port) {
        ports.setDevice(port, dir_->filePath(QStringLiteral("absent")));
    }
    return ports;
}

// 文件 → 发布到 MQTT...: the readings the window shows reach a subscriber, in order, as the
// reader publishes them, and the meter's retained status says it is online.
void WindowMqttTest::publishesTheSimulatedMetersReadings() {
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    Subscriber sub(broker, {kTestTopicPrefix + QStringLiteral("/#")});
    QVERIFY(sub.waitSubscribed());

    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(meterPort(), dialogs));
    QCOMPARE(publishingState(form), QStringLiteral("发布状态：未发布"));
    dialogs->publishAnswer = publishTo(broker.url());
    form.menus->publishAction->trigger();
    QCOMPARE(dialogs->publishQuestions, 1);
    QVERIFY(form.publishing->isPublishing());

    QVERIFY(tickUntil(form, [&] { return sub.distinctReadings().size() >= 3; }));
    for (const QByteArray& payload : sub.distinctReadings()) {
        const QJsonObject reading = QJsonDocument::fromJson(payload).object();
        QCOMPARE(reading.value(QStringLiteral("amperes")).toDouble(), 4.52);
        QCOMPARE(reading.value(QStringLiteral("acdc")).toString(), QStringLiteral("AC"));
    }
    QVERIFY(sub.payloadsOf(kTestTopicPrefix + QStringLiteral("/status")).contains("online"));
    QVERIFY(
        tickUntil(form, [&] { return publishingState(form).contains(QStringLiteral("已连接")); }));
    QCOMPARE(publishingState(form),
             QStringLiteral("发布状态：已连接 %1，主题 %2").arg(broker.url(), kTestTopicPrefix));
    QCOMPARE(form.status->publishLabel->text(), QStringLiteral("MQTT：发布中"));
    QVERIFY(dialogs->shownErrors.isEmpty());
    // A window without limits publishes nothing of alarms.
    QVERIFY(sub.payloadsOf(kTestTopicPrefix + QStringLiteral("/alarm")).isEmpty());
}

void WindowMqttTest::withoutAPrefixItPublishesAsTheReaderDoes_data() {
    QTest::addColumn<bool>("discovery");
    QTest::newRow("without Home Assistant discovery") << false;
    QTest::newRow("with Home Assistant discovery") << true;
}

// No prefix given: one meter goes under the reader's default, clampmeter/<host>/<port's name>
// (here the simulated meter's device, dir/meter), from the moment it is found; Home Assistant
// discovery is offered in the dialog as the reader's --ha-discovery.
void WindowMqttTest::withoutAPrefixItPublishesAsTheReaderDoes() {
    QFETCH(bool, discovery);
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    const QString prefix = defaultTopicPrefix(QSysInfo::machineHostName(), QStringLiteral("meter"));
    Subscriber sub(broker, {QStringLiteral("clampmeter/#"), QStringLiteral("homeassistant/#")});
    QVERIFY(sub.waitSubscribed());

    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(meterPort(), dialogs));
    PublishDialog dialog(PublishSettings{}, false);
    dialog.enabledBox->setChecked(true);
    dialog.brokerEdit->setText(broker.url());
    dialog.haDiscoveryBox->setChecked(discovery);
    dialogs->publishAnswer = dialog.answer();
    form.menus->publishAction->trigger();
    QCOMPARE(loadPublishSettings().haDiscovery, discovery);

    QVERIFY(tickUntil(form, [&] {
        return sub.payloadsOf(prefix + QStringLiteral("/reading")).size() >= 2 &&
               publishingState(form).contains(QStringLiteral("已连接"));
    }));
    QCOMPARE(publishingState(form),
             QStringLiteral("发布状态：已连接 %1，主题 %2").arg(broker.url(), prefix));
    QVERIFY(sub.payloadsOf(prefix + QStringLiteral("/status")).contains("online"));
    QVERIFY(sub.payloadsOf(defaultTopicPrefix(QSysInfo::machineHostName()) +
                           QStringLiteral("/reading"))
                .isEmpty());
    const QString config = discoveryMessages(prefix, QString()).front().topic;
    if (discovery) {
        QVERIFY(tickUntil(form, [&] { return !sub.payloadsOf(config).isEmpty(); }));
    } else {
        QVERIFY(sub.payloadsOf(config).isEmpty());
    }
}

// The alarms of the window's limits reach the broker as the reader's do: the retained state from
// the moment limits are set, ON while an alarm runs, each event as the window's list has it; the
// state goes on through new broker settings, and limits taken away leave "OFF".
void WindowMqttTest::publishesTheAlarmsOfItsLimits() {
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    const QString alarm = kTestTopicPrefix + QStringLiteral("/alarm");
    const QString event = kTestTopicPrefix + QStringLiteral("/event");
    Subscriber sub(broker, {alarm, event});
    QVERIFY(sub.waitSubscribed());
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    setAlarms(form, *dialogs, highLimit(20));
    dialogs->publishAnswer = publishTo(broker.url());
    form.menus->publishAction->trigger();
    const auto statesAre = [&](const QList<QByteArray>& expected) {
        return sub.waitUntil([&] { return sub.payloadsOf(alarm) == expected; });
    };
    QVERIFY(statesAre({"OFF"}));

    pretendLinked(form);
    handOver(form, liveFrame(2500));  // 25.00 A: above
    QVERIFY(statesAre({"OFF", "ON"}));
    // The settings answered again: a new connection, which says the alarm still runs.
    form.menus->publishAction->trigger();
    QVERIFY(statesAre({"OFF", "ON", "ON"}));
    handOver(form, liveFrame(3000));
    handOver(form, liveFrame(1500));  // back inside, the peak 30.00 A
    QVERIFY(statesAre({"OFF", "ON", "ON", "OFF"}));
    QVERIFY(sub.waitUntil([&] { return sub.payloadsOf(event).size() >= 2; }));
    QList<QByteArray> listed;
    for (const AlarmEventRow& row : form.alarms->events()) {
        listed << alarmEventJsonLine(row).toUtf8().chopped(1);
    }
    QCOMPARE(listed.size(), 2);
    QCOMPARE(sub.payloadsOf(event), listed);
    // One meter: the event names it by its device, as the window's list does.
    const QJsonObject start = QJsonDocument::fromJson(listed[0]).object();
    QCOMPARE(start.value(QStringLiteral("type")).toString(), QStringLiteral("start"));
    QCOMPARE(start.value(QStringLiteral("meter")).toString(), form.alarms->entries()[0].meter);

    handOver(form, liveFrame(2500));
    QVERIFY(statesAre({"OFF", "ON", "ON", "OFF", "ON"}));
    setAlarms(form, *dialogs, AlarmSettings());
    QVERIFY(statesAre({"OFF", "ON", "ON", "OFF", "ON", "OFF"}));
    QCOMPARE(retained(broker, alarm), QByteArray("OFF"));
}

void WindowMqttTest::alarmStateIsPublishedOnlyWithLimits_data() {
    QTest::addColumn<bool>("high");
    QTest::addColumn<bool>("low");
    QTest::addColumn<bool>("silence");
    QTest::addColumn<bool>("stated");  // the broker has the alarm state
    QTest::newRow("a high limit") << true << false << false << true;
    QTest::newRow("a low limit") << false << true << false << true;
    QTest::newRow("a silence reported, no limit") << false << false << true << false;
    QTest::newRow("a silence reported and a high limit") << true << false << true << true;
}

// The alarm state is the limits' (on while a reading is beyond one): the broker has it only while
// a high or low limit is set; a silence reported is an event, never a state.
void WindowMqttTest::alarmStateIsPublishedOnlyWithLimits() {
    QFETCH(bool, high);
    QFETCH(bool, low);
    QFETCH(bool, silence);
    QFETCH(bool, stated);
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    const QString alarm = kTestTopicPrefix + QStringLiteral("/alarm");
    const QString reading = kTestTopicPrefix + QStringLiteral("/reading");
    Subscriber sub(broker, {alarm, reading});
    QVERIFY(sub.waitSubscribed());
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    dialogs->publishAnswer = publishTo(broker.url());
    form.menus->publishAction->trigger();
    AlarmSettings settings;
    if (high) settings.limits.high = 20;
    if (low) settings.limits.low = 0.5;
    settings.limits.reportSilence = silence;
    settings.limits.silenceS = 60;
    setAlarms(form, *dialogs, settings);

    pretendLinked(form);
    handOver(form, liveFrame(1500));  // 15.00 A: inside every limit
    // The publisher sends the state ahead of the readings that follow it.
    QVERIFY(sub.waitUntil([&] { return !sub.payloadsOf(reading).isEmpty(); }));
    QCOMPARE(sub.payloadsOf(alarm), stated ? QList<QByteArray>{"OFF"} : QList<QByteArray>{});
}

// The settings are kept: the next window publishes without being asked.
void WindowMqttTest::keptSettingsPublishAgainAtTheNextStart() {
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    {
        auto dialogs = std::make_shared<ScriptedDialogs>();
        MainWindow form(manualOptions(PortMap::empty(), dialogs));
        dialogs->publishAnswer = publishTo(broker.url());
        form.menus->publishAction->trigger();
    }
    const PublishSettings kept = loadPublishSettings();
    QVERIFY(kept.enabled);
    QCOMPARE(kept.brokerUrl, broker.url());
    QCOMPARE(kept.topicPrefix, kTestTopicPrefix);

    // A window told not to (the tests' windows) leaves them alone.
    QVERIFY(!MainWindow(manualOptions(meterPort())).publishing->isPublishing());

    Subscriber sub(broker, {kTestTopicPrefix + QStringLiteral("/reading")});
    QVERIFY(sub.waitSubscribed());
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindowOptions options = manualOptions(meterPort(), dialogs);
    options.publishFromKeptSettings = true;
    MainWindow form(std::move(options));
    QVERIFY(form.publishing->isPublishing());
    QVERIFY(tickUntil(form, [&] { return !sub.distinctReadings().isEmpty(); }));
    QCOMPARE(dialogs->publishQuestions, 0);
}

// mqtts:// with the CA file given in the settings: the broker's certificate is checked against
// it (and the host name against the certificate), and the readings go out.
void WindowMqttTest::publishesOverTlsTrustingItsCaFile() {
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        QSKIP("openssl is not installed");
    }
    TestCa ca(*dir_);
    QVERIFY(ca.ok);
    QVERIFY(ca.issue(QStringLiteral("server"), QStringLiteral("DNS:localhost,IP:127.0.0.1")));
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true"),
                          QStringLiteral("certfile ") + ca.file(QStringLiteral("server.pem")),
                          QStringLiteral("keyfile ") + ca.file(QStringLiteral("server.key"))});
    QVERIFY2(broker.start(), broker.log.constData());

    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(meterPort(), dialogs));
    dialogs->publishAnswer =
        publishTo(broker.url(QStringLiteral("mqtts"), QStringLiteral("localhost")));
    dialogs->publishAnswer->settings.caFile = ca.file(QStringLiteral("ca.pem"));
    form.menus->publishAction->trigger();
    QVERIFY2(tickUntil(form,
                       [&] {
                           return publishingState(form).contains(
                               QStringLiteral("已连接 mqtts://localhost"));
                       }),
             qPrintable(publishingState(form)));
    QCOMPARE(loadPublishSettings().caFile, ca.file(QStringLiteral("ca.pem")));
}

// The password is never in the settings file: it is kept in a file of its own that only its
// owner may read, and the broker takes it.
void WindowMqttTest::passwordIsKeptApartAndOwnerOnly() {
    const QString brokerPasswords = dir_->filePath(QStringLiteral("broker.passwd"));
    QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                               {"-b", "-c", brokerPasswords, "meter", "s3cret pass"}),
             0);
    Broker broker(*dir_, {QStringLiteral("allow_anonymous false"),
                          QStringLiteral("password_file ") + brokerPasswords});
    QVERIFY2(broker.start(), broker.log.constData());

    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(meterPort(), dialogs));
    dialogs->publishAnswer =
        publishTo(broker.url(), QStringLiteral("meter"), QByteArray("s3cret pass"));
    form.menus->publishAction->trigger();
    QVERIFY(
        tickUntil(form, [&] { return publishingState(form).contains(QStringLiteral("已连接")); }));
    QVERIFY(dialogs->shownErrors.isEmpty());

    const QString passwordFile = publishPasswordPath();
    QCOMPARE(readFileBytes(passwordFile), QByteArray("s3cret pass"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(passwordFile).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    const QString settingsFile =
        QSettings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter")).fileName();
    QVERIFY(QFileInfo(passwordFile).dir() == QFileInfo(settingsFile).dir());
    const QByteArray settingsBytes = readFileBytes(settingsFile);
    QVERIFY(settingsBytes.contains("meter"));  // the user is kept there
    QVERIFY(!settingsBytes.contains("s3cret"));
    QVERIFY(!publishingState(form).contains(QStringLiteral("s3cret")));
#ifdef Q_OS_LINUX
    // While the password is in memory, no core dump or debugger of the same user may read it.
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 0);
#endif

    // Asked again, the dialog is told a password is kept; left empty, it stays.
    dialogs->publishAnswer = publishTo(broker.url(), QStringLiteral("meter"));
    form.menus->publishAction->trigger();
    QVERIFY(dialogs->passwordKeptWhenAsked);
    QCOMPARE(readFileBytes(passwordFile), QByteArray("s3cret pass"));
    QVERIFY(
        tickUntil(form, [&] { return publishingState(form).contains(QStringLiteral("已连接")); }));

    // No user any more: no password is kept either.
    dialogs->publishAnswer = publishTo(broker.url());
    dialogs->publishAnswer->newPassword = QByteArray();
    form.menus->publishAction->trigger();
    QVERIFY(!QFileInfo::exists(passwordFile));
#ifdef Q_OS_LINUX
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 1);
#endif
}

void WindowMqttTest::aPasswordFileThatIsALinkIsRefused_data() {
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("the file itself") << false << true;
    QTest::newRow("a link to another file") << true << true;
    QTest::newRow("a link to nothing") << true << false;
}

// A link in the password file's place once sent whatever it pointed to (/etc/passwd) to the
// broker as the password.
void WindowMqttTest::aPasswordFileThatIsALinkIsRefused() {
    QFETCH(bool, link);
    QFETCH(bool, targetExists);
    const QString path = publishPasswordPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString target = link ? dir_->filePath(QStringLiteral("passwd")) : path;
    if (targetExists) QVERIFY(writeFileBytes(target, "root:x:0:0"));
    if (link) QVERIFY(QFile::link(target, path));
    const KeptPassword kept = readPublishPassword();
    if (!link) {
        QCOMPARE(kept.password, QByteArray("root:x:0:0"));
        return;
    }
    QVERIFY(kept.password.isEmpty());
    QCOMPARE(kept.problem, QStringLiteral("a symbolic link, not a file"));
}

void WindowMqttTest::saysWhyItDoesNotPublish_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("username");
    QTest::addColumn<bool>("absentCaFile");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("publishing");
    // The status frame's word for it, beside its lamp.
    QTest::addColumn<QString>("word");
    // A broker that is not there: tried again, and said so.
    QTest::newRow("nobody listens")
        << QStringLiteral("mqtt://127.0.0.1:%1") << QString() << false
        << QStringLiteral("发布状态：无法连接 mqtt://127.0.0.1:%1") << true
        << QStringLiteral("MQTT：重试中");
    // Refused credentials: no retry, and said so.
    QTest::newRow("refused") << QStringLiteral("broker") << QStringLiteral("stranger") << false
                             << QStringLiteral("拒绝连接") << true << QStringLiteral("MQTT：被拒绝");
    QTest::newRow("no such CA file")
        << QStringLiteral("mqtts://127.0.0.1:%1") << QString() << true
        << QStringLiteral("发布状态：未发布（无法读取 CA 证书文件“") << false
        << QStringLiteral("MQTT：设置有误");
    QTest::newRow("not a broker URL")
        << QStringLiteral("http://127.0.0.1") << QString() << false
        << QStringLiteral("发布状态：未发布（服务器地址“http://127.0.0.1”有误") << false
        << QStringLiteral("MQTT：设置有误");
    // Kept topic prefixes edited by hand, checked as the reader checks --topic.
    for (const char* topic : {"a//b", "/lead", "tr/", "plant/#", "$SYS/x"}) {
        QTest::newRow(topic) << QStringLiteral("mqtt://127.0.0.1:%1") << QString() << false
                             << QStringLiteral("发布状态：未发布（主题前缀“%2”有误").arg(topic)
                             << false << QStringLiteral("MQTT：设置有误");
    }
}

void WindowMqttTest::saysWhyItDoesNotPublish() {
    QFETCH(QString, url);
    QFETCH(QString, username);
    QFETCH(bool, absentCaFile);
    QFETCH(QString, said);
    QFETCH(bool, publishing);
    QFETCH(QString, word);
    Broker broker(*dir_, {QStringLiteral("allow_anonymous false")});
    if (url == QLatin1String("broker")) {
        QVERIFY2(broker.start(), broker.log.constData());
        url = broker.url();
    }
    const int freePort = freeLocalPort();
    url = url.contains(QLatin1String("%1")) ? url.arg(freePort) : url;
    said = said.contains(QLatin1String("%1")) ? said.arg(freePort) : said;

    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(meterPort(), dialogs));
    dialogs->publishAnswer = publishTo(
        url, username, username.isEmpty() ? std::nullopt : std::optional<QByteArray>("guess"));
    if (absentCaFile) {
        dialogs->publishAnswer->settings.caFile = dir_->filePath(QStringLiteral("absent.pem"));
    }
    if (said.contains(QStringLiteral("主题前缀"))) {
        dialogs->publishAnswer->settings.topicPrefix = QString::fromUtf8(QTest::currentDataTag());
    }
    form.menus->publishAction->trigger();
    QCOMPARE(form.publishing->isPublishing(), publishing);
    QVERIFY2(tickUntil(form, [&] { return publishingState(form).contains(said); }),
             qPrintable(publishingState(form)));
    // The status frame says the same at a glance; its tip is the whole state.
    QCOMPARE(form.status->publishLabel->text(), word);
    QVERIFY(!form.status->publishLamp->isHidden());
    QCOMPARE(form.status->publishLamp->toolTip(),
             publishingState(form).section(QStringLiteral("发布状态："), 1));
}

// Turned off, the window stops publishing: the broker hears "offline" and nothing more.
void WindowMqttTest::turnedOffItStopsAndSaysSo() {
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    Subscriber sub(broker, {kTestTopicPrefix + QStringLiteral("/#")});
    QVERIFY(sub.waitSubscribed());
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(meterPort(), dialogs));
    dialogs->publishAnswer = publishTo(broker.url());
    form.menus->publishAction->trigger();
    QVERIFY(tickUntil(form, [&] { return !sub.distinctReadings().isEmpty(); }));

    dialogs->publishAnswer->settings.enabled = false;
    form.menus->publishAction->trigger();
    QVERIFY(!form.publishing->isPublishing());
    QCOMPARE(publishingState(form), QStringLiteral("发布状态：未发布"));
    QVERIFY(form.status->publishLamp->isHidden() && form.status->publishLabel->isHidden());
    QVERIFY(sub.waitUntil([&] {
        return sub.payloadsOf(kTestTopicPrefix + QStringLiteral("/status")).endsWith("offline");
    }));
    QVERIFY(!loadPublishSettings().enabled);
}

void WindowMqttTest::dialogAnswersWhatWasTyped_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<std::optional<QByteArray>>("newPassword");
    const std::optional<QByteArray> unchanged;
    QTest::newRow("a password typed") << true << "mqtts://broker.lan"
                                      << ""
                                      << "meter"
                                      << "pw" << true << std::optional<QByteArray>("pw");
    QTest::newRow("none typed: the kept one stays") << true << "mqtt://broker.lan:1884"
                                                    << ""
                                                    << "meter"
                                                    << "" << true << unchanged;
    QTest::newRow("no user: none kept any more") << true << "mqtt://broker.lan"
                                                 << ""
                                                 << ""
                                                 << "" << true << std::optional<QByteArray>("");
    // A URL or a topic prefix the publisher cannot use keeps the dialog open and says why; off,
    // they are not looked at.
    QTest::newRow("not a broker URL") << true << "http://broker.lan"
                                      << ""
                                      << ""
                                      << "" << false << unchanged;
    QTest::newRow("a wildcard in the topic") << true << "mqtt://broker.lan"
                                             << "plant/#"
                                             << ""
                                             << "" << false << unchanged;
    QTest::newRow("an empty topic level") << true << "mqtt://broker.lan"
                                          << "a//b"
                                          << ""
                                          << "" << false << unchanged;
    QTest::newRow("a topic of the broker's") << true << "mqtt://broker.lan"
                                             << "$SYS/x"
                                             << ""
                                             << "" << false << unchanged;
    QTest::newRow("off, any URL") << false << ""
                                  << "a//b"
                                  << ""
                                  << "" << true << std::optional<QByteArray>("");
}

void WindowMqttTest::dialogAnswersWhatWasTyped() {
    QFETCH(bool, on);
    QFETCH(QString, url);
    QFETCH(QString, topic);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QFETCH(std::optional<QByteArray>, newPassword);
    PublishDialog dialog(PublishSettings{}, true);
    dialog.enabledBox->setChecked(on);
    dialog.brokerEdit->setText(url);
    dialog.topicEdit->setText(topic);
    dialog.userEdit->setText(user);
    dialog.passwordEdit->setText(password);
    dialog.accept();
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    QCOMPARE(dialog.problemLabel->isVisibleTo(&dialog), !accepted);
    if (!accepted) return;
    const WindowDialogs::PublishAnswer answer = dialog.answer();
    QCOMPARE(answer.settings.enabled, on);
    QCOMPARE(answer.settings.brokerUrl, url);
    QCOMPARE(answer.settings.username, user);
    QCOMPARE(answer.newPassword, newPassword);
}

bool WindowMqttTest::startThreeMeters() {
    fleetMeters_.clear();
    for (int k = 1; k <= 3; ++k) {
        auto meter = std::make_unique<MeterSimulator>();
        QString error;
        if (!meter->start(dir_->filePath(QStringLiteral("m%1").arg(k)), &error)) {
            qWarning() << "cannot start a simulated meter:" << error;
            return false;
        }
        LiveScript live;
        live.shape = Waveform::Constant;
        live.count = 100 * k;  // k amperes AC
        live.statusByte = 0x12;
        meter->setLiveScript(live);
        fleetMeters_.push_back(std::move(meter));
    }
    return true;
}

std::unique_ptr<MeterFleet> WindowMqttTest::threeMeterFleet(FleetMode mode) {
    PortMap ports = PortMap::empty();
    for (int k = 1; k <= 3; ++k) ports.setDevice(k, fleetMeters_[std::size_t(k - 1)]->devicePath());
    ports.setDevice(4, dir_->filePath(QStringLiteral("absent")));
    return std::make_unique<MeterFleet>(ports, mode, tickedByHand());
}

bool WindowMqttTest::tickFleetUntil(MeterFleet& fleet, MeterFleet& other,
                                    const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
            if (done()) return true;
            fleet.tick();
            other.tick();
            return done();
        },
        30000);
}

// Several meters: each reaches its own PREFIX/<meter> with its own readings and status, from
// its own client (none takes another's connection over); one unplugged says "offline" while the
// others go on; back to one meter (a fleet of one in the fleet's place, as with 多表 off), its
// meter is published under PREFIX again.
void WindowMqttTest::publishesEachOfSeveralMetersUnderItsOwnTopic() {
    QVERIFY(startThreeMeters());
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    Subscriber sub(broker, {kTestTopicPrefix + QStringLiteral("/#")});
    QVERIFY(sub.waitSubscribed());

    // A fleet of one reads another meter (4.52 A) all along: while the several meters are
    // published it is not what the broker gets.
    PortMap own = PortMap::empty();
    own.setDevice(5, meter_->devicePath());
    MeterFleet one(own, FleetMode::FirstMeter, tickedByHand());
    std::unique_ptr<MeterFleet> fleet = threeMeterFleet();
    WindowPublishing publishing;
    publishing.useFleet(fleet.get());
    publishing.apply(settingsFor(broker));
    QVERIFY(publishing.isPublishing());
    QCOMPARE(publishing.stateText(), QStringLiteral("等待仪表连接后发布到 %1").arg(broker.url()));
    one.start();
    fleet->start();

    const QStringList names{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")};
    const auto readingsOf = [&](const QString& meter) {
        return sub.payloadsOf(meterTopic(meter, QStringLiteral("reading")));
    };
    QVERIFY(tickFleetUntil(*fleet, one, [&] {
        return std::all_of(names.begin(), names.end(),
                           [&](const QString& m) { return readingsOf(m).size() >= 3; });
    }));
    for (int k = 1; k <= 3; ++k) {
        const QString meter = names[k - 1];
        for (const QByteArray& payload : readingsOf(meter)) QCOMPARE(amperesOf(payload), double(k));
        const QList<QByteArray> status =
            sub.payloadsOf(meterTopic(meter, QStringLiteral("status")));
        QVERIFY(status.endsWith("online") && !status.contains("offline"));
    }
    QVERIFY(one.session(0).isLinked());
    QVERIFY(sub.payloadsOf(kTestTopicPrefix + QStringLiteral("/reading")).isEmpty());
    QVERIFY(sub.payloadsOf(kTestTopicPrefix + QStringLiteral("/status")).isEmpty());
    QVERIFY(tickFleetUntil(
        *fleet, one, [&] { return publishing.stateText().startsWith(QStringLiteral("已连接")); }));
    QCOMPARE(publishing.stateText(),
             QStringLiteral("已连接 %1，3 个仪表，主题 %2/…").arg(broker.url(), kTestTopicPrefix));
    QCOMPARE(publishing.publishedMeters(), 3);

    // m2 unplugged: its status goes offline, and m1 and m3 go on reading.
    fleetMeters_[1]->unplug();
    QVERIFY(tickFleetUntil(*fleet, one, [&] {
        return sub.payloadsOf(meterTopic(names[1], QStringLiteral("status"))).endsWith("offline");
    }));
    const qsizetype m1Before = readingsOf(names[0]).size();
    const qsizetype m2Before = readingsOf(names[1]).size();
    const qsizetype m3Before = readingsOf(names[2]).size();
    QVERIFY(tickFleetUntil(*fleet, one, [&] {
        return readingsOf(names[0]).size() >= m1Before + 3 &&
               readingsOf(names[2]).size() >= m3Before + 3;
    }));
    QCOMPARE(readingsOf(names[1]).size(), m2Before);
    for (const QString& meter : {names[0], names[2]}) {
        QVERIFY(!sub.payloadsOf(meterTopic(meter, QStringLiteral("status"))).contains("offline"));
    }
    // A meter is not taken for gone while it is still published.
    QCOMPARE(publishing.publishedMeters(), 3);

    // Back to one meter: the fleet's meters go offline and the fleet of one's reaches PREFIX.
    publishing.useFleet(&one);
    QVERIFY(publishing.isPublishing());
    QVERIFY(tickFleetUntil(*fleet, one, [&] { return sub.distinctReadings().size() >= 3; }));
    for (const QByteArray& payload : sub.distinctReadings()) QCOMPARE(amperesOf(payload), 4.52);
    QVERIFY(sub.payloadsOf(kTestTopicPrefix + QStringLiteral("/status")).contains("online"));
    for (const QString& meter : {names[0], names[2]}) {
        QCOMPARE(retained(broker, meterTopic(meter, QStringLiteral("status"))),
                 QByteArray("offline"));
    }
    QVERIFY(tickFleetUntil(*fleet, one, [&] {
        return publishing.stateText() ==
               QStringLiteral("已连接 %1，主题 %2").arg(broker.url(), kTestTopicPrefix);
    }));
    const qsizetype m1After = readingsOf(names[0]).size();
    QVERIFY(tickFleetUntil(*fleet, one, [&] { return sub.distinctReadings().size() >= 5; }));
    QCOMPARE(readingsOf(names[0]).size(), m1After);
}

// A meter renamed while it is published keeps its topic (its readings are not cut off midway);
// the settings applied again move it to the topic of its new name, in the same several-meter mode.
void WindowMqttTest::aRenamedMeterMovesToItsNewTopicWithNewSettings() {
    QVERIFY(startThreeMeters());
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    Subscriber sub(broker, {kTestTopicPrefix + QStringLiteral("/#")});
    QVERIFY(sub.waitSubscribed());
    MeterFleet one(PortMap::empty(), FleetMode::FirstMeter, tickedByHand());
    std::unique_ptr<MeterFleet> fleet = threeMeterFleet();
    WindowPublishing publishing;
    // Linked before publishing starts: every meter is published at once.
    fleet->start();
    QVERIFY(tickFleetUntil(*fleet, one, [&] { return fleet->linkedCount() == 3; }));
    publishing.useFleet(fleet.get());
    publishing.apply(settingsFor(broker));
    QCOMPARE(publishing.publishedMeters(), 3);
    const QString m2 = QStringLiteral("m2");
    QVERIFY(tickFleetUntil(*fleet, one, [&] {
        return sub.payloadsOf(meterTopic(m2, QStringLiteral("reading"))).size() >= 2;
    }));

    fleet->setName(fleet->meter(1).identity, QStringLiteral("L2"));
    QCOMPARE(fleet->meter(1).name, QStringLiteral("L2"));
    const qsizetype before = sub.payloadsOf(meterTopic(m2, QStringLiteral("reading"))).size();
    QVERIFY(tickFleetUntil(*fleet, one, [&] {
        return sub.payloadsOf(meterTopic(m2, QStringLiteral("reading"))).size() >= before + 2;
    }));
    QVERIFY(sub.payloadsOf(meterTopic(QStringLiteral("L2"), QStringLiteral("reading"))).isEmpty());

    publishing.apply(settingsFor(broker));
    QVERIFY(tickFleetUntil(*fleet, one, [&] {
        return sub.payloadsOf(meterTopic(QStringLiteral("L2"), QStringLiteral("reading"))).size() >=
               2;
    }));
    for (const QByteArray& payload :
         sub.payloadsOf(meterTopic(QStringLiteral("L2"), QStringLiteral("reading")))) {
        QCOMPARE(amperesOf(payload), 2.0);
    }
    QCOMPARE(retained(broker, meterTopic(m2, QStringLiteral("status"))), QByteArray("offline"));
    QCOMPARE(retained(broker, meterTopic(QStringLiteral("L2"), QStringLiteral("status"))),
             QByteArray("online"));
    QVERIFY(sub.payloadsOf(kTestTopicPrefix + QStringLiteral("/reading")).isEmpty());
}

void WindowMqttTest::alarmEventsGoToTheirOwnMetersTopic_data() {
    QTest::addColumn<bool>("several");
    QTest::newRow("one meter: under PREFIX, named by its device") << false;
    QTest::newRow("several meters: under PREFIX/<meter>, named by its name") << true;
}

// A meter's alarm event goes to its own event topic, naming the meter as the window's alarm list
// does (several meters by name, one by its device), with the alarm state it makes there; the
// other meters' states stay "OFF", and limits taken away leave "OFF".
void WindowMqttTest::alarmEventsGoToTheirOwnMetersTopic() {
    QFETCH(bool, several);
    QVERIFY(startThreeMeters());
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    Subscriber sub(broker, {kTestTopicPrefix + QStringLiteral("/alarm"),
                            kTestTopicPrefix + QStringLiteral("/event"),
                            kTestTopicPrefix + QStringLiteral("/+/alarm"),
                            kTestTopicPrefix + QStringLiteral("/+/event")});
    QVERIFY(sub.waitSubscribed());
    std::unique_ptr<MeterFleet> fleet =
        threeMeterFleet(several ? FleetMode::EachPort : FleetMode::FirstMeter);
    WindowPublishing publishing;
    publishing.useFleet(fleet.get());
    publishing.apply(settingsFor(broker));
    // Every meter judged by a limit above what it reads.
    const auto setHighLimit = [&](int index, double amperes) {
        AlarmLimits limits;
        limits.high = amperes;
        fleet->session(index).setAlarmLimits(limits);
    };
    for (int index = 0; index < fleet->size(); ++index) setHighLimit(index, 10);
    publishing.showAlarmsWatched();
    fleet->start();
    // One meter (m1, the first that answers) under PREFIX; several each under PREFIX/<meter>.
    const QStringList names =
        several ? QStringList{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}
                : QStringList{QString()};
    const auto topicOf = [](const QString& meter, const QString& what) {
        return meter.isEmpty() ? kTestTopicPrefix + QLatin1Char('/') + what
                               : meterTopic(meter, what);
    };
    const auto statesOf = [&](const QString& meter) {
        return sub.payloadsOf(topicOf(meter, QStringLiteral("alarm")));
    };
    const auto eventsOf = [&](const QString& meter) {
        return sub.payloadsOf(topicOf(meter, QStringLiteral("event")));
    };
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (std::all_of(names.begin(), names.end(), [&](const QString& m) {
                    return statesOf(m) == QList<QByteArray>{"OFF"};
                })) {
                return true;
            }
            fleet->tick();
            return false;
        },
        30000));

    // A limit under the reading of m2 of several (2 A), of the one meter (m1, 1 A).
    const int alarmed = several ? 1 : 0;
    const QString meter = names[alarmed];
    setHighLimit(alarmed, 0.5);
    publishing.showAlarmsWatched();
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (statesOf(meter) == QList<QByteArray>{"OFF", "ON"} && !eventsOf(meter).isEmpty()) {
                return true;
            }
            fleet->tick();
            return false;
        },
        30000));
    const QJsonObject start = QJsonDocument::fromJson(eventsOf(meter).front()).object();
    QCOMPARE(start.value(QStringLiteral("type")).toString(), QStringLiteral("start"));
    QCOMPARE(start.value(QStringLiteral("limit_amperes")).toDouble(), 0.5);
    QCOMPARE(start.value(QStringLiteral("meter")).toString(),
             several ? QStringLiteral("m2") : fleetMeters_[0]->devicePath());

    // Limits taken away: the state is "OFF" again.
    for (int index = 0; index < fleet->size(); ++index) fleet->session(index).setAlarmLimits({});
    publishing.showAlarmsWatched();
    QVERIFY(sub.waitUntil([&] { return statesOf(meter).endsWith("OFF"); }));
    QCOMPARE(statesOf(meter), (QList<QByteArray>{"OFF", "ON", "OFF"}));
    for (const QString& other : names) {
        if (other == meter) continue;
        QCOMPARE(statesOf(other), QList<QByteArray>{"OFF"});
        QVERIFY(eventsOf(other).isEmpty());
    }
    QCOMPARE(eventsOf(meter).size(), 1);
}

void WindowMqttTest::aMetersNameIsOneTopicLevel_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("level");
    QTest::newRow("a plain name") << "L1"
                                  << "L1";
    QTest::newRow("a name of the window's language") << "一号 表"
                                                     << "一号 表";
    QTest::newRow("a slash stays in its level") << "L1/N"
                                                << "L1_N";
    QTest::newRow("wildcards") << "L+#"
                               << "L__";
    QTest::newRow("a control character") << "L\t1"
                                         << "L_1";
    QTest::newRow("a $ within the prefix") << "$SYS"
                                           << "$SYS";
}

// Whatever a meter is called, it adds exactly one level under the prefix, and its client id is
// the window's (or the reader's) with that level.
void WindowMqttTest::aMetersNameIsOneTopicLevel() {
    QFETCH(QString, name);
    QFETCH(QString, level);
    const QString prefix = meterTopicPrefix(kTestTopicPrefix, name);
    QCOMPARE(prefix, kTestTopicPrefix + QLatin1Char('/') + level);
    QCOMPARE(topicPrefixProblem(prefix), QString());
    QCOMPARE(meterClientId(QStringLiteral("clampmeter-pi-window-7"), name),
             QStringLiteral("clampmeter-pi-window-7-") + level);
}

// With a voltage in the settings the window publishes each meter's demand and energy as the
// reader does, its status frame shows the demand, and closing it keeps the total it published.
void WindowMqttTest::publishesDemandAndEnergyWithAVoltage() {
    // The user's data folder, where the totals are kept, is the test's.
    qputenv("XDG_DATA_HOME", dir_->filePath(QStringLiteral("data")).toUtf8());
    Broker broker(*dir_, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    const QString energyTopic = kTestTopicPrefix + QStringLiteral("/energy");
    Subscriber sub(broker, {kTestTopicPrefix + QStringLiteral("/#")});
    QVERIFY(sub.waitSubscribed());
    {
        auto dialogs = std::make_shared<ScriptedDialogs>();
        MainWindow form(manualOptions(meterPort(), dialogs));
        WindowDialogs::PublishAnswer answer = publishTo(broker.url());
        answer.settings.voltage = 230;
        dialogs->publishAnswer = answer;
        form.menus->publishAction->trigger();
        QVERIFY(tickUntil(form, [&] {
            return sub.distinctReadings().size() >= 3 && !sub.payloadsOf(energyTopic).isEmpty();
        }));
        const QJsonObject demand =
            QJsonDocument::fromJson(
                sub.payloadsOf(kTestTopicPrefix + QStringLiteral("/demand")).first())
                .object();
        QCOMPARE(demand.value(QStringLiteral("amperes")).toDouble(), 4.52);
        QCOMPARE(form.status->demandLabel->text(), QStringLiteral("15分钟需量：4.52 A*"));
    }
    // Closed, the window published the total it keeps.
    QFile kept(dir_->filePath(QStringLiteral("data/clampmeter/energy/test_meter.json")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const double keptKwh =
        QJsonDocument::fromJson(kept.readAll()).object().value(QStringLiteral("kwh")).toDouble();
    QVERIFY(keptKwh > 0);
    QVERIFY(sub.waitUntil([&] {
        const QList<QByteArray> totals = sub.payloadsOf(energyTopic);
        return !totals.isEmpty() && std::round(QJsonDocument::fromJson(totals.last())
                                                   .object()
                                                   .value(QStringLiteral("kwh"))
                                                   .toDouble() *
                                               1e6) == std::round(keptKwh * 1e6);
    }));
    qunsetenv("XDG_DATA_HOME");
}

QTEST_MAIN(WindowMqttTest)
#include "test_window_mqtt.moc"
