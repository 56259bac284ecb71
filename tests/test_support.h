#pragma once

// Small helpers the window tests share: a window driven by hand, frames handed over as the
// receiver would, files read and written whole, and a PDF's text as poppler reads it.

#include "link/serial_comm.h"
#include "scripted_dialogs.h"
#include "session/meter_fleet.h"
#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_window.h"
#include "ui/readout_widget.h"
#include "ui/status_panel.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>

// The serial ports of a map as the window's session uses them, with bytes a test puts on the
// line as if they had come off it.
class TappedLine : public Transport {
  public:
    explicit TappedLine(const PortMap& ports) : serial_(ports) {}

    // Bytes arriving from the line now.
    void arrive(const QByteArray& bytes) { deliver(bytes); }
    [[nodiscard]] SerialComm& serial() { return serial_; }

    std::optional<PortError> open(int port, const QString& lineSettings) override {
        serial_.setReceiver(threshold(), [this](const QByteArray& bytes) { deliver(bytes); });
        return serial_.open(port, lineSettings);
    }
    void close() override { serial_.close(); }
    [[nodiscard]] bool isOpen() const override { return serial_.isOpen(); }
    [[nodiscard]] int port() const override { return serial_.port(); }
    std::optional<PortError> reopen() override { return serial_.reopen(); }
    std::optional<PortError> write(const QByteArray& bytes) override {
        return serial_.write(bytes);
    }
    [[nodiscard]] QString deviceFor(int port) const override { return serial_.deviceFor(port); }

  private:
    SerialComm serial_;
};

// The tapped line of each session made by tappedSessions(), by session.
inline std::map<const MeterSession*, TappedLine*>& tappedLines() {
    static std::map<const MeterSession*, TappedLine*> lines;
    return lines;
}

// Sessions on the serial ports of the map, each on a line the test can put bytes on.
inline SessionFactory tappedSessions() {
    return [](const PortMap& ports, std::shared_ptr<const SteadyClock> clock) {
        auto line = std::make_unique<TappedLine>(ports);
        TappedLine* tap = line.get();
        auto session = std::make_unique<MeterSession>(std::move(line), *meterModels().front(),
                                                      std::move(clock));
        tappedLines()[session.get()] = tap;
        return session;
    };
}

// Drives the window's tick by hand and lets the event loop run between ticks, as the real timer
// does, so a meter's bytes arrive as they would; true once `done` holds.
inline bool tickUntil(MainWindow& form, const std::function<bool()>& done, int timeoutMs = 30000) {
    return QTest::qWaitFor(
        [&] {
            if (done()) return true;
            form.tick();
            return done();
        },
        timeoutMs);
}

// A window whose tick does not run by itself and that neither publishes nor judges alarms from
// the kept settings; save and print are answered by the test.
inline MainWindowOptions manualOptions(PortMap ports = PortMap::empty(),
                                       std::shared_ptr<HistoryDialogs> dialogs = nullptr) {
    MainWindowOptions o;
    o.ports = std::move(ports);
    o.dialogs = dialogs ? std::move(dialogs) : std::make_shared<ScriptedDialogs>();
    o.startTimer = false;
    o.publishFromKeptSettings = false;
    o.alarmsFromKeptSettings = false;
    o.severalMeters = false;  // one meter, whatever a developer chose in their own window
    o.makeSession = tappedSessions();
    return o;
}

// The line of the meter the window's views show.
inline TappedLine& lineOf(MainWindow& form) {
    return *tappedLines().at(&form.session());
}

// Hands the viewed meter's link bytes as they come off the line.
inline void deliver(MainWindow& form, const QByteArray& frame) {
    lineOf(form).arrive(frame);
}

// Delivers a frame and runs the window's ticks until it has been handed on (the meter is found
// or lost, a reading, a record or the end of the records is taken, or the frame is echoed): the
// next tick, or the one after when the next is a request turn with a request to send.
inline void handOver(MainWindow& form, const QByteArray& frame) {
    MeterSession& session = form.session();
    QSignalSpy echoed(&session, &MeterSession::frameEchoed);
    QSignalSpy linked(&session, &MeterSession::linked);
    QSignalSpy lost(&session, &MeterSession::lost);
    QSignalSpy counted(&session, &MeterSession::statisticsChanged);
    QSignalSpy record(&session, &MeterSession::storedRecord);
    QSignalSpy end(&session, &MeterSession::endOfRecords);
    const auto handedOn = [&] {
        return !echoed.isEmpty() || !linked.isEmpty() || !lost.isEmpty() || !counted.isEmpty() ||
               !record.isEmpty() || !end.isEmpty();
    };
    deliver(form, frame);
    for (int i = 0; i < 2 && !handedOn(); ++i) form.tick();
}

// The link up as if a meter had answered, with no port behind it: the history button then starts
// a read (whose request has nowhere to go) instead of saying that no meter is linked.
inline void pretendLinked(MainWindow& form) {
    handOver(form, QByteArray::fromHex("AAF0055A00000000000D"));
}

inline QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The text of a PDF laid out as printed (pages split by form feeds); empty when the tool failed.
inline QString pdfText(const QString& pdfPath) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                     pdfPath, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(60000) || pdftotext.exitCode() != 0) return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}
