// A month of three meters analysed from the file, as `clampmeter-cli report` does it.
//   bench-analysis generate FILE [DAYS]   a recording of three meters (default 30 days: 15,552,000
//                                         rows): L1 and L2 feeders, L3 a compressor cycling
//   bench-analysis analyse FILE           read as a review, then the report's figures on the
//                                         series the review holds; times and peak memory
// Figures go to standard output as "name value" lines.

#include "analysis/report.h"
#include "storage/recording_review.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr qint64 kStartMs = 1'796'083'200'000LL;  // 2026-12-01T00:00:00Z
constexpr qint64 kPerDay = 172'800;               // readings of one meter a day, one every 0.5 s

qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ')[0].toLongLong();
    }
    return -1;
}

std::uint32_t noise(qint64 i, int meter) {
    std::uint32_t x = std::uint32_t(i) * 2654435761u + std::uint32_t(meter) * 40503u;
    x ^= x >> 13;
    return x * 2246822519u;
}

// The amperes of meter m at reading i; NaN for an overload.
double amperesAt(qint64 i, int meter) {
    if (meter == 2) {
        // A compressor: 7 min on at 12 A (30 A for its first reading), 13 min off at 0.4 A.
        const qint64 phase = i % 2400;
        if (phase < 840) return phase == 0 ? 30.0 : 12.0 + double(noise(i, meter) % 40) / 100.0;
        return 0.4 + double(noise(i, meter) % 10) / 100.0;
    }
    const double day = double(i % kPerDay) / double(kPerDay);
    double a = 40.0 + 25.0 * std::sin((day + meter * 0.1) * 2 * M_PI) +
               double(noise(i, meter) % 200) / 100.0;
    if (meter == 0 && i % 1'000'003 == 17) return std::nan("");  // an overload now and then
    return a;
}

int generate(const QString& path, int days) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    QByteArray chunk = "time,elapsed_s,amperes,display,unit,acdc,overload,meter\r\n";
    const char* names[] = {"L1", "L2", "L3"};
    const qint64 readings = qint64(days) * kPerDay;
    char line[160];
    for (qint64 i = 0; i < readings; ++i) {
        // A gap of 20 s every 3 days and a bit, on every meter.
        if (i % 555'555 >= 555'515) continue;
        const qint64 ms = kStartMs + i * 500;
        // Stamps at +01:00, as a recording in Central Europe in winter writes them.
        const qint64 local = ms + 3'600'000;
        const qint64 dayNumber = local / 86'400'000;
        const qint64 msOfDay = local % 86'400'000;
        // 2026-12-01 is day 20788; the month stays in December.
        const int dayOfMonth = int(dayNumber - 20788) + 1;
        for (int m = 0; m < 3; ++m) {
            const double a = amperesAt(i, m);
            const int n =
                std::isnan(a)
                    ? std::snprintf(line, sizeof line,
                                    "2026-12-%02dT%02d:%02d:%02d.%03d+01:00,%.3f,,0L,A,AC,1,%s\r\n",
                                    dayOfMonth, int(msOfDay / 3'600'000),
                                    int(msOfDay / 60'000 % 60), int(msOfDay / 1000 % 60),
                                    int(msOfDay % 1000), double(i) * 0.5, names[m])
                    : std::snprintf(line, sizeof line,
                                    "2026-12-%02dT%02d:%02d:%02d.%03d+01:00,%.3f,%.2f,%.2f,A,AC,0,"
                                    "%s\r\n",
                                    dayOfMonth, int(msOfDay / 3'600'000),
                                    int(msOfDay / 60'000 % 60), int(msOfDay / 1000 % 60),
                                    int(msOfDay % 1000), double(i) * 0.5, a, a, names[m]);
            chunk.append(line, n);
        }
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size()) return 1;
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size() ? 0 : 1;
}

int analyse(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    const RecordingReview review = loadRecording(path);
    if (!review.ok()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const qint64 loadMs = timer.elapsed();
    const RecordingReadings readings = readingsOf(review, QStringLiteral("meter"));
    ReportOptions options;
    options.study = LoadStudyInputs{};
    options.study->ratingA = 100;
    options.energy = EnergyInputs{};
    options.energy->voltage = 230;
    options.phases = {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")};
    options.cycles.thresholdA = 6;
    timer.restart();
    const Report report = makeReport(readings, options);
    const qint64 analyseMs = timer.elapsed();
    std::printf("rows %lld\n", review.rows);
    std::printf("load_ms %lld\n", loadMs);
    std::printf("analyse_ms %lld\n", analyseMs);
    std::printf("peak_rss_mib %.1f\n", double(statusKiB("VmHWM:")) / 1024);
    for (std::size_t m = 0; m < report.demand.size(); ++m) {
        const QByteArray name = report.demand[m].name.toUtf8();
        std::printf("%s_peak_a %.6f\n", name.constData(), report.demand[m].peakA());
        std::printf("%s_left_out %d\n", name.constData(), report.demand[m].incomplete);
        std::printf("%s_kvah %.6f\n", name.constData(), report.energy->meters[m].kvah);
        std::printf("%s_starts %d\n", name.constData(), report.cycles[m].starts);
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("generate"))
        return generate(args[2], args.size() > 3 ? args[3].toInt() : 30);
    if (args.size() == 3 && args[1] == QLatin1String("analyse")) return analyse(args[2]);
    std::fprintf(stderr, "usage: bench-analysis generate FILE [DAYS] | analyse FILE\n");
    return 2;
}
