// A month of readings on the trend: generating the file, opening it for review as the window does
// (a worker reading it a piece at a time, then the first full draw), redrawing it at every zoom,
// and a week of live readings fed to the trend at 1,000 times the meter's pace.
//   bench-month generate FILE [ROWS]   a recording of ROWS rows (default a month: 5,184,000)
//   bench-month open FILE              open to first draw, peak memory, pan and zoom redraws
//   bench-month live [DAYS] [SPEED]    DAYS of live readings (default 7) at SPEED x (default 1000)
// Figures go to standard output as "name value" lines; progress goes to standard error.

#include "storage/recording_review.h"
#include "present/trend_series.h"
#include "ui/trend_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 kStartMs = 1'796'083'200'000LL;  // 2026-12-01T00:00:00Z

// VmHWM and VmRSS of this process in KiB.
qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ')[0].toLongLong();
    }
    return -1;
}

// A feeder's current: a daily swing, a little noise, a spike now and then.
double amperesAt(qint64 i) {
    const double day = double(i % 172'800) / 172'800.0;
    std::uint32_t x = std::uint32_t(i) * 2654435761u;
    x ^= x >> 13;
    double a = 40.0 + 25.0 * std::sin(day * 2 * M_PI) + double(x % 200) / 100.0;
    if (i % 86'413 == 0) a += 60;  // a motor starting
    return a;
}

int generate(const QString& path, qint64 rows) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    QByteArray chunk = "time,elapsed_s,amperes,display,unit,acdc,overload\r\n";
    qint64 day = -1;
    QByteArray dayText;
    qint64 gapMs = 0;
    qint64 gaps = 0, overloads = 0;
    for (qint64 i = 0; i < rows; ++i) {
        // Every 100,003 readings (about 14 h) the link is lost for 5 to 65 s.
        if (i > 0 && i % 100'003 == 0) {
            gapMs += 5'000 + (i / 100'003 % 7) * 10'000;
            ++gaps;
        }
        const qint64 elapsedMs = i * 500 + gapMs;
        const qint64 ms = kStartMs + elapsedMs;
        if (ms / 86'400'000 != day) {
            day = ms / 86'400'000;
            dayText = QDate(1970, 1, 1).addDays(day).toString(Qt::ISODate).toLatin1();
        }
        const qint64 s = ms / 1000;
        const bool overload = i % 50'021 == 7;  // about every 7 h
        char line[128];
        int n;
        if (overload) {
            ++overloads;
            n = std::snprintf(line, sizeof line,
                              "%sT%02d:%02d:%02d.%03d+00:00,%lld.%03lld,,0L,A,AC,1\r\n",
                              dayText.constData(), int(s / 3600 % 24), int(s / 60 % 60),
                              int(s % 60), int(ms % 1000), elapsedMs / 1000, elapsedMs % 1000);
        } else {
            const double a = amperesAt(i);
            n = std::snprintf(
                line, sizeof line, "%sT%02d:%02d:%02d.%03d+00:00,%lld.%03lld,%.2f,%.2f,A,AC,0\r\n",
                dayText.constData(), int(s / 3600 % 24), int(s / 60 % 60), int(s % 60),
                int(ms % 1000), elapsedMs / 1000, elapsedMs % 1000, a, a);
        }
        chunk.append(line, n);
        if (chunk.size() > (4 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    file.close();
    std::printf("rows %lld\ngaps %lld\noverloads %lld\nbytes %lld\n", rows, gaps, overloads,
                QFile(path).size());
    return 0;
}

struct Timings {
    std::vector<double> ms;
    void print(const char* name) {
        if (ms.empty()) return;
        std::sort(ms.begin(), ms.end());
        std::printf("%s_median_ms %.2f\n%s_max_ms %.2f\n%s_count %zu\n", name, ms[ms.size() / 2],
                    name, ms.back(), name, ms.size());
    }
};

double timeReplot(TrendView& view) {
    QElapsedTimer t;
    t.start();
    view.replotNow();
    return double(t.nsecsElapsed()) / 1e6;
}

int open(const QString& path) {
    TrendView view(nullptr);
    view.resize(1200, 700);
    view.show();
    view.replotNow();
    const qint64 rssBefore = statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    QFutureWatcher<RecordingReview> watcher;
    int lastPercent = -1;
    QObject::connect(&watcher, &QFutureWatcher<RecordingReview>::progressValueChanged, [&](int v) {
        // Progress on standard error, as any command-line use shows it.
        if (v / 10 != lastPercent) {
            lastPercent = v / 10;
            std::fprintf(stderr, "\rreading %s: %d %%", qPrintable(path), lastPercent);
        }
    });
    // Event-loop delay while the file is read: the window answers meanwhile.
    QElapsedTimer probe;
    probe.start();
    double worstLagMs = 0;
    QTimer lagTimer;
    lagTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&lagTimer, &QTimer::timeout, [&] {
        worstLagMs = std::max(worstLagMs, double(probe.nsecsElapsed()) / 1e6 - 10.0);
        probe.restart();
    });
    lagTimer.start(10);
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<RecordingReview>::finished, &loop,
                     &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(
        [](QPromise<RecordingReview>& promise, const QString& file) {
            promise.setProgressRange(0, 1000);
            ReviewLoadOptions options;
            options.progress = [&promise](qint64 done, qint64 total) {
                promise.setProgressValue(int(done * 1000 / std::max<qint64>(total, 1)));
                return true;
            };
            promise.addResult(loadRecording(file, options));
        },
        path));
    loop.exec();
    lagTimer.stop();
    std::fprintf(stderr, "\n");
    QFuture<RecordingReview> future = watcher.future();
    RecordingReview review = future.takeResult();  // as the window takes it: held once
    const double readMs = double(clock.nsecsElapsed()) / 1e6;
    if (!review.ok()) {
        std::fprintf(stderr, "refused: problem %d line %lld\n", int(review.problem), review.line);
        return 1;
    }
    const qint64 rows = review.rows;
    const std::size_t seriesBytes = review.series.memoryBytes();
    view.showReview(path, std::move(review));
    view.replotNow();
    const double firstDrawMs = double(clock.nsecsElapsed()) / 1e6;
    std::printf("rows %lld\nread_ms %.0f\nopen_to_first_draw_ms %.0f\n", rows, readMs, firstDrawMs);
    std::printf("worst_event_loop_delay_while_reading_ms %.1f\n", worstLagMs);
    std::printf("series_bytes %zu\nseries_bytes_per_reading %.2f\n", seriesBytes,
                double(seriesBytes) / double(rows));
    std::printf("rss_before_kib %lld\nrss_after_kib %lld\npeak_rss_kib %lld\n", rssBefore,
                statusKiB("VmRSS:"), statusKiB("VmHWM:"));
    std::printf("gap_marks_whole %d\noverload_marks_whole %d\n", view.gapMarks(),
                view.overloadMarks());

    // Redraws: the whole month panned, an hour panned across the month, and zooming in from the
    // month to a minute and out again, each drawn as the screen would.
    const double first = view.shownSeries().firstTime();
    const double last = view.shownSeries().lastTime();
    const double month = last - first;
    Timings whole, hour, zoom, exact;
    for (int i = 0; i < 30; ++i) {
        view.plot->xAxis->setRange(first + month * 0.001 * i, last + month * 0.001 * i);
        whole.ms.push_back(timeReplot(view));
    }
    for (int i = 0; i < 60; ++i) {
        const double from = first + month * (i / 60.0);
        view.plot->xAxis->setRange(from, from + 3600);
        hour.ms.push_back(timeReplot(view));
    }
    const double middle = first + month / 2;
    for (double span = month; span > 60; span /= 2) {
        view.plot->xAxis->setRange(middle - span / 2, middle + span / 2);
        zoom.ms.push_back(timeReplot(view));
    }
    for (double span = 60; span < month; span *= 2) {
        view.plot->xAxis->setRange(middle - span / 2, middle + span / 2);
        zoom.ms.push_back(timeReplot(view));
    }
    for (int i = 0; i < 30; ++i) {
        const double from = middle + i * 30;
        view.plot->xAxis->setRange(from, from + 300);  // five minutes: every reading drawn
        exact.ms.push_back(timeReplot(view));
    }
    view.plot->xAxis->setRange(middle - 1800, middle + 1800);
    view.replotNow();
    std::printf("hour_draws_every_reading %d\nhour_points %d\n", int(view.drawsEveryReading()),
                view.plottedPoints());
    whole.print("redraw_month_pan");
    hour.print("redraw_hour_pan");
    zoom.print("redraw_zoom_steps");
    exact.print("redraw_five_minutes_every_reading");
    std::printf("peak_rss_end_kib %lld\n", statusKiB("VmHWM:"));
    return 0;
}

int live(int days, int speed) {
    TrendView view(nullptr);
    view.resize(1200, 700);
    view.show();
    view.replotNow();
    const qint64 rssBefore = statusKiB("VmRSS:");
    const qint64 total = qint64(days) * 172'800;
    // Each turn feeds the readings due by now: the meter's 2 readings a second, speed times faster.
    qint64 fed = 0;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer probe;
    probe.start();
    double worstLagMs = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    qint64 reported = 0;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        worstLagMs = std::max(worstLagMs, double(probe.nsecsElapsed()) / 1e6 - 10.0);
        probe.restart();
        const qint64 due = std::min(total, clock.elapsed() * speed * 2 / 1000);
        for (; fed < due; ++fed) {
            const bool overload = fed % 50'021 == 7;
            view.addReading(double(kStartMs + fed * 500) / 1000.0,
                            overload ? std::nullopt : std::optional<double>(amperesAt(fed)),
                            overload);
        }
        if (fed - reported >= 17'280) {
            reported = fed;
            std::fprintf(stderr, "\rlive: %.1f of %d days", double(fed) / 172'800.0, days);
        }
        if (fed >= total) loop.quit();
    });
    feeder.start(10);
    loop.exec();
    std::fprintf(stderr, "\n");
    view.replotNow();
    const double wallS = double(clock.nsecsElapsed()) / 1e9;
    std::printf("readings %lld\nwall_s %.1f\nspeed_x %.0f\n", fed, wallS,
                double(fed) * 0.5 / wallS);
    std::printf("worst_event_loop_delay_ms %.1f\n", worstLagMs);
    std::printf("series_bytes %zu\nseries_bytes_per_reading %.2f\n",
                view.liveSeries().memoryBytes(),
                double(view.liveSeries().memoryBytes()) / double(fed));
    std::printf("rss_before_kib %lld\nrss_after_kib %lld\nrss_growth_kib %lld\npeak_rss_kib %lld\n",
                rssBefore, statusKiB("VmRSS:"), statusKiB("VmRSS:") - rssBefore,
                statusKiB("VmHWM:"));
    Timings redraw;
    for (int i = 0; i < 20; ++i) redraw.ms.push_back(timeReplot(view));
    redraw.print("redraw_week");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "generate") == 0) {
        QCoreApplication app(argc, argv);
        return generate(QString::fromLocal8Bit(argv[2]),
                        argc > 3 ? std::atoll(argv[3]) : 5'184'000);
    }
    QApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "open") == 0)
        return open(QString::fromLocal8Bit(argv[2]));
    if (argc >= 2 && std::strcmp(argv[1], "live") == 0)
        return live(argc > 2 ? std::atoi(argv[2]) : 7, argc > 3 ? std::atoi(argv[3]) : 1000);
    std::fprintf(stderr,
                 "usage: bench-month generate FILE [ROWS] | open FILE | live [DAYS] [SPEED]\n");
    return 2;
}
