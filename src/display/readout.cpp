// The imitation of the meter's display: four seven-segment digits, three decimal points, the
// minus bar, the unit and AC/DC. The plan of what to show is computed apart from the widgets.

#include "app/form1.h"
#include "display/readout_plan.h"
#include "display/segments.h"

void Form1::ShowReading(double value) {
    const ReadoutPlan plan = planReadout(value, state.statusByte);
    if (plan.unitText) UnitDisplay->setText(*plan.unitText);
    Picture3->setVisible(plan.minusVisible);
    Label8->setText(plan.acdcText);
    for (PictureControl* point : Picture2) point->setBackColor(kSegmentOffColor);
    for (int position = 0; position < 4; ++position) {
        DrawDigit(position, plan.digitCodes[std::size_t(position)]);
    }
    if (plan.litPoint >= 0 && plan.litPoint < 3) {
        Picture2[std::size_t(plan.litPoint)]->setBackColor(kSegmentOnColor);
    }
}

void Form1::DrawDigit(int position, int code) {
    const std::optional<std::uint8_t> mask = segmentMask(code);
    if (!mask) return;
    if (position > 3 || position < 0) return;
    const auto i = std::size_t(position);
    for (auto* segment : {lcd_g[i], lcd_f[i], lcd_b[i], lcd_c[i], lcd_d[i], lcd_a[i], lcd_e[i]}) {
        segment->setBackColor(kSegmentOffColor);
    }
    const std::array<bool, 7> lit = litSegments(*mask);
    const std::array<std::pair<Segment, PictureControl*>, 7> order = {{{SegG, lcd_g[i]},
                                                                       {SegE, lcd_e[i]},
                                                                       {SegF, lcd_f[i]},
                                                                       {SegB, lcd_b[i]},
                                                                       {SegC, lcd_c[i]},
                                                                       {SegD, lcd_d[i]},
                                                                       {SegA, lcd_a[i]}}};
    for (const auto& [segment, control] : order) {
        if (lit[std::size_t(segment)]) {
            control->setBackColor(kSegmentOnColor);
            control->raise();  // bars overlap at the corners: an unlit one must not cover it
        }
    }
}
