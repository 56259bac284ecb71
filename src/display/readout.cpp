// The imitation of the meter's display: four seven-segment digits, three decimal points, the
// minus bar, the unit and AC/DC. The plan of what to show is computed apart from the widgets.

#include "app/form1.h"
#include "display/readout_plan.h"
#include "display/segments.h"

void Form1::ShowReading(double value) {
    const ReadoutPlan plan = planReadout(value, state.statusByte);
    // Labels are only touched when their text changes: a new reading every tick must not
    // re-lay them out every tick.
    if (plan.unitText && UnitDisplay->text() != *plan.unitText)
        UnitDisplay->setText(*plan.unitText);
    Picture3->setVisible(plan.minusVisible);
    if (Label8->text() != plan.acdcText) Label8->setText(plan.acdcText);
    // All points out, then the one of the plan lit: each point is given its final colour once,
    // so a reading that repeats repaints nothing.
    for (int k = 0; k < 3; ++k) {
        Picture2[std::size_t(k)]->setBackColor(k == plan.litPoint ? kSegmentOnColor
                                                                  : kSegmentOffColor);
    }
    for (int position = 0; position < 4; ++position) {
        DrawDigit(position, plan.digitCodes[std::size_t(position)]);
    }
}

void Form1::DrawDigit(int position, int code) {
    const std::optional<std::uint8_t> mask = segmentMask(code);
    if (!mask) return;
    if (position > 3 || position < 0) return;
    const auto i = std::size_t(position);
    // Every segment out, then those of the symbol lit. Each segment is given its final colour in
    // one step, so one that keeps its colour is not repainted.
    const std::array<bool, 7> lit = litSegments(*mask);
    const std::array<std::pair<Segment, PictureControl*>, 7> order = {{{SegG, lcd_g[i]},
                                                                       {SegE, lcd_e[i]},
                                                                       {SegF, lcd_f[i]},
                                                                       {SegB, lcd_b[i]},
                                                                       {SegC, lcd_c[i]},
                                                                       {SegD, lcd_d[i]},
                                                                       {SegA, lcd_a[i]}}};
    for (const auto& [segment, control] : order) {
        const bool on = lit[std::size_t(segment)];
        const bool wasOn = control->backColor() == kSegmentOnColor;
        control->setBackColor(on ? kSegmentOnColor : kSegmentOffColor);
        // Bars overlap at the corners: a bar that lights comes above its neighbours and one that
        // goes out below them, so no unlit bar ever covers a lit one.
        if (on && !wasOn) control->raise();
        if (!on && wasOn) control->lower();
    }
}
