#pragma once

#include "link/port_map.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

// The serial component the link works through: numbered ports, line settings as a text, a
// receive threshold, reads of at most InputLen bytes, and one event, OnComm, raised on the
// owner's thread with CommEvent 2 while at least RThreshold received bytes wait.
//
// It owns one QSerialPort and absorbs what Qt 6.4 does on Linux: devices are opened by their full
// path (pseudo-terminals are not listed by Qt), stale bytes are cleared right after opening, the
// modem lines are never touched, and the first read or resource error closes the port so a
// vanished device cannot flood the event loop. Failures raise RuntimeError with the classic
// numbers of a serial control.
class SerialComm : public QObject {
    Q_OBJECT
  public:
    static constexpr int kErrDeviceUnavailable = 68;
    static constexpr int kErrPermissionDenied = 70;
    static constexpr int kErrNotASerialDevice = 75;  // a regular file or a folder
    static constexpr int kErrInvalidPropertyValue = 380;
    static constexpr int kErrInvalidPortNumber = 8002;
    static constexpr int kErrPortAlreadyOpen = 8005;
    static constexpr int kErrHardwareNotAvailable = 8010;
    static constexpr int kErrDeviceNotOpen = 8012;
    static constexpr int kErrPortNotOpen = 8018;
    static constexpr int kEventReceive = 2;

    explicit SerialComm(PortMap ports, QObject* parent = nullptr);
    ~SerialComm() override;

    [[nodiscard]] int CommPort() const { return commPort_; }
    void setCommPort(int portNumber);
    [[nodiscard]] QString Settings() const { return settings_; }
    void setSettings(const QString& settings);  // "baud,parity,data,stop", e.g. "19200,n,8,1"
    [[nodiscard]] int RThreshold() const { return rThreshold_; }
    void setRThreshold(int count);
    [[nodiscard]] int InputLen() const { return inputLen_; }
    void setInputLen(int count);
    [[nodiscard]] int InputMode() const { return inputMode_; }
    void setInputMode(int mode);  // 0 text, 1 bytes; bytes are handed over unchanged either way
    [[nodiscard]] bool PortOpen() const;
    void setPortOpen(bool open);
    // What a sender does before each request: whatever waits is discarded, the line settings
    // apply afresh, and a device that has gone fails (and leaves the port closed). Done in place
    // on the open port where it can be, as a full close and open otherwise.
    void reopen();
    void setOutput(const QByteArray& bytes);
    [[nodiscard]] QByteArray Input();
    [[nodiscard]] int CommEvent() const { return commEvent_; }
    [[nodiscard]] int InBufferCount() const;
    void setInBufferCount(int count);  // only 0: discards what waits

    [[nodiscard]] const PortMap& portMap() const { return ports_; }
    void setPortMap(const PortMap& ports) { ports_ = ports; }
    // The device behind the current port number (empty when none).
    [[nodiscard]] QString currentDevice() const { return ports_.deviceFor(commPort_); }

    // Read and resource errors Qt reported for an open port, and how often such an error made
    // the component close it. A vanished device should cost one close and a few reports, never a
    // flood; these let a soak run check that.
    [[nodiscard]] int deviceErrorsReported() const { return deviceErrorsReported_; }
    [[nodiscard]] int closesOnDeviceError() const { return closesOnDeviceError_; }
    // How often a device was really opened: a reopen done in place does not count.
    [[nodiscard]] int devicesOpened() const { return devicesOpened_; }

  Q_SIGNALS:
    void OnComm();

  private:
    void raiseReceiveEvents();
    void handleError(QSerialPort::SerialPortError error);
    [[noreturn]] void raiseOpenError(QSerialPort::SerialPortError error, const QString& device);

    PortMap ports_;
    QSerialPort port_;
    int commPort_ = 1;
    QString settings_ = QStringLiteral("9600,n,8,1");
    int rThreshold_ = 0;
    int inputLen_ = 0;
    int inputMode_ = 0;
    int commEvent_ = 0;
    bool raisingEvents_ = false;
    bool closePending_ = false;
    int deviceErrorsReported_ = 0;
    int closesOnDeviceError_ = 0;
    int devicesOpened_ = 0;
    QString openedDevice_;  // the device path as we opened it (Qt's portName() drops "/dev/")
};
