// The window's analysis view on a recording already open for review, as a user runs it:
//   bench-analysis-view FILE [RUNS]
// reads FILE into the trend as 打开记录 does, then runs the view's analysis RUNS times (default 3)
// on the series the trend holds, each from the click to the figures shown, and says how much the
// memory grew meanwhile against what the series take (a copy of them would add as much again).
// Figures go to standard output as "name value" lines. Runs offscreen.

#include "ui/analysis_view.h"
#include "storage/recording_review.h"
#include "ui/trend_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ')[0].toLongLong();
    }
    return -1;
}

// The peak resident size starts again from the current one.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench-analysis-view FILE [RUNS]\n");
        return 2;
    }
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    RecordingReview review = loadRecording(args[1]);
    if (!review.ok()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const qint64 rows = review.rows;
    TrendView trend(nullptr);
    trend.showReview(args[1], std::move(review));
    std::size_t seriesBytes = trend.shownSeries().memoryBytes();
    for (int line = 0; line < trend.shownLineNames().size(); ++line)
        seriesBytes += trend.shownLineSeries(line).memoryBytes();

    AnalysisView view(trend, nullptr);
    AnalysisInputs in;
    in.rating = QStringLiteral("100");
    in.voltage = QStringLiteral("230");
    in.threshold = QStringLiteral("6");
    in.phases = QStringLiteral("L1,L2,L3");
    view.setInputs(in);

    std::vector<qint64> times;
    qint64 growthKiB = 0;
    for (int run = 0; run < runs; ++run) {
        const qint64 before = statusKiB("VmRSS:");
        resetPeak();
        QEventLoop loop;
        QObject::connect(&view, &AnalysisView::finished, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        view.analyse();
        if (view.isRunning()) loop.exec();
        times.push_back(timer.elapsed());
        growthKiB = std::max(growthKiB, statusKiB("VmHWM:") - before);
        if (!view.result()) {
            std::fprintf(stderr, "the analysis gave nothing: %s\n",
                         qPrintable(view.messageLabel->text()));
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("rows %lld\n", rows);
    std::printf("series_mib %.1f\n", double(seriesBytes) / (1 << 20));
    std::printf("analyse_ms_median %lld\n", times[times.size() / 2]);
    std::printf("analyse_ms_max %lld\n", times.back());
    std::printf("memory_growth_mib %.1f\n", double(growthKiB) / 1024);
    std::printf("rss_mib %.1f\n", double(statusKiB("VmRSS:")) / 1024);
    const Report& report = view.result()->report;
    for (const MeterDemand& d : report.demand)
        std::printf("%s_peak_a %.6f\n", d.name.toUtf8().constData(), d.peakA());
    return 0;
}
