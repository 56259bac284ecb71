#pragma once

#include "link/port_map.h"
#include "link/transport.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

// The serial line the link works through: numbered ports mapped to host devices, line settings
// as a text, and received bytes handed over once at least the receiver's threshold wait.
//
// It owns one QSerialPort and absorbs what Qt 6.4 does on Linux: devices are opened by their full
// path (pseudo-terminals are not listed by Qt), stale bytes are cleared right after opening, the
// modem lines are never touched, and the first read or resource error closes the port so a
// vanished device cannot flood the event loop.
class SerialComm : public QObject, public Transport {
    Q_OBJECT
  public:
    explicit SerialComm(PortMap ports, QObject* parent = nullptr);
    ~SerialComm() override;

    [[nodiscard]] std::optional<PortError> open(int port, const QString& lineSettings) override;
    void close() override;
    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] int port() const override { return commPort_; }
    // Done on the open port where it can be (the input is flushed), as a full close and open
    // otherwise (the port was closed, or another device is mapped to it now).
    [[nodiscard]] std::optional<PortError> discardStaleInput() override;
    [[nodiscard]] std::optional<PortError> write(const QByteArray& bytes) override;
    [[nodiscard]] QString deviceFor(int port) const override { return ports_.deviceFor(port); }

    // Bytes received and not handed over yet (fewer than the threshold).
    [[nodiscard]] int bytesWaiting() const;

    [[nodiscard]] const PortMap& portMap() const { return ports_; }
    void setPortMap(const PortMap& ports) { ports_ = ports; }

    // Read and resource errors Qt reported for an open port, and how often such an error made
    // the component close it. A vanished device should cost one close and a few reports, never a
    // flood; these let a soak run check that.
    [[nodiscard]] int deviceErrorsReported() const { return deviceErrorsReported_; }
    [[nodiscard]] int closesOnDeviceError() const { return closesOnDeviceError_; }
    // How often a device was really opened: input discarded on the open port does not count.
    [[nodiscard]] int devicesOpened() const { return devicesOpened_; }

  Q_SIGNALS:
    // Raised once for every hand-over of received bytes.
    void receiveEvent();

  private:
    void handOver();
    void handleError(QSerialPort::SerialPortError error);
    [[nodiscard]] PortError openError(QSerialPort::SerialPortError error, const QString& device);
    [[nodiscard]] bool applySettings(const QString& lineSettings);

    PortMap ports_;
    QSerialPort port_;
    int commPort_ = 0;
    QString settings_;
    bool handingOver_ = false;
    bool closePending_ = false;
    int deviceErrorsReported_ = 0;
    int closesOnDeviceError_ = 0;
    int devicesOpened_ = 0;
    QString openedDevice_;  // the device path as we opened it (Qt's portName() drops "/dev/")
};
