#pragma once
// Reads an overview place back from its pixels and labels, and the big readout's figure for the
// same reading, so tests compare what the user sees in each place with what the readout shows.

#include "present/readout_plan.h"
#include "present/segments.h"
#include "ui/color_values.h"
#include "ui/overview_panel.h"
#include "ui/readout_widget.h"

#include <QImage>
#include <QLabel>
#include <array>
#include <functional>
#include <optional>

inline constexpr std::array<Segment, 7> kSegments{SegA, SegB, SegC, SegD, SegE, SegF, SegG};

// Where a seven-segment figure's boxes are in an image.
struct FigureBoxes {
    std::function<QRect(Segment, int)> segment;
    std::function<QRect(int)> point;
    QRect minusBar;
};

// What a figure shows, read from the colours of its boxes' middles: "4.52", "-0.30", "0L",
// "----", as displayText writes a reading.
inline QString readFigure(const QImage& image, const FigureBoxes& boxes, const QColor& lit,
                   const QColor& minusColour) {
    const auto isLit = [&](const QRect& box) {
        return image.pixelColor(box.center()).rgb() == lit.rgb();
    };
    QString text;
    for (int position = 0; position < 4; ++position) {
        std::array<bool, 7> bars{};
        for (const Segment s : kSegments) bars[std::size_t(s)] = isLit(boxes.segment(s, position));
        const std::optional<int> code = symbolForSegments(bars);
        if (!code) return QStringLiteral("<unreadable digit %1>").arg(position);
        if (*code <= 9) text += QChar('0' + *code);
        if (*code == kSymbolMinus) text += QLatin1Char('-');
        if (*code == kSymbolLetterL) text += QLatin1Char('L');
        if (position < 3 && isLit(boxes.point(position))) text += QLatin1Char('.');
    }
    if (image.pixelColor(boxes.minusBar.center()).rgb() == minusColour.rgb())
        text.prepend(QLatin1Char('-'));
    return text;
}

inline QColor litColour(const QWidget* w) {
    return resolveColorValue(kSegmentOnColor, w->palette());
}

inline QColor minusColour(const QWidget* w) {
    return resolveColorValue(kColorMenuText, w->palette());
}

// What the big readout paints for a reading, read back the same way: the reference.
struct BigReadout {
    QString figure;
    QString unit;
    QString acdc;
};

inline BigReadout bigReadoutOf(const Reading& reading) {
    ReadoutPanel readout(nullptr);
    readout.twips.place(0, 0, 8775, 4575);
    readout.show();
    readout.showReading(reading);
    const QImage image = readout.grab().toImage();
    const FigureBoxes boxes{
        [&](Segment s, int position) { return readout.segment(s, position)->geometry(); },
        [&](int k) { return readout.decimalPoint(k)->geometry(); }, readout.minusBar()->geometry()};
    return {readFigure(image, boxes, litColour(&readout), minusColour(&readout)),
            readout.unitLabel()->text(), readout.acdcLabel()->text()};
}

inline QLabel* labelIn(const QWidget* place, const char* name) {
    return place->findChild<QLabel*>(QString::fromLatin1(name));
}

// What one place shows: its figure read from its pixels, and its labels.
struct PlaceShown {
    QString figure;
    QString unit;
    QString acdc;
    QString link;
    QString statistics;
};

inline PlaceShown shownIn(QWidget* place) {
    const auto* readout = place->findChild<OverviewReadout*>();
    if (readout == nullptr) return {QStringLiteral("<no figure>"), {}, {}, {}, {}};
    const QImage image = place->grab().toImage();
    const QPoint at = readout->pos();
    const FigureBoxes boxes{
        [&](Segment s, int position) { return readout->segmentRect(s, position).translated(at); },
        [&](int k) { return readout->pointRect(k).translated(at); },
        readout->minusBarRect().translated(at)};
    return {readFigure(image, boxes, litColour(place), minusColour(place)),
            labelIn(place, "unitLabel")->text(), labelIn(place, "acdcLabel")->text(),
            labelIn(place, "linkLabel")->text(), labelIn(place, "statisticsLabel")->text()};
}

