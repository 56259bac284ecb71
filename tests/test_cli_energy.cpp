// The reader with a declared voltage: each meter's rolling demand and energy on the broker (a
// real mosquitto started by the test), Home Assistant's sensors for them, the energy total going
// on across a restart, and forget leaving nothing of them. One meter and several take the same
// path; the cases differ in data only.

#include "cli_run.h"
#include "mqtt_broker.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const QString kPrefix = kTestTopicPrefix;

[[nodiscard]] QJsonObject json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

// The meters of a run: each a simulated meter showing a constant current, and its topic prefix.
struct Meters {
    std::vector<std::unique_ptr<MeterSimulator>> simulators;
    QStringList prefixes;
    QStringList arguments;
};

[[nodiscard]] std::unique_ptr<Meters> startMeters(const QTemporaryDir& dir, int count) {
    auto meters = std::make_unique<Meters>();
    for (int k = 1; k <= count; ++k) {
        auto meter = std::make_unique<MeterSimulator>();
        QString error;
        if (!meter->start(dir.filePath(QStringLiteral("m%1").arg(k)), &error)) return nullptr;
        LiveScript script;
        script.shape = Waveform::Constant;
        script.count = 452 * k;  // 4.52 A, 9.04 A, ... AC
        script.statusByte = 0x12;
        meter->setLiveScript(script);
        meters->arguments << "--port" << QStringLiteral("%1=%2").arg(k).arg(meter->devicePath());
        meters->simulators.push_back(std::move(meter));
        meters->prefixes << (count == 1 ? kPrefix : kPrefix + QStringLiteral("/m%1").arg(k));
    }
    for (int port = count + 1; port <= 10; ++port) {
        meters->arguments << "--port"
                          << QStringLiteral("%1=%2").arg(port).arg(
                                 dir.filePath(QStringLiteral("absent%1").arg(port)));
    }
    if (count > 1)
        meters->arguments << "--meters"
                          << "all";
    return meters;
}

[[nodiscard]] QString nodeOf(const QString& prefix) {
    return QString(prefix).replace(QLatin1Char('/'), QLatin1Char('_'));
}

}  // namespace

class CliEnergyTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void publishesDemandAndEnergy_data();
    void publishesDemandAndEnergy();
};

void CliEnergyTest::publishesDemandAndEnergy_data() {
    QTest::addColumn<int>("meters");
    QTest::newRow("one meter") << 1;
    QTest::newRow("several meters") << 2;
}

