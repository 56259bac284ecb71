// Alarm marks on the trend: a recording under review whose events file holds many alarms (the
// marks set as the window sets them once the file is read), drawn, then the view closed; and
// marks added one at a time while live readings are drawn.
//   bench-review-marks [MARKS]   MARKS marks (default 200,000), half starts and half ends
// Figures go to standard output as "name value" lines.

#include "storage/recording_review.h"
#include "ui/trend_view.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kStartMs = 1'796'083'200'000LL;  // 2026-12-01T00:00:00Z
constexpr qint64 kPeriodMs = 510;

// A recording of rows readings, one a period, as the window writes it.
RecordingReview recordingOf(int rows) {
    QByteArray csv = "time,elapsed_s,amperes,display,unit,acdc,overload\r\n";
    for (int i = 0; i < rows; ++i) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(kStartMs + i * kPeriodMs, Qt::UTC);
        const QByteArray amperes = QByteArray::number(10.0 + (i % 7), 'f', 1);
        csv += time.toString(Qt::ISODateWithMs).toUtf8() + ',' +
               QByteArray::number(double(i * kPeriodMs) / 1000.0, 'f', 3) + ',' + amperes + ',' +
               amperes + ",A,AC,0\r\n";
    }
    return parseRecording(csv);
}

// A mark at every reading's time, alternating start and end: a noisy meter at its limit.
std::vector<TrendView::AlarmMark> marksOf(int count) {
    std::vector<TrendView::AlarmMark> marks;
    marks.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        marks.push_back({double(kStartMs + i * kPeriodMs) / 1000.0, i % 2 == 0});
    }
    return marks;
}

void figure(const char* name, qint64 value) {
    std::printf("%s %lld\n", name, static_cast<long long>(value));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 200'000;
    figure("marks", count);

    // Review: the marks set once the file is read, the first draw, then the view closed.
    {
        auto view = std::make_unique<TrendView>(nullptr);
        view->resize(1000, 500);
        view->show();
        view->showReview(QStringLiteral("bench.csv"), recordingOf(count));
        QElapsedTimer timer;
        timer.start();
        view->setReviewAlarmMarks(marksOf(count));
        view->replotNow();
        figure("review_open_ms", timer.elapsed());
        timer.restart();
        view->leaveReview();
        view->replotNow();
        figure("review_leave_ms", timer.elapsed());
        view->showReview(QStringLiteral("bench.csv"), recordingOf(count));
        view->setReviewAlarmMarks(marksOf(count));
        view->replotNow();
        timer.restart();
        view.reset();
        figure("review_close_ms", timer.elapsed());
    }

    // Live: a mark with each of the first marks readings, drawn every 50 readings.
    {
        auto view = std::make_unique<TrendView>(nullptr);
        view->resize(1000, 500);
        view->show();
        const int live = count / 10;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < live; ++i) {
            const double t = double(kStartMs + i * kPeriodMs) / 1000.0;
            view->addReading(t, 10.0 + (i % 7));
            view->addAlarmMark({t, i % 2 == 0});
            if (i % 50 == 49) view->replotNow();
        }
        figure("live_marks", live);
        figure("live_ms", timer.elapsed());
        timer.restart();
        view.reset();
        figure("live_close_ms", timer.elapsed());
    }
    return 0;
}
