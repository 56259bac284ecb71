#pragma once
// The headless reader as a subprocess against a simulated meter in the test process: what the
// tests of the reader share.

#include "meter_simulator.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

inline const QString kCli = QStringLiteral(CLAMPMETER_CLI);

// Ports 2 to 10 on paths that do not exist, so a run never touches this host's serial devices.
inline QStringList onlyPortOne(const QString& device, const QTemporaryDir& dir) {
    QStringList arguments = {QStringLiteral("--port"), QStringLiteral("1=") + device};
    for (int port = 2; port <= 10; ++port) {
        arguments << QStringLiteral("--port")
                  << QStringLiteral("%1=%2").arg(port).arg(dir.filePath(QStringLiteral("absent")));
    }
    return arguments;
}

inline std::unique_ptr<MeterSimulator> startMeter(const QTemporaryDir& dir) {
    auto meter = std::make_unique<MeterSimulator>();
    QString error;
    if (!meter->start(dir.filePath(QStringLiteral("meter")), &error)) {
        qWarning() << "cannot start the simulated meter:" << error;
        return nullptr;
    }
    return meter;
}

// The reader as a subprocess; what it writes is collected as it comes.
class CliRun {
  public:
    explicit CliRun(const QStringList& arguments, const QProcessEnvironment& environment =
                                                      QProcessEnvironment::systemEnvironment()) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
        process.setProcessEnvironment(environment);
        process.start(kCli, arguments);
    }
    ~CliRun() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }
    // True once the program has ended by itself with everything it wrote collected.
    bool finish() {
        if (!waitUntil([this] { return process.state() == QProcess::NotRunning; })) return false;
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit;
    }
    [[nodiscard]] int csvRows() const { return int(out.count("\r\n")) - 1; }

    QProcess process;
    QByteArray out;
    QByteArray err;
};
