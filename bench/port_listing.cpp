// bench-port-listing: how long listing the host's serial ports takes, the program's way
// (PortMap::hostDevices, sysfs on Linux) against QSerialPortInfo::availablePorts. The first call
// of each is timed on its own: start-up pays exactly that one.
//   bench-port-listing [repetitions]

#include "link/port_map.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPortInfo>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Prints the first call's time and the median of the following ones, in milliseconds.
void time(const char* what, int repetitions, const std::function<qsizetype()>& list) {
    QElapsedTimer clock;
    clock.start();
    const qsizetype count = list();
    const double first = double(clock.nsecsElapsed()) / 1e6;
    std::vector<double> rest;
    for (int i = 0; i < repetitions; ++i) {
        clock.restart();
        (void)list();
        rest.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(rest.begin(), rest.end());
    std::printf("%-32s %2lld ports  first %7.2f ms  median of %d more %7.2f ms\n", what,
                static_cast<long long>(count), first, repetitions,
                rest.empty() ? 0.0 : rest[rest.size() / 2]);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(0, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    // The program's way first, so it does not profit from what Qt's walk left in the caches.
    time("PortMap::hostDevices", repetitions, [] { return PortMap::hostDevices().size(); });
    time("QSerialPortInfo::availablePorts", repetitions,
         [] { return QSerialPortInfo::availablePorts().size(); });
    return 0;
}
