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
#include <optional>
#include <vector>

// The serial ports of a map as the window's session uses them, with bytes a test puts on the
// line as if they had come off it.
class TappedLine : public Transport {
  public:
    explicit TappedLine(const PortMap& ports) : serial_(ports) {}

    // Bytes arriving from the line now.
    void arrive(const QByteArray& bytes) { deliver(bytes); }
    [[nodiscard]] SerialComm& serial() { return serial_; }

    // What the session did with the line, as a meter on it would see it: the ports it opened,
    // in order, and every request it wrote.
    [[nodiscard]] const std::vector<int>& openedPorts() const { return opened_; }
    [[nodiscard]] const std::vector<QByteArray>& sent() const { return sent_; }

    std::optional<PortError> open(int port, const QString& lineSettings) override {
        serial_.setReceiver(threshold(), [this](const QByteArray& bytes) { deliver(bytes); });
        const std::optional<PortError> error = serial_.open(port, lineSettings);
        if (!error) opened_.push_back(port);
        return error;
    }
    void close() override { serial_.close(); }
    [[nodiscard]] bool isOpen() const override { return serial_.isOpen(); }
    [[nodiscard]] int port() const override { return serial_.port(); }
    std::optional<PortError> discardStaleInput() override { return serial_.discardStaleInput(); }
    std::optional<PortError> write(const QByteArray& bytes) override {
        const std::optional<PortError> error = serial_.write(bytes);
        if (!error) sent_.push_back(bytes);
        return error;
    }
    [[nodiscard]] QString deviceFor(int port) const override { return serial_.deviceFor(port); }

  protected:
    std::vector<int> opened_;
    std::vector<QByteArray> sent_;

  private:
    SerialComm serial_;
};

// A tapped line whose mapped ports open with no device behind them: no meter answers but the
// bytes a test puts on the line, and what the session sends is kept all the same.
class OpenLine : public TappedLine {
  public:
    explicit OpenLine(const PortMap& ports) : TappedLine(PortMap::empty()), ports_(ports) {}

    std::optional<PortError> open(int port, const QString& /*lineSettings*/) override {
        port_ = port;
        open_ = !ports_.deviceFor(port).isEmpty();
        if (!open_) return PortError::NoSuchDevice;
        opened_.push_back(port);
        return std::nullopt;
    }
    void close() override { open_ = false; }
    [[nodiscard]] bool isOpen() const override { return open_; }
    [[nodiscard]] int port() const override { return port_; }
    std::optional<PortError> discardStaleInput() override {
        if (open_) return std::nullopt;
        return open(port_, QString());
    }
    std::optional<PortError> write(const QByteArray& bytes) override {
        if (!open_) return PortError::NotOpen;
        sent_.push_back(bytes);
        return std::nullopt;
    }
    [[nodiscard]] QString deviceFor(int port) const override { return ports_.deviceFor(port); }

  private:
    PortMap ports_;
    bool open_ = false;
    int port_ = 0;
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

// Sessions on open lines (see OpenLine), each a tapped line as tappedSessions() makes them.
inline SessionFactory openLineSessions() {
    return [](const PortMap& ports, std::shared_ptr<const SteadyClock> clock) {
        auto line = std::make_unique<OpenLine>(ports);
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
                                       std::shared_ptr<WindowDialogs> dialogs = nullptr) {
    MainWindowOptions o;
    o.ports = std::move(ports);
    o.dialogs = dialogs ? std::move(dialogs) : std::make_shared<ScriptedDialogs>();
    o.startTimer = false;
    o.publishFromKeptSettings = false;
    o.alarmsFromKeptSettings = false;
    o.severalMeters = false;  // one meter, whatever a developer chose in their own window
    o.makeSession = tappedSessions();
    o.windowFromKeptSettings = false;  // neither the size nor the view of a developer's window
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

// A window by hand (as manualOptions) whose port 1 opens with no device behind it: the meter is
// whatever the test puts on the line, and what the window sends it is on the line's sent().
inline MainWindowOptions openLineOptions(std::shared_ptr<WindowDialogs> dialogs = nullptr) {
    PortMap ports;
    ports.setDevice(1, QStringLiteral("/dev/open-line-meter"));
    MainWindowOptions o = manualOptions(ports, std::move(dialogs));
    o.makeSession = openLineSessions();
    return o;
}

// The window of openLineOptions() linked: the probe has opened port 1 and the meter answered it
// with the link code.
inline void linkOnOpenLine(MainWindow& form, std::uint8_t linkCode = 0x5A) {
    while (!lineOf(form).isOpen()) form.tick();
    QByteArray reply = QByteArray::fromHex("AAF0055A00000000000D");
    reply[3] = char(linkCode);
    handOver(form, reply);
}

// The command byte (F0 probe or handshake, F1 read, F3 live) of each request the line was sent
// from the given one on.
inline std::vector<int> commandsSent(const TappedLine& line, std::size_t from = 0) {
    std::vector<int> commands;
    for (std::size_t i = from; i < line.sent().size(); ++i) {
        commands.push_back(line.sent()[i].size() > 1 ? std::uint8_t(line.sent()[i].at(1)) : -1);
    }
    return commands;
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
