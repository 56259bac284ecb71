#include "link/serial_comm.h"

#include "protocol/int16.h"

#include <QFileInfo>
#include <QTimer>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

struct LineSettings {
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// Parses "19200,n,8,1"; raises on anything it cannot honour.
LineSettings parseSettings(const QString& text) {
    const QStringList parts = text.split(',');
    auto bad = [] {
        throw RuntimeError(SerialComm::kErrInvalidPropertyValue, "Invalid property value");
    };
    if (parts.size() != 4) bad();
    LineSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0) bad();
    const QString parity = parts[1].trimmed().toLower();
    if (parity == "n")
        s.parity = QSerialPort::NoParity;
    else if (parity == "e")
        s.parity = QSerialPort::EvenParity;
    else if (parity == "o")
        s.parity = QSerialPort::OddParity;
    else if (parity == "m")
        s.parity = QSerialPort::MarkParity;
    else if (parity == "s")
        s.parity = QSerialPort::SpaceParity;
    else
        bad();
    const int data = parts[2].trimmed().toInt(&ok);
    if (!ok || data < 5 || data > 8) bad();
    s.dataBits = QSerialPort::DataBits(data);
    const QString stop = parts[3].trimmed();
    if (stop == "1")
        s.stopBits = QSerialPort::OneStop;
    else if (stop == "1.5")
        s.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == "2")
        s.stopBits = QSerialPort::TwoStop;
    else
        bad();
    return s;
}

}  // namespace

SerialComm::SerialComm(PortMap ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialComm::raiseReceiveEvents);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialComm::handleError);
}

SerialComm::~SerialComm() {
    if (port_.isOpen()) port_.close();
}

void SerialComm::setCommPort(int portNumber) {
    if (portNumber < 1 || portNumber > 255) {
        throw RuntimeError(kErrInvalidPortNumber, "Invalid port number");
    }
    if (port_.isOpen()) throw RuntimeError(kErrPortAlreadyOpen, "Port already open");
    commPort_ = portNumber;
}

void SerialComm::setSettings(const QString& settings) {
    (void)parseSettings(settings);
    settings_ = settings;
    if (port_.isOpen()) {
        const LineSettings s = parseSettings(settings_);
        port_.setBaudRate(s.baud);
        port_.setParity(s.parity);
        port_.setDataBits(s.dataBits);
        port_.setStopBits(s.stopBits);
    }
}

void SerialComm::setRThreshold(int count) {
    if (count < 0) throw RuntimeError(kErrInvalidPropertyValue, "Invalid property value");
    rThreshold_ = count;
}

void SerialComm::setInputLen(int count) {
    if (count < 0) throw RuntimeError(kErrInvalidPropertyValue, "Invalid property value");
    inputLen_ = count;
}

void SerialComm::setInputMode(int mode) {
    if (mode != 0 && mode != 1)
        throw RuntimeError(kErrInvalidPropertyValue, "Invalid property value");
    inputMode_ = mode;
}

bool SerialComm::PortOpen() const {
    return port_.isOpen();
}

void SerialComm::setPortOpen(bool open) {
    if (!open) {
        closePending_ = false;
        if (port_.isOpen()) port_.close();
        return;
    }
    if (port_.isOpen()) throw RuntimeError(kErrPortAlreadyOpen, "Port already open");
    const QString device = ports_.deviceFor(commPort_);
    if (device.isEmpty()) throw RuntimeError(kErrDeviceUnavailable, "Device unavailable");

    const LineSettings s = parseSettings(settings_);
    port_.setPortName(device);  // a full path is taken as it stands
    port_.setBaudRate(s.baud);
    port_.setParity(s.parity);
    port_.setDataBits(s.dataBits);
    port_.setStopBits(s.stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) raiseOpenError(port_.error(), device);
    closePending_ = false;
    openedDevice_ = device;
    ++devicesOpened_;
    // Bytes from before this open belong to an earlier conversation.
    port_.clear();
    port_.readAll();
}

