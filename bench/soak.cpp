// bench-soak: a day of ticks (8.64 M at 10 ms) as fast as they run, on a headless window linked
// to the simulated meter on a pseudo-terminal, with the curve view open. Checks after every tick
// that each counter of the shared state is in its range; reports, in twenty slices, the readings
// shown and the resident memory. Not a test: it takes minutes.
//   bench-soak [--ticks N] [--realtime]   exit status 0 when every check held
// --realtime keeps the real-time view instead of the curve view (to tell their costs apart).

#include "meter_simulator.h"
#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_window.h"
#include "ui/readout_widget.h"
#include "ui/status_panel.h"

#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

namespace {

[[nodiscard]] long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The first value found outside its range, or nullptr. The link's own counters stay inside it;
// what shows of them is the window's.
[[nodiscard]] const char* counterOutOfRange(const MainWindow& window) {
    auto outside = [](long long value, long long low, long long high) {
        return value < low || value > high;
    };
    if (outside(window.history->recordsRead(), 0, 32767)) return "recordsRead";
    if (outside(window.lastStatusByte(), 0, 255)) return "lastStatusByte";
    return nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 totalTicks = 8640000;
    const QStringList args = QApplication::arguments();
    const int ticksAt = int(args.indexOf(QStringLiteral("--ticks")));
    if (ticksAt > 0 && ticksAt + 1 < args.size()) totalTicks = args[ticksAt + 1].toLongLong();
    if (totalTicks < 20) {
        std::fprintf(stderr, "bench-soak: --ticks wants at least 20\n");
        return 2;
    }

    MeterSimulator meter;
    QString error;
    if (!meter.start(QString(), &error)) {
        std::fprintf(stderr, "bench-soak: the simulated meter cannot start: %s\n",
                     qPrintable(error));
        return 2;
    }
    LiveScript script;
    script.shape = Waveform::Sine;
    script.amplitude = 200;
    meter.setLiveScript(script);

    MainWindowOptions options;
    options.ports = PortMap::empty();
    options.ports.setDevice(1, meter.devicePath());
    options.startTimer = false;
    MainWindow window(std::move(options));
    qint64 readingsShown = 0;
    // Each live reading updates the statistics.
    QObject::connect(&window.session(), &MeterSession::statisticsChanged,
                     [&readingsShown] { ++readingsShown; });
    // The curve view by default: every reading then also goes through the chart.
    if (!args.contains(QStringLiteral("--realtime"))) window.curveButton->click();

    constexpr int kSlices = 20;
    const qint64 sliceTicks = totalTicks / kSlices;
    qint64 readingsBefore = 0;
    qint64 minSliceReadings = -1;
    long firstSliceKiB = 0;
    long peakKiB = 0;
    qint64 badTicks = 0;
    const char* firstBad = nullptr;
    QElapsedTimer clock;
    clock.start();
    std::printf("slice  ticks      readings  rss-KiB  seconds\n");
    for (qint64 tick = 1; tick <= totalTicks; ++tick) {
        window.tick();
        QCoreApplication::processEvents();  // the meter's side and the port's notifier
        if (const char* bad = counterOutOfRange(window)) {
            if (badTicks++ == 0) firstBad = bad;
        }
        if (tick % sliceTicks == 0 && tick / sliceTicks <= kSlices) {
            const qint64 slice = tick / sliceTicks;
            meter.clearLog();  // the simulator's request log is not the program's memory
            const qint64 readings = readingsShown - readingsBefore;
            readingsBefore = readingsShown;
            const long kib = residentKiB();
            if (slice == 1) firstSliceKiB = kib;
            peakKiB = std::max(peakKiB, kib);
            if (minSliceReadings < 0 || readings < minSliceReadings) minSliceReadings = readings;
            std::printf("%5lld  %9lld  %8lld  %7ld  %7.1f\n", static_cast<long long>(slice),
                        static_cast<long long>(tick), static_cast<long long>(readings), kib,
                        clock.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    const double seconds = clock.elapsed() / 1000.0;
    const long lastKiB = residentKiB();
    std::printf(
        "ticks %lld in %.1f s (%.0f ticks/s); readings shown %lld (fewest in a slice %lld); "
        "counters out of range on %lld ticks%s%s; rss first slice %ld KiB, end %ld KiB, peak %ld "
        "KiB\n",
        static_cast<long long>(totalTicks), seconds, totalTicks / seconds,
        static_cast<long long>(readingsShown), static_cast<long long>(minSliceReadings),
        static_cast<long long>(badTicks), firstBad ? " first: " : "", firstBad ? firstBad : "",
        firstSliceKiB, lastKiB, peakKiB);
    const bool held = badTicks == 0 && minSliceReadings > 0 && window.session().isLinked();
    std::printf("%s\n", held ? "soak: held" : "soak: FAILED");
    return held ? 0 : 1;
}
