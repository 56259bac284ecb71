// bench-baseline: the least a program of this kind does, to measure clampmeter against. One
// window, one Qt Charts line chart of 51 points, and a 10 ms precise timer that retitles the chart
// every 51 ticks. The title is Chinese, so the baseline loads a CJK face as the program must. No
// serial port.
//   bench-baseline [--exit-after-shown]

#include "app/first_paint_quitter.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QLineSeries>
#include <QTimer>
#include <QValueAxis>
#include <cmath>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool exitAfterShown =
        QApplication::arguments().contains(QStringLiteral("--exit-after-shown"));

    auto* series = new QLineSeries;
    for (int i = 0; i < 51; ++i) series->append(i, std::sin(i / 8.0));
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->createDefaultAxes();
    chart->legend()->hide();
    chart->setTitle(QStringLiteral("电流 0"));

    QChartView view(chart);
    view.resize(829, 692);  // about clampmeter's window
    FirstPaintQuitter quitter;
    if (exitAfterShown) view.viewport()->installEventFilter(&quitter);  // the view paints there

    int ticks = 0;
    int periods = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, chart, [&] {
        if (++ticks < 51) return;
        ticks = 0;
        chart->setTitle(QStringLiteral("电流 %1").arg(++periods));
    });
    timer.start();

    view.show();
    return QApplication::exec();
}