void SerialComm::reopen() {
#ifndef Q_OS_WIN
    // Done in place when the same device is still there: a real close and open makes Qt delete
    // and re-create its lock file, which syncs to disk and can stall the window for tens of
    // milliseconds twice a period. What the caller sees is the same: the buffers are emptied,
    // the settings applied, and a device that has gone fails to open (and leaves the port closed).
    const QString device = ports_.deviceFor(commPort_);
    if (port_.isOpen() && !closePending_ && !device.isEmpty() && openedDevice_ == device &&
        port_.error() == QSerialPort::NoError) {
        if (!QFileInfo::exists(device)) {
            setPortOpen(false);
            throw RuntimeError(kErrDeviceUnavailable, "Device unavailable");
        }
        const LineSettings s = parseSettings(settings_);
        port_.setBaudRate(s.baud);
        port_.setParity(s.parity);
        port_.setDataBits(s.dataBits);
        port_.setStopBits(s.stopBits);
        port_.clear();
        port_.readAll();
        return;
    }
#endif
    setPortOpen(false);
    setPortOpen(true);
}

void SerialComm::raiseOpenError(QSerialPort::SerialPortError error, const QString& device) {
    port_.clearError();
    const QFileInfo target(device);
    if (target.exists() && (target.isDir() || target.isFile())) {
        throw RuntimeError(kErrNotASerialDevice, "Not a serial device");
    }
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            throw RuntimeError(kErrDeviceUnavailable, "Device unavailable");
        case QSerialPort::PermissionError: {
#ifndef Q_OS_WIN
            // Qt reports a held lock and a device we may not open alike; tell them apart so the
            // user learns why a port of theirs is never tried.
            const QByteArray path = target.absoluteFilePath().toLocal8Bit();
            if (::access(path.constData(), R_OK | W_OK) != 0) {
                throw RuntimeError(kErrPermissionDenied, "Permission denied");
            }
#else
            Q_UNUSED(device);
#endif
            throw RuntimeError(kErrPortAlreadyOpen, "Port already open");
        }
        case QSerialPort::OpenError:
            throw RuntimeError(kErrPortAlreadyOpen, "Port already open");
        default:
#ifndef Q_OS_WIN
            // A device that opens but is no terminal (/dev/null, a disk) has no serial line.
            if (target.exists()) {
                const QByteArray path = target.absoluteFilePath().toLocal8Bit();
                const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
                if (fd >= 0) {
                    const bool terminal = ::isatty(fd) == 1;
                    ::close(fd);
                    if (!terminal) throw RuntimeError(kErrNotASerialDevice, "Not a serial device");
                }
            }
#endif
            throw RuntimeError(kErrHardwareNotAvailable, "Hardware not available");
    }
}

void SerialComm::setOutput(const QByteArray& bytes) {
    if (!port_.isOpen())
        throw RuntimeError(kErrPortNotOpen, "Operation valid only when the port is open");
    if (port_.write(bytes) != bytes.size()) {
        throw RuntimeError(kErrDeviceNotOpen, "Write failed");
    }
    port_.flush();
}

QByteArray SerialComm::Input() {
    if (!port_.isOpen())
        throw RuntimeError(kErrPortNotOpen, "Operation valid only when the port is open");
    return inputLen_ > 0 ? port_.read(inputLen_) : port_.readAll();
}

int SerialComm::InBufferCount() const {
    return port_.isOpen() ? int(port_.bytesAvailable()) : 0;
}

void SerialComm::setInBufferCount(int count) {
    if (count != 0) throw RuntimeError(kErrInvalidPropertyValue, "Invalid property value");
    if (!port_.isOpen())
        throw RuntimeError(kErrPortNotOpen, "Operation valid only when the port is open");
    port_.clear(QSerialPort::Input);
    port_.readAll();
}

void SerialComm::raiseReceiveEvents() {
    if (raisingEvents_) return;  // a handler that lets the event loop run must not nest
    raisingEvents_ = true;
    while (port_.isOpen() && rThreshold_ > 0 && port_.bytesAvailable() >= rThreshold_) {
        const qint64 before = port_.bytesAvailable();
        commEvent_ = kEventReceive;
        Q_EMIT OnComm();
        // A handler that took nothing would be called for ever: wait for more bytes instead.
        if (!port_.isOpen() || port_.bytesAvailable() >= before) break;
    }
    raisingEvents_ = false;
}

void SerialComm::handleError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) return;
    if (!port_.isOpen()) return;
    ++deviceErrorsReported_;
    if (closePending_) return;
    // The device went away. Close outside Qt's own notifier code, once; until then further
    // errors of the same device are ignored.
    closePending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!closePending_) return;
        closePending_ = false;
        if (!port_.isOpen()) return;
        port_.close();
        ++closesOnDeviceError_;
    });
}
