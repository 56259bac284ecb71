// The trend as people read it: a time window that scrolls with the readings, the read-out under
// the mouse, two cursors and what lies between them, the statistics of what is on screen naming
// the range they cover, a key for the marks, labelled limit lines and the legend clear of the
// lines.

#include "present/trend_window.h"
#include "ui/trend_view.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QtTest>
#include <cmath>
#include <optional>

namespace {

constexpr double kStart = 1797149702.0;  // 2026-12-13T08:15:02Z

// A view of a usual size, shown, its plot laid out.
void showView(TrendView& view) {
    view.resize(900, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.replotNow();
}

// The pixel of the plot at timeS, midway down.
[[nodiscard]] QPoint pixelOf(const TrendView& view, double timeS) {
    return {int(std::lround(view.plot->xAxis->coordToPixel(timeS))),
            view.plot->axisRect()->center().y()};
}

// Moves the mouse over the plot to the pixel of timeS, as a user does; the time it points at.
double moveMouseTo(TrendView& view, double timeS) {
    const QPoint at = pixelOf(view, timeS);
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view.plot->mapToGlobal(at)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.plot, &move);
    return view.plot->xAxis->pixelToCoord(at.x());
}

[[nodiscard]] QString clockTime(double timeS) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(timeS * 1000)))
        .toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

class TrendReadingTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void timeWindowScrollsWithTheReadings_data();
    void timeWindowScrollsWithTheReadings();
    void readOutUnderTheMouse();
    void cursorsSayWhatLiesBetweenThem();
    void statisticsNameTheRangeOnScreen();
    void limitLinesAreLabelledInTheirMetersColour_data();
    void limitLinesAreLabelledInTheirMetersColour();
    void marksHaveAKeyAndTheLegendStaysOffTheLines();
};

void TrendReadingTest::timeWindowScrollsWithTheReadings_data() {
    QTest::addColumn<int>("choice");      // the entry chosen in the time window's list
    QTest::addColumn<double>("seconds");  // 0: every reading
    QTest::newRow("1 min") << 0 << 60.0;
    QTest::newRow("10 min") << 1 << 600.0;
    QTest::newRow("1 h") << 2 << 3600.0;
    QTest::newRow("8 h") << 3 << 8 * 3600.0;
    QTest::newRow("24 h") << 4 << 24 * 3600.0;
    QTest::newRow("all") << 5 << 0.0;
}

// Two hours of readings every second; the chosen window ends at the newest and moves with the
// next one.
void TrendReadingTest::timeWindowScrollsWithTheReadings() {
    QFETCH(int, choice);
    QFETCH(double, seconds);
    TrendView view(nullptr);
    showView(view);
    for (int i = 0; i <= 7200; ++i) view.addReading(kStart + i, 1.0 + (i % 7));
    view.spanBox->setCurrentIndex(choice);

    for (const double newest : {kStart + 7200, kStart + 7210}) {
        if (newest > kStart + 7200) view.addReading(newest, 2.0);
        const QCPRange shown = view.visibleRange();
        const double from = seconds > 0 ? newest - seconds : kStart;
        QCOMPARE(shown.lower, from);
        QVERIFY2(shown.upper >= newest && shown.upper <= newest + (newest - from) * 0.03,
                 qPrintable(QString::number(shown.upper - newest)));
    }
    QVERIFY(view.isFollowing());
}

// Over two lines: the time under the mouse and each line's reading there; none in a line's gap.
void TrendReadingTest::readOutUnderTheMouse() {
    TrendView view(nullptr);
    view.setLiveLines({QStringLiteral("m1"), QStringLiteral("m2")});
    for (int i = 0; i < 40; ++i) {
        view.addLineReading(0, kStart + i, 1.5);
        // m2 is away from 10 s to 30 s.
        if (i < 10 || i >= 30) view.addLineReading(1, kStart + i + 0.2, 4.25);
    }
    showView(view);

    const double at = moveMouseTo(view, kStart + 5.5);
    QCOMPARE(view.pointerText(), QStringLiteral("%1\nm1：1.5 A\nm2：4.25 A").arg(clockTime(at)));
    moveMouseTo(view, kStart + 20.5);
    QVERIFY2(view.pointerText().endsWith(QStringLiteral("\nm1：1.5 A\nm2：—")),
             qPrintable(view.pointerText()));

    // Gone with the mouse.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.plot, &leave);
    QCOMPARE(view.pointerText(), QString());
}

