#pragma once
// A line for MeterLink without a serial port: ports that exist or fail to open, a log of what the
// link wrote, and a meter that answers each request a step later (not inside the write, as no
// real meter can).

#include "link/transport.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class FakeTransport : public Transport {
  public:
    struct Write {
        int port = 0;
        QByteArray bytes;
        qint64 atMs = 0;  // by timeNow, when set
    };

    // Port numbers with a device behind them, and the device's name.
    void setDevice(int port, const QString& device) { devices_[port] = device; }
    void setOpenFailure(int port, PortError error) { openFailures_[port] = error; }
    // The next discard of stale input fails (the device went) and leaves the port closed.
    void failNextDiscard(PortError error) { discardFailure_ = error; }
    // The meter on the line: given a request, the bytes it answers (empty: silence).
    std::function<QByteArray(const QByteArray& request)> meter;
    // The clock writes are timed on (none: every write at 0).
    std::function<qint64()> timeNow;

    // Bytes arriving from the line now.
    void arrive(const QByteArray& bytes) { deliver(bytes); }
    // The meter's answers to what was written since the last call arrive now.
    void answerPending() {
        const QByteArray bytes = std::exchange(pendingAnswers_, {});
        if (!bytes.isEmpty() && open_) deliver(bytes);
    }

    [[nodiscard]] const std::vector<Write>& writes() const { return writes_; }
    [[nodiscard]] int discards() const { return discards_; }

    std::optional<PortError> open(int port, const QString& lineSettings) override {
        close();
        port_ = port;
        lineSettings_ = lineSettings;
        if (const auto failure = openFailures_.find(port); failure != openFailures_.end()) {
            return failure->second;
        }
        if (devices_.count(port) == 0) return PortError::NoSuchDevice;
        open_ = true;
        return std::nullopt;
    }
    void close() override {
        open_ = false;
        pendingAnswers_.clear();
    }
    [[nodiscard]] bool isOpen() const override { return open_; }
    [[nodiscard]] int port() const override { return port_; }
    std::optional<PortError> discardStaleInput() override {
        ++discards_;
        pendingAnswers_.clear();
        if (const std::optional<PortError> failure = std::exchange(discardFailure_, std::nullopt)) {
            open_ = false;
            return failure;
        }
        if (!open_) return open(port_, lineSettings_);
        return std::nullopt;
    }
    std::optional<PortError> write(const QByteArray& bytes) override {
        if (!open_) return PortError::NotOpen;
        writes_.push_back({port_, bytes, timeNow ? timeNow() : 0});
        if (meter) pendingAnswers_ += meter(bytes);
        return std::nullopt;
    }
    [[nodiscard]] QString deviceFor(int port) const override {
        const auto found = devices_.find(port);
        return found == devices_.end() ? QString() : found->second;
    }
    [[nodiscard]] const QString& lineSettings() const { return lineSettings_; }

  private:
    std::map<int, QString> devices_;
    std::map<int, PortError> openFailures_;
    std::optional<PortError> discardFailure_;
    std::vector<Write> writes_;
    QByteArray pendingAnswers_;
    QString lineSettings_;
    bool open_ = false;
    int port_ = 0;
    int discards_ = 0;
};
