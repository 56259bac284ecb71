#include "link/port_map.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>
#include <optional>
#include <tuple>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

// Lower rank sorts first: adapters the meter is likely plugged into before built-in ports.
int deviceRank(const QString& name) {
    static const QStringList prefixes = {"ttyUSB", "ttyACM", "cu.usbserial", "cu.usbmodem",
                                         "cu.",    "ttyS",   "COM"};
    for (int i = 0; i < prefixes.size(); ++i) {
        if (name.startsWith(prefixes[i])) return i;
    }
    return int(prefixes.size());
}

std::tuple<int, QString, int> sortKey(const QString& path) {
    const QString name = path.section('/', -1);
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*?)(\\d+)$"));
    const auto m = trailingNumber.match(name);
    if (m.hasMatch()) return {deviceRank(name), m.captured(1), m.captured(2).toInt()};
    return {deviceRank(name), name, -1};
}

#ifdef Q_OS_LINUX
// Qt's own rules for a tty (udev variant of QSerialPortInfo on Linux), on sysfs alone: a tty
// with a parent device is a serial port, except a port of the 8250 driver with no UART behind it
// (Qt asks the device; its "type" attribute says the same without opening it, and opening it
// would raise DTR); a tty without one counts only as a Bluetooth, tty0tty or USB gadget port.
// Empty when sysfs is not there to read.
std::optional<QStringList> devicesFromSysfs() {
    const QString root = QStringLiteral("/sys/class/tty/");
    QDir ttys(root);
    if (!ttys.exists()) return std::nullopt;
    QStringList devices;
    for (const QString& name : ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString dir = root + name;
        const QString device = QStringLiteral("/dev/") + name;
        if (QFileInfo::exists(dir + QStringLiteral("/device"))) {
            const QString driver =
                QFileInfo(dir + QStringLiteral("/device/driver")).symLinkTarget().section('/', -1);
            if (driver == QLatin1String("serial8250")) {
                QFile type(dir + QStringLiteral("/type"));
                const bool uart = type.open(QIODevice::ReadOnly) && type.readAll().trimmed() != "0";
                // Qt also passes over a port it may not open.
                if (!uart || ::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0) {
                    continue;
                }
            }
            devices << device;
            continue;
        }
        bool numbered = false;
        const int rfcomm =
            name.startsWith(QLatin1String("rfcomm")) ? name.mid(6).toInt(&numbered) : -1;
        if ((numbered && rfcomm >= 0 && rfcomm <= 255) || name.startsWith(QLatin1String("tnt")) ||
            name.startsWith(QLatin1String("ttyGS"))) {
            devices << device;
        }
    }
    return devices;
}
#endif

}  // namespace

QStringList PortMap::hostDevices() {
#ifdef Q_OS_LINUX
    if (std::optional<QStringList> devices = devicesFromSysfs()) return *devices;
#endif
    QStringList paths;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        paths << info.systemLocation();
    }
    return paths;
}

QStringList PortMap::orderDevices(QStringList devicePaths) {
    std::stable_sort(devicePaths.begin(), devicePaths.end(),
                     [](const QString& a, const QString& b) { return sortKey(a) < sortKey(b); });
    return devicePaths;
}

PortMap PortMap::hostDefault() {
    PortMap map;
#ifdef Q_OS_WIN
    for (int n = kFirstPort; n <= kLastPort; ++n) map.setDevice(n, QStringLiteral("COM%1").arg(n));
#else
    const QStringList paths = orderDevices(hostDevices());
    for (int i = 0; i < paths.size() && kFirstPort + i <= kLastPort; ++i) {
        map.setDevice(kFirstPort + i, paths[i]);
    }
#endif
    return map;
}

std::optional<std::pair<int, QString>> PortMap::parseMapping(const QString& text) {
    static const QRegularExpression mapping(QStringLiteral("^(\\d{1,2})=(.+)$"));
    const auto m = mapping.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int number = m.captured(1).toInt();
    if (number < kFirstPort || number > kLastPort) return std::nullopt;
    return std::make_pair(number, m.captured(2));
}

QString PortMap::deviceFor(int portNumber) const {
    if (portNumber < kFirstPort || portNumber > kLastPort) return {};
    return devices_[std::size_t(portNumber)];
}

void PortMap::setDevice(int portNumber, const QString& devicePath) {
    if (portNumber < kFirstPort || portNumber > kLastPort) return;
    devices_[std::size_t(portNumber)] = devicePath;
}
