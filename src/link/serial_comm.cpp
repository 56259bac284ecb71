#include "link/serial_comm.h"

#include <QFileInfo>
#include <QTimer>
#include <optional>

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

// Parses "19200,n,8,1"; nothing for what it cannot honour.
std::optional<LineSettings> parseSettings(const QString& text) {
    const QStringList parts = text.split(',');
    if (parts.size() != 4) return std::nullopt;
    LineSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0) return std::nullopt;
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
        return std::nullopt;
    const int data = parts[2].trimmed().toInt(&ok);
    if (!ok || data < 5 || data > 8) return std::nullopt;
    s.dataBits = QSerialPort::DataBits(data);
    const QString stop = parts[3].trimmed();
    if (stop == "1")
        s.stopBits = QSerialPort::OneStop;
    else if (stop == "1.5")
        s.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == "2")
        s.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return s;
}

}  // namespace

QString portErrorText(PortError error) {
    switch (error) {
        case PortError::NoSuchDevice:
            return QStringLiteral("no such device");
        case PortError::NoPermission:
            return QStringLiteral("no permission to open it");
        case PortError::InUse:
            return QStringLiteral("in use by another program");
        case PortError::NotASerialDevice:
            return QStringLiteral("not a serial device");
        case PortError::BadSettings:
            return QStringLiteral("cannot take the line settings");
        case PortError::NotOpen:
            return QStringLiteral("not open");
        case PortError::WriteFailed:
            return QStringLiteral("write failed");
        case PortError::Unavailable:
            break;
    }
    return QStringLiteral("cannot be opened");
}

SerialComm::SerialComm(PortMap ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialComm::handOver);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialComm::handleError);
}

SerialComm::~SerialComm() {
    if (port_.isOpen()) port_.close();
}

bool SerialComm::isOpen() const {
    return port_.isOpen();
}

void SerialComm::close() {
    closePending_ = false;
    if (port_.isOpen()) port_.close();
}

bool SerialComm::applySettings(const QString& lineSettings) {
    const std::optional<LineSettings> s = parseSettings(lineSettings);
    if (!s) return false;
    port_.setBaudRate(s->baud);
    port_.setParity(s->parity);
    port_.setDataBits(s->dataBits);
    port_.setStopBits(s->stopBits);
    return true;
}

std::optional<PortError> SerialComm::open(int portNumber, const QString& lineSettings) {
    close();
    commPort_ = portNumber;
    settings_ = lineSettings;
    const QString device = ports_.deviceFor(commPort_);
    if (device.isEmpty()) return PortError::NoSuchDevice;
    if (!parseSettings(settings_)) return PortError::BadSettings;

    port_.setPortName(device);  // a full path is taken as it stands
    (void)applySettings(settings_);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) return openError(port_.error(), device);
    openedDevice_ = device;
    ++devicesOpened_;
    // Bytes from before this open belong to an earlier conversation.
    port_.clear();
    port_.readAll();
    return std::nullopt;
}

std::optional<PortError> SerialComm::discardStaleInput() {
#ifndef Q_OS_WIN
    // Done on the open port when the same device is still there: a real close and open makes Qt
    // delete and re-create its lock file, which syncs to disk, and sets every line setting again
    // (a score of ioctls), twice a period for nothing. The settings stay as open() made them; only
    // the input is flushed, and a device that has gone fails (and leaves the port closed).
    const QString device = ports_.deviceFor(commPort_);
    if (port_.isOpen() && !closePending_ && !device.isEmpty() && openedDevice_ == device &&
        port_.error() == QSerialPort::NoError) {
        if (!QFileInfo::exists(device)) {
            close();
            return PortError::NoSuchDevice;
        }
        port_.clear(QSerialPort::Input);
        port_.readAll();
        return std::nullopt;
    }
#endif
    return open(commPort_, settings_);
}

PortError SerialComm::openError(QSerialPort::SerialPortError error, const QString& device) {
    port_.clearError();
    const QFileInfo target(device);
    if (target.exists() && (target.isDir() || target.isFile())) return PortError::NotASerialDevice;
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return PortError::NoSuchDevice;
        case QSerialPort::PermissionError: {
#ifndef Q_OS_WIN
            // Qt reports a held lock and a device we may not open alike; tell them apart so the
            // user learns why a port of theirs is never tried.
            const QByteArray path = target.absoluteFilePath().toLocal8Bit();
            if (::access(path.constData(), R_OK | W_OK) != 0) return PortError::NoPermission;
#endif
            return PortError::InUse;
        }
        case QSerialPort::OpenError:
            return PortError::InUse;
        default:
            break;
    }
#ifndef Q_OS_WIN
    // A device that opens but is no terminal (/dev/null, a disk) has no serial line.
    if (target.exists()) {
        const QByteArray path = target.absoluteFilePath().toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0) {
            const bool terminal = ::isatty(fd) == 1;
            ::close(fd);
            if (!terminal) return PortError::NotASerialDevice;
        }
    }
#endif
    return PortError::Unavailable;
}

std::optional<PortError> SerialComm::write(const QByteArray& bytes) {
    if (!port_.isOpen()) return PortError::NotOpen;
    if (port_.write(bytes) != bytes.size()) return PortError::WriteFailed;
    port_.flush();
    return std::nullopt;
}

int SerialComm::bytesWaiting() const {
    return port_.isOpen() ? int(port_.bytesAvailable()) : 0;
}

void SerialComm::handOver() {
    if (handingOver_) return;  // a receiver that lets the event loop run must not nest
    handingOver_ = true;
    // Everything that waits is taken at once: frames of a fast meter follow each other back to
    // back, and each one counts.
    if (port_.isOpen() && port_.bytesAvailable() >= qMax(1, threshold())) {
        Q_EMIT receiveEvent();
        deliver(port_.readAll());
    }
    handingOver_ = false;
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
