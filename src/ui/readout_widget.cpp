#include "ui/readout_widget.h"

#include "present/readout_plan.h"
#include "present/spoken_readout.h"
#include "ui/color_values.h"

#include <QAccessible>
#include <QEvent>
#include <algorithm>

namespace {

struct Box {
    int left, top, width, height;
};

// Where each segment sits, in twips, by segment and digit position.
// clang-format off
constexpr std::array<std::array<Box, 4>, 7> kSegmentBoxes{{
    /* a */ {{{480, 1680, 1215, 255}, {2400, 1680, 1215, 255}, {4560, 1680, 735, 255}, {6480, 1680, 735, 255}}},
    /* b */ {{{1440, 1680, 255, 1335}, {3360, 1680, 255, 1335}, {5280, 1680, 255, 1335}, {7200, 1680, 255, 1335}}},
    /* c */ {{{1440, 3000, 255, 1335}, {3360, 3000, 255, 1335}, {5280, 3000, 255, 1335}, {7200, 3000, 255, 1335}}},
    /* d */ {{{480, 4080, 1215, 255}, {2400, 4080, 1215, 255}, {4560, 4080, 735, 255}, {6480, 4080, 735, 255}}},
    /* e */ {{{480, 3000, 255, 1335}, {2400, 3000, 255, 1335}, {4320, 3000, 255, 1335}, {6240, 3000, 255, 1335}}},
    /* f */ {{{480, 1680, 255, 1335}, {2400, 1680, 255, 1335}, {4320, 1680, 255, 1335}, {6240, 1680, 255, 1335}}},
    /* g */ {{{480, 2880, 1215, 255}, {2400, 2880, 1215, 255}, {4560, 2880, 735, 255}, {6480, 2880, 735, 255}}},
}};
// clang-format on
constexpr std::array<int, 3> kPointLefts{1920, 3840, 5760};
constexpr int kPointTop = 4080;
constexpr int kPointSize = 255;
constexpr Box kMinusBar{120, 3000, 495, 255};
constexpr double kUnitPoints = 42;
constexpr double kAcdcPoints = 15.75;

}  // namespace

QRect ReadoutPanel::segmentTwips(Segment segment, int position) {
    const Box& b = kSegmentBoxes[std::size_t(segment)][std::size_t(position)];
    return {b.left, b.top, b.width, b.height};
}

QRect ReadoutPanel::pointTwips(int k) {
    return {kPointLefts[std::size_t(k)], kPointTop, kPointSize, kPointSize};
}

QRect ReadoutPanel::minusBarTwips() {
    return {kMinusBar.left, kMinusBar.top, kMinusBar.width, kMinusBar.height};
}

ReadoutPanel::ReadoutPanel(QWidget* parent) : FrameControl(QString(), parent) {
    acdcLabel_ = new LabelControl(QStringLiteral("AC"), this);
    acdcLabel_->twips.place(120, 2040, 495, 495);
    acdcLabel_->setFont(songFont(kAcdcPoints, true));
    unitLabel_ = new LabelControl(QStringLiteral("mA"), this);
    unitLabel_->twips.place(7920, 3840, 855, 735);
    unitLabel_->setFont(songFont(kUnitPoints, false));
    minusBar_ = new PictureControl(this, kColorMenuText);
    minusBar_->twips.place(kMinusBar.left, kMinusBar.top, kMinusBar.width, kMinusBar.height);
    for (std::size_t k = 0; k < points_.size(); ++k) {
        points_[k] = new PictureControl(this, kColorButtonFace);
        points_[k]->twips.place(kPointLefts[k], kPointTop, kPointSize, kPointSize);
    }
    // The spare box overlaps the lower half of the third point; it stays beneath the points so a
    // lit point is drawn whole.
    spareBox_ = new PictureControl(this, kColorButtonFace);
    spareBox_->twips.place(5760, 4200, 255, 255);
    spareBox_->lower();
    for (std::size_t s = 0; s < kSegmentBoxes.size(); ++s) {
        for (std::size_t i = 0; i < 4; ++i) {
            const Box& b = kSegmentBoxes[s][i];
            segments_[s][i] = new PictureControl(this, kColorButtonFace);
            segments_[s][i]->twips.place(b.left, b.top, b.width, b.height);
        }
    }
    unitLabel_->setObjectName(QStringLiteral("unitLabel"));
    acdcLabel_->setObjectName(QStringLiteral("acdcLabel"));
    minusBar_->setObjectName(QStringLiteral("minusBar"));
    retranslate();
}

void ReadoutPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    FrameControl::changeEvent(event);
}

void ReadoutPanel::resizeEvent(QResizeEvent* event) {
    FrameControl::resizeEvent(event);
    scaleToSize();
}

void ReadoutPanel::scaleToSize() {
    const int designedWidth = TwipPlacement::toPixelsX(this, twips.width());
    const int designedHeight = TwipPlacement::toPixelsY(this, twips.height());
    if (designedWidth <= 0 || designedHeight <= 0) return;
    // Never smaller than designed: the places at the designed size are the display's own.
    const double scale = std::max(1.0, std::min(double(width()) / designedWidth,
                                                double(height()) / designedHeight));
    const QPoint shift(int((width() - designedWidth * scale) / 2),
                       int((height() - designedHeight * scale) / 2));
    const QPoint centred(std::max(0, shift.x()), std::max(0, shift.y()));
    for (QObject* child : children()) {
        if (auto* box = dynamic_cast<PictureControl*>(child)) box->twips.setScale(scale, centred);
        if (auto* label = dynamic_cast<LabelControl*>(child)) label->twips.setScale(scale, centred);
    }
    if (scale == scale_) return;
    scale_ = scale;
    acdcLabel_->setFont(songFont(kAcdcPoints * scale, true));
    unitLabel_->setFont(songFont(kUnitPoints * scale, false));
}

void ReadoutPanel::retranslate() {
    setTitle(tr("实时电流值"));
    nameReading();
}

void ReadoutPanel::nameReading() {
    // Set only when it changes: the same reading every period must not make a screen reader
    // repeat it.
    const QString spoken = shown_ ? spokenReadout(*shown_, unitLabel_->text()) : tr("无读数");
    if (accessibleName() == spoken) return;
    setAccessibleName(spoken);  // Qt announces the new name itself
    // The sentence is also the readout's value: readers that follow values hear the change too.
    QAccessibleValueChangeEvent changed(this, spoken);
    QAccessible::updateAccessibility(&changed);
}

void ReadoutPanel::showReading(const Reading& reading) {
    draw(reading);
    shown_ = reading;
    nameReading();
}

void ReadoutPanel::showOpeningReading(const Reading& reading) {
    draw(reading);
    shown_.reset();
    nameReading();
}

void ReadoutPanel::draw(const Reading& reading) {
    const ReadoutPlan plan = planReadout(reading);
    // Labels are only touched when their text changes: a new reading every tick must not
    // re-lay them out every tick.
    if (plan.unitText && unitLabel_->text() != *plan.unitText) unitLabel_->setText(*plan.unitText);
    minusBar_->setVisible(plan.minusVisible);
    if (acdcLabel_->text() != plan.acdcText) acdcLabel_->setText(plan.acdcText);
    // Each point is given its final colour once, so a reading that repeats repaints nothing.
    for (int k = 0; k < 3; ++k) {
        points_[std::size_t(k)]->setBackColor(k == plan.litPoint ? kSegmentOnColor
                                                                 : kSegmentOffColor);
    }
    for (int position = 0; position < 4; ++position) {
        drawDigit(position, plan.digitCodes[std::size_t(position)]);
    }
}

void ReadoutPanel::showNoReading() {
    minusBar_->hide();
    for (PictureControl* point : points_) point->setBackColor(kSegmentOffColor);
    for (int position = 0; position < 4; ++position) drawDigit(position, kSymbolMinus);
    shown_.reset();
    nameReading();
}

void ReadoutPanel::drawDigit(int position, int code) {
    const std::optional<std::uint8_t> mask = segmentMask(code);
    if (!mask) return;
    if (position > 3 || position < 0) return;
    const auto i = std::size_t(position);
    const std::array<bool, 7> lit = litSegments(*mask);
    // Each segment is given its final colour in one step, so one that keeps its colour is not
    // repainted.
    for (const Segment s : {SegG, SegE, SegF, SegB, SegC, SegD, SegA}) {
        PictureControl* control = segments_[std::size_t(s)][i];
        const bool on = lit[std::size_t(s)];
        const bool wasOn = control->backColor() == kSegmentOnColor;
        control->setBackColor(on ? kSegmentOnColor : kSegmentOffColor);
        // Bars overlap at the corners: a bar that lights comes above its neighbours and one that
        // goes out below them, so no unlit bar ever covers a lit one.
        if (on && !wasOn) control->raise();
        if (!on && wasOn) control->lower();
    }
}
