#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <utility>

// Which host device stands behind each of the port numbers 1..10 that the link works with.
// On Windows port n is COMn. Elsewhere the numbers take the host's serial devices in a stable
// order: USB serial adapters first (ttyUSB*, then ttyACM* on Linux; cu.usbserial*/cu.usbmodem*
// on macOS), then the built-in ports (ttyS*), each group by its number. The command line can
// map any number to any device path, a pseudo-terminal included.
class PortMap {
  public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 10;

    // The numbering of the devices this host has now.
    [[nodiscard]] static PortMap hostDefault();
    // A map with no device behind any number.
    [[nodiscard]] static PortMap empty() { return PortMap(); }
    // The serial devices this host has, unordered: the list QSerialPortInfo::availablePorts()
    // gives, read on Linux straight from /sys/class/tty, which is many times faster than Qt's
    // walk of every tty through udev.
    [[nodiscard]] static QStringList hostDevices();
    // Orders device names the way hostDefault() numbers them (pure, for tests and the README).
    [[nodiscard]] static QStringList orderDevices(QStringList devicePaths);

    // A command line's "N=DEVICE" (N from 1 to 10); nullopt when it is not one.
    [[nodiscard]] static std::optional<std::pair<int, QString>> parseMapping(const QString& text);

    // Empty when no device stands behind the number (or the number is outside 1..10).
    [[nodiscard]] QString deviceFor(int portNumber) const;
    void setDevice(int portNumber, const QString& devicePath);

  private:
    std::array<QString, kLastPort + 1> devices_;
};
