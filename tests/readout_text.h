#pragma once
// Reads the seven-segment readout of a window back from its segment and point colours, so tests
// compare what the user would see (" 0.00", " 0L ", "----") instead of single controls.

#include <QString>
#include <cstddef>
#include <utility>

#include "ui/color_values.h"
#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_window.h"
#include "ui/readout_widget.h"
#include "ui/status_panel.h"

// The seven segments of one digit position as the mask bits of the segment table.
[[nodiscard]] inline int litMask(const MainWindow& form, int position) {
    const auto i = std::size_t(position);
    const std::pair<const PictureControl*, int> segments[] = {
        {form.readout->segment(SegA, int(i)), 0x01}, {form.readout->segment(SegD, int(i)), 0x02},
        {form.readout->segment(SegC, int(i)), 0x04}, {form.readout->segment(SegB, int(i)), 0x08},
        {form.readout->segment(SegF, int(i)), 0x10}, {form.readout->segment(SegE, int(i)), 0x40},
        {form.readout->segment(SegG, int(i)), 0x80}};
    int mask = 0;
    for (const auto& [segment, bit] : segments) {
        if (segment->backColor() == kColorWindowFrame) {
            mask |= bit;
        } else if (segment->backColor() != kColorButtonFace) {
            return -1;  // a colour no segment should ever have
        }
    }
    return mask;
}

[[nodiscard]] inline QChar symbolOf(int mask) {
    switch (mask) {
        case 0x5F:
            return QChar('0');
        case 0x0C:
            return QChar('1');
        case 0xCB:
            return QChar('2');
        case 0x8F:
            return QChar('3');
        case 0x9C:
            return QChar('4');
        case 0x97:
            return QChar('5');
        case 0xD7:
            return QChar('6');
        case 0x0D:
            return QChar('7');
        case 0xDF:
            return QChar('8');
        case 0x9F:
            return QChar('9');
        case 0x00:
            return QChar(' ');
        case 0x80:
            return QChar('-');
        case 0x52:
            return QChar('L');
        default:
            return QChar('?');
    }
}

// The digits and points as the user sees them: " 0.00", " 0L ", "----". A decimal point sits
// right of its digit; a colour that is neither on nor off shows as '!'.
[[nodiscard]] inline QString readoutText(const MainWindow& form) {
    QString text;
    for (int position = 0; position < 4; ++position) {
        text += symbolOf(litMask(form, position));
        if (position == 3) break;
        const std::uint32_t point =
            form.readout->decimalPoint(int(std::size_t(position)))->backColor();
        if (point == kColorWindowFrame) {
            text += QChar('.');
        } else if (point != kColorButtonFace) {
            text += QChar('!');
        }
    }
    return text;
}