// 1 A for 50 s then 3 A for 50 s; clicks put the cursors at 24.5 s and 74.5 s: ΔI 2 A, and the
// mean of the 25 readings of each between them 2 A.
void TrendReadingTest::cursorsSayWhatLiesBetweenThem() {
    TrendView view(nullptr);
    for (int i = 0; i < 100; ++i) view.addReading(kStart + i, i < 50 ? 1.0 : 3.0);
    showView(view);
    QVERIFY(view.cursorLabel->isHidden());

    view.cursorsBox->click();
    QVERIFY(view.cursorTimes().has_value());
    for (const double t : {kStart + 24.5, kStart + 74.5}) {
        QTest::mouseClick(view.plot, Qt::LeftButton, Qt::NoModifier, pixelOf(view, t));
    }
    const auto [first, second] = *view.cursorTimes();
    QVERIFY2(std::abs(first - (kStart + 24.5)) < 0.2, qPrintable(QString::number(first - kStart)));
    QVERIFY2(std::abs(second - (kStart + 74.5)) < 0.2,
             qPrintable(QString::number(second - kStart)));
    QVERIFY(!view.cursorLabel->isHidden());
    const QString figures = view.cursorLabel->text();
    QVERIFY2(
        figures.startsWith(QStringLiteral("Δt 5")) || figures.startsWith(QStringLiteral("Δt 49.")),
        qPrintable(figures));
    QVERIFY2(figures.endsWith(QStringLiteral("  ΔI 2 A  平均 2 A")), qPrintable(figures));

    view.cursorsBox->click();
    QVERIFY(view.cursorLabel->isHidden());
}

// Two minutes of readings, the last minute shown: the figures are that minute's and say so.
void TrendReadingTest::statisticsNameTheRangeOnScreen() {
    TrendView view(nullptr);
    for (int i = 0; i <= 120; ++i) view.addReading(kStart + i, i <= 60 ? 9.0 : 2.0);
    showView(view);
    view.spanBox->setCurrentIndex(0);  // 1 min
    view.replotNow();

    const QCPRange shown = view.visibleRange();
    const QString text = view.rangeStatisticsLabel->text();
    QVERIFY2(text.startsWith(QStringLiteral("显示范围 %1 – %2：")
                                 .arg(clockTime(shown.lower), clockTime(shown.upper))),
             qPrintable(text));
    // 60 s to 120 s: the 9 A at 60 s and sixty of 2 A.
    QVERIFY2(text.contains(QStringLiteral("最大 9 A")) &&
                 text.contains(QStringLiteral("最小 2 A")) &&
                 text.contains(QStringLiteral("读数 61")),
             qPrintable(text));
}

void TrendReadingTest::limitLinesAreLabelledInTheirMetersColour_data() {
    QTest::addColumn<QString>("meter");  // empty: a window of one meter
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("one meter") << QString() << int(TrendView::kOneLine)
                               << QStringList{QStringLiteral("上限 20.0 A"),
                                              QStringLiteral("下限 5.0 A")}
                               << QColor(220, 0, 0);
    QTest::newRow("the second of several")
        << QStringLiteral("m2") << 1
        << QStringList{QStringLiteral("m2 上限 20.0 A"), QStringLiteral("m2 下限 5.0 A")}
        << TrendView::lineColour(1);
}

void TrendReadingTest::limitLinesAreLabelledInTheirMetersColour() {
    QFETCH(QString, meter);
    QFETCH(int, line);
    QFETCH(QStringList, labels);
    QFETCH(QColor, colour);
    TrendView view(nullptr);
    showView(view);
    view.setAlarmLimits(20.0, 5.0, meter, line);
    QCOMPARE(view.limitLabels(), labels);
    int coloured = 0;
    for (int i = 0; i < view.plot->itemCount(); ++i) {
        const auto* text = qobject_cast<QCPItemText*>(view.plot->item(i));
        if (text && text->visible() && labels.contains(text->text())) {
            QCOMPARE(text->color(), colour);
            ++coloured;
        }
    }
    QCOMPARE(coloured, labels.size());

    view.setAlarmLimits(std::nullopt, std::nullopt);
    QCOMPARE(view.limitLabels(), QStringList());
}

void TrendReadingTest::marksHaveAKeyAndTheLegendStaysOffTheLines() {
    TrendView view(nullptr);
    view.setLiveLines({QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")});
    for (int i = 0; i < 20; ++i) {
        for (int k = 0; k < 3; ++k) view.addLineReading(k, kStart + i + 0.1 * k, 1.0 + k);
    }
    showView(view);
    const QString key = view.marksKeyLabel->text();
    for (const char* meaning : {"间断", "过载", "报警开始", "报警结束"})
        QVERIFY2(key.contains(QString::fromUtf8(meaning)), qPrintable(key));
    QVERIFY(view.plot->legend->visible());
    QVERIFY(!view.plot->legend->outerRect().intersects(view.plot->axisRect()->rect()));
}

QTEST_MAIN(TrendReadingTest)
#include "test_trend_reading.moc"
