#include "link/port_map.h"

#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>
#include <tuple>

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

}  // namespace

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
    QStringList paths;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        paths << info.systemLocation();
    }
    paths = orderDevices(paths);
    for (int i = 0; i < paths.size() && kFirstPort + i <= kLastPort; ++i) {
        map.setDevice(kFirstPort + i, paths[i]);
    }
#endif
    return map;
}

QString PortMap::deviceFor(int portNumber) const {
    if (portNumber < kFirstPort || portNumber > kLastPort) return {};
    return devices_[std::size_t(portNumber)];
}

void PortMap::setDevice(int portNumber, const QString& devicePath) {
    if (portNumber < kFirstPort || portNumber > kLastPort) return;
    devices_[std::size_t(portNumber)] = devicePath;
}