void CliEnergyTest::publishesDemandAndEnergy() {
    QFETCH(int, meters);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    Subscriber sub(broker, {kPrefix + QStringLiteral("/#")});
    QVERIFY(sub.waitSubscribed());
    auto run = startMeters(dir, meters);
    QVERIFY(run);
    // The service's state folder, as systemd hands it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STATE_DIRECTORY"), dir.filePath(QStringLiteral("state")));
    const QStringList arguments =
        QStringList{
            "read",       "--quiet", "--timeout",      "30",        "--mqtt",
            broker.url(), "--topic", kPrefix,          "--voltage", "230",
            "--pf",       "0.9",     "--ha-discovery", "--count",   QString::number(4 * meters)} +
        run->arguments;

    const auto readOnce = [&] {
        CliRun reader(arguments, environment);
        QVERIFY(reader.finish());
        QVERIFY2(reader.process.exitCode() == 0, reader.err.constData());
        QVERIFY2(reader.err.isEmpty(), reader.err.constData());
    };
    readOnce();
    if (QTest::currentTestFailed()) return;

    QList<double> firstTotals;
    for (int k = 0; k < meters; ++k) {
        const QString& prefix = run->prefixes[k];
        const double amperes = 4.52 * (k + 1);
        // The demand of a constant current is that current; no overload, so no lower bound.
        const QJsonObject demand = json(retained(broker, prefix + QStringLiteral("/demand")));
        QCOMPARE(demand[QLatin1String("amperes")].toDouble(), amperes);
        QCOMPARE(demand[QLatin1String("over_range")].toBool(true), false);
        QCOMPARE(demand[QLatin1String("interval_amperes")].toDouble(), amperes);

        // The energy the broker keeps is the total the state folder keeps, counted at 230 V and
        // 0.9 over the time the readings stand for: each at most two meter periods (1.02 s).
        const QJsonObject energy = json(retained(broker, prefix + QStringLiteral("/energy")));
        QCOMPARE(energy[QLatin1String("voltage")].toDouble(), 230.0);
        QCOMPARE(energy[QLatin1String("pf")].toDouble(), 0.9);
        QCOMPARE(energy[QLatin1String("lower_bound")].toBool(true), false);
        const double kwh = energy[QLatin1String("kwh")].toDouble();
        QVERIFY2(kwh > 0 && kwh <= 230 * amperes * 0.9 * 4 * meters * 1.02 / 3.6e6,
                 qPrintable(QString::number(kwh)));
        QFile kept(dir.filePath(QStringLiteral("state/energy/%1.json").arg(nodeOf(prefix))));
        QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(kept.fileName()));
        QCOMPARE(std::round(json(kept.readAll())[QLatin1String("kwh")].toDouble() * 1e6) / 1e6,
                 kwh);
        firstTotals << kwh;

        // Home Assistant: a demand sensor in amperes, and an energy sensor its Energy dashboard
        // takes, on the meter's device.
        const QString node = nodeOf(prefix);
        const QJsonObject demandConfig = json(
            retained(broker, QStringLiteral("homeassistant/sensor/%1/demand/config").arg(node)));
        QCOMPARE(demandConfig[QLatin1String("state_topic")].toString(),
                 prefix + QStringLiteral("/demand"));
        QCOMPARE(demandConfig[QLatin1String("unit_of_measurement")].toString(),
                 QStringLiteral("A"));
        QCOMPARE(demandConfig[QLatin1String("device_class")].toString(), QStringLiteral("current"));
        const QJsonObject energyConfig = json(
            retained(broker, QStringLiteral("homeassistant/sensor/%1/energy/config").arg(node)));
        QCOMPARE(energyConfig[QLatin1String("state_topic")].toString(),
                 prefix + QStringLiteral("/energy"));
        QCOMPARE(energyConfig[QLatin1String("device_class")].toString(), QStringLiteral("energy"));
        QCOMPARE(energyConfig[QLatin1String("state_class")].toString(),
                 QStringLiteral("total_increasing"));
        QCOMPARE(energyConfig[QLatin1String("unit_of_measurement")].toString(),
                 QStringLiteral("kWh"));
        QCOMPARE(energyConfig[QLatin1String("value_template")].toString(),
                 QStringLiteral("{{ value_json.kwh }}"));
        QCOMPARE(energyConfig[QLatin1String("device")].toObject()[QLatin1String("identifiers")],
                 json(retained(broker, QStringLiteral("homeassistant/sensor/%1/current/config")
                                           .arg(node)))[QLatin1String("device")]
                     .toObject()[QLatin1String("identifiers")]);
    }

    // Started again, the reader goes on from the kept total: never back to 0, which Home
    // Assistant would take for a new meter.
    const qsizetype seenBefore = qsizetype(sub.messages.size());
    readOnce();
    if (QTest::currentTestFailed()) return;
    for (int k = 0; k < meters; ++k) {
        const QString topic = run->prefixes[k] + QStringLiteral("/energy");
        QList<double> totals;
        QVERIFY(sub.waitUntil([&] {
            totals.clear();
            for (qsizetype i = seenBefore; i < qsizetype(sub.messages.size()); ++i) {
                if (sub.messages[std::size_t(i)].first == topic)
                    totals << json(sub.messages[std::size_t(i)].second)[QLatin1String("kwh")]
                                  .toDouble();
            }
            return totals.size() >= 2;
        }));
        QCOMPARE(totals.first(), firstTotals[k]);
        QVERIFY(totals.last() > firstTotals[k]);
    }

    // forget leaves nothing of the demand and the energy, nor of their sensors.
    for (const QString& prefix : run->prefixes) {
        CliRun forget({"forget", "--mqtt", broker.url(), "--topic", prefix, "--timeout", "30"});
        QVERIFY(forget.finish());
        QCOMPARE(forget.process.exitCode(), 0);
        for (const QString& topic :
             {prefix + QStringLiteral("/demand"), prefix + QStringLiteral("/energy"),
              QStringLiteral("homeassistant/sensor/%1/demand/config").arg(nodeOf(prefix)),
              QStringLiteral("homeassistant/sensor/%1/energy/config").arg(nodeOf(prefix))}) {
            QProcess kept;
            kept.start(QStringLiteral("mosquitto_sub"),
                       {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t", topic,
                        "--retained-only", "-W", "2", "-v"});
            QVERIFY(kept.waitForFinished(30000));
            QCOMPARE(kept.readAllStandardOutput(), QByteArray());
        }
    }
}

QTEST_GUILESS_MAIN(CliEnergyTest)
#include "test_cli_energy.moc"
