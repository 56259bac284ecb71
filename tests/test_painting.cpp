// What the window paints, read back from images of its widgets: the readout's segments and
// points, their stacking where they overlap, and the curve's line and title. The other window
// tests read the colours and data the widgets keep; these catch a widget that keeps the right
// values but draws them wrong.

#include "frames_support.h"
#include "protocol/clamp_meter_model.h"
#include "test_support.h"

#include <QImage>
#include <QtTest>
#include <cmath>

#include "protocol/reading.h"
#include "present/segments.h"
#include "ui/color_values.h"
#include "ui/curve_chart.h"
#include "ui/main_window.h"
#include "ui/readout_widget.h"

namespace {

// One dispatcher call that is not a request turn, on a delivered frame.
void handle(MainWindow& form, const QByteArray& frame) {
    handOver(form, frame);
}

// The pixels of rect in image that are not exactly colour.
int pixelsOtherThan(const QImage& image, const QRect& rect, QColor colour) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixelColor(x, y).rgb() != colour.rgb()) ++count;
        }
    }
    return count;
}

// A pixel of the curve's blue line or dots, antialiased edges included; grid, axes, plate and
// text are all grey or white.
bool isLinePixel(QColor c) {
    return c.blue() - c.red() > 40;
}

}  // namespace

class PaintingTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup() { form_.reset(); }

    void segmentsShowLitDarkAndUnlitAsThePanel_data();
    void segmentsShowLitDarkAndUnlitAsThePanel();
    void litThirdPointIsDrawnWhole();
    void litBarsStayAboveUnlitOnes_data();
    void litBarsStayAboveUnlitOnes();
    void gapBreaksTheLine();
    void titleIsDrawnWithItsSpaces_data();
    void titleIsDrawnWithItsSpaces();

  private:
    std::unique_ptr<MainWindow> form_;
};

void PaintingTest::init() {
    form_ = std::make_unique<MainWindow>(manualOptions());
    form_->show();  // lays the widgets out at their sizes
}

// --- readout -----------------------------------------------------------------------------------

void PaintingTest::segmentsShowLitDarkAndUnlitAsThePanel_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");
    QTest::newRow("88.88 A, every bar lit") << 8888 << 0x12;
    QTest::newRow("1234 mA") << 1234 << 0x20;
    QTest::newRow("overload 0L") << 10000 << 0x11;
    QTest::newRow("0.000 A, mostly blank") << 0 << 0x13;
}

void PaintingTest::segmentsShowLitDarkAndUnlitAsThePanel() {
    QFETCH(int, count);
    QFETCH(int, status);
    ReadoutPanel* readout = form_->readout;
    readout->showReading(clampMeterModel().decodeReading(count, status));

    const QImage image = readout->grab().toImage();
    const QColor lit = resolveColorValue(kColorWindowFrame, readout->palette());
    // A spot of the panel's face that nothing covers, left of the digits and below the minus bar.
    const QColor face = image.pixelColor(TwipPlacement::toPixelsX(readout, 240),
                                         TwipPlacement::toPixelsY(readout, 4400));
    QVERIFY(lit != face);

    for (const Segment s : {SegA, SegB, SegC, SegD, SegE, SegF, SegG}) {
        for (int position = 0; position < 4; ++position) {
            const PictureControl* segment = readout->segment(s, position);
            const bool on = segment->backColor() == kColorWindowFrame;
            // The middle of a bar: its ends may lie under a neighbour.
            const QColor painted = image.pixelColor(segment->geometry().center());
            QVERIFY2(painted == (on ? lit : face),
                     qPrintable(QStringLiteral("segment %1 at %2 painted %3")
                                    .arg(int(s))
                                    .arg(position)
                                    .arg(painted.name())));
        }
    }
}

void PaintingTest::litThirdPointIsDrawnWhole() {
    ReadoutPanel* readout = form_->readout;
    readout->showReading(clampMeterModel().decodeReading(1234, 0x11));  // 123.4 A: the third point
    QCOMPARE(readout->decimalPoint(2)->backColor(), kColorWindowFrame);

    const QImage image = readout->grab().toImage();
    const QColor lit = resolveColorValue(kColorWindowFrame, readout->palette());
    // The spare box lies over the lower half of this point; the whole square must still be lit.
    QCOMPARE(pixelsOtherThan(image, readout->decimalPoint(2)->geometry(), lit), 0);
}

void PaintingTest::litBarsStayAboveUnlitOnes_data() {
    QTest::addColumn<int>("firstCount");
    QTest::addColumn<int>("firstStatus");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");
    // "0" after "8": the middle bar goes out and lies across the corners of four lit ones.
    QTest::newRow("0.00 after 88.88") << 8888 << 0x12 << 0 << 0x12;
    QTest::newRow("7777 after 8888") << 8888 << 0x10 << 7777 << 0x10;
    QTest::newRow("0L after 88.88") << 8888 << 0x12 << 10000 << 0x11;
}

