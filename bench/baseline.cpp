// bench-baseline: the least a program of this kind does, to measure clampmeter against. One
// window, one Qt Charts line chart of 51 points, and a 10 ms precise timer that retitles the chart
// every 51 ticks. Its text is drawn in the Song face the window uses (AR PL UMing CN on Debian,
// the same list of families), so the face's memory and start-up count on both sides, and its title
// is Chinese. No serial port.
//   bench-baseline [--exit-after-shown]

#include "app/first_paint_quitter.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QFont>
#include <QLineSeries>
#include <QTimer>
#include <QValueAxis>
#include <cmath>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool exitAfterShown =
        QApplication::arguments().contains(QStringLiteral("--exit-after-shown"));
    // The window's Song face (its songFont(): the same families in the same order).
    QFont song;
    song.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                      QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    song.setPointSizeF(9);
    QApplication::setFont(song);

    auto* series = new QLineSeries;
    for (int i = 0; i < 51; ++i) series->append(i, std::sin(i / 8.0));
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->createDefaultAxes();
    chart->legend()->hide();
    chart->setTitleFont(song);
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