void PaintingTest::litBarsStayAboveUnlitOnes() {
    QFETCH(int, firstCount);
    QFETCH(int, firstStatus);
    QFETCH(int, count);
    QFETCH(int, status);
    ReadoutPanel* readout = form_->readout;
    readout->showReading(clampMeterModel().decodeReading(firstCount, firstStatus));
    readout->showReading(clampMeterModel().decodeReading(count, status));

    const QImage image = readout->grab().toImage();
    const QColor lit = resolveColorValue(kColorWindowFrame, readout->palette());
    int litBars = 0;
    for (const Segment s : {SegA, SegB, SegC, SegD, SegE, SegF, SegG}) {
        for (int position = 0; position < 4; ++position) {
            const PictureControl* segment = readout->segment(s, position);
            if (segment->backColor() != kColorWindowFrame) continue;
            ++litBars;
            QVERIFY2(pixelsOtherThan(image, segment->geometry(), lit) == 0,
                     qPrintable(QStringLiteral("lit segment %1 at %2 has unlit pixels")
                                    .arg(int(s))
                                    .arg(position)));
        }
    }
    QVERIFY(litBars > 0);
}

// --- curve -------------------------------------------------------------------------------------

void PaintingTest::gapBreaksTheLine() {
    form_->showCurveView();
    // 2 A with one overload among them, which ends up at index 20, then the places not read
    // since the opening: whatever a gap were drawn as, 0 or its neighbours' 2 A, it would lie
    // inside the plot, and so would a place never read drawn as 0 A.
    for (int n = 0; n < 10; ++n) handle(*form_, liveFrame(20, 0x11));
    handle(*form_, liveFrame(10000, 0x11));
    for (int n = 0; n < 20; ++n) handle(*form_, liveFrame(20, 0x11));
    CurveChart* curve = form_->curve;
    QVERIFY(!curve->data()[20].has_value());
    QCOMPARE(curve->data()[19], std::optional<double>(2.0));
    QCOMPARE(curve->data()[21], std::optional<double>(2.0));
    QVERIFY(!curve->data()[50].has_value());

    curve->replot();
    const QImage image = curve->grab().toImage();
    const QRect plot = curve->axisRect()->rect();
    // Every line pixel between two samples, top to bottom of the plotting area, clear of the
    // samples' dots (6 px wide).
    const auto linePixelsBetween = [&](int from, int to) {
        const int left = int(std::lround(curve->xAxis->coordToPixel(from))) + 5;
        const int right = int(std::lround(curve->xAxis->coordToPixel(to))) - 5;
        int count = 0;
        for (int x = left; x <= right; ++x) {
            for (int y = plot.top(); y <= plot.bottom(); ++y) {
                count += isLinePixel(image.pixelColor(x, y));
            }
        }
        return count;
    };
    QVERIFY(linePixelsBetween(21, 22) > 0);  // the line is there where it is unbroken
    QCOMPARE(linePixelsBetween(19, 21), 0);
    // The places never read: no line, no dot, no drop to 0 A after the oldest reading.
    QCOMPARE(linePixelsBetween(30, 50), 0);
}

void PaintingTest::titleIsDrawnWithItsSpaces_data() {
    QTest::addColumn<int>("count");  // -1: the title of the view's opening
    QTest::newRow("opening") << -1;
    QTest::newRow("1.23 A") << 123;
    QTest::newRow("overload OL") << 10000;
}

void PaintingTest::titleIsDrawnWithItsSpaces() {
    QFETCH(int, count);
    form_->showCurveView();
    if (count >= 0) handle(*form_, liveFrame(count, 0x12));
    CurveChart* curve = form_->curve;
    const QString title = curve->title();
    QVERIFY(title.contains(QStringLiteral("            Y:")));
    QCOMPARE(curve->titleElement()->text(), title);

    curve->replot();
    const QImage image = curve->grab().toImage();
    const QRect box = curve->titleElement()->rect();
    int left = box.right(), right = box.left();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (image.pixelColor(x, y).lightness() < 160) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    const QFontMetrics metrics(curve->titleElement()->font());
    const int drawn = right - left + 1;
    const int withSpaces = metrics.horizontalAdvance(title);
    const int folded = metrics.horizontalAdvance(title.simplified());
    QVERIFY2(withSpaces - folded > 30, "the font's spaces are too narrow to tell");
    QVERIFY2(std::abs(drawn - withSpaces) <= 4,
             qPrintable(QStringLiteral("drawn %1 px, the text with its spaces %2 px, folded %3 px")
                            .arg(drawn)
                            .arg(withSpaces)
                            .arg(folded)));
}

QTEST_MAIN(PaintingTest)
#include "test_painting.moc"
