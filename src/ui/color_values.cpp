/*
 * Turns a stored colour value into a QColor. With the high bit set, the low byte picks a palette
 * role, and unknown indexes fall back to Window. Otherwise the value is read as RGB.
 */
#include "ui/color_values.h"

QColor resolveColorValue(std::uint32_t value, const QPalette& palette) {
    if (value & 0x80000000u) {
        switch (value & 0xFFu) {
            case 15:
                return palette.color(QPalette::Button);
            case 6:
                return palette.color(QPalette::WindowText);
            case 7:
                return palette.color(QPalette::ButtonText);
            case 5:
                return palette.color(QPalette::Base);
            case 8:
                return palette.color(QPalette::Text);
            default:
                return palette.color(QPalette::Window);
        }
    }
    // Red is the low byte, so kColorGreen (0x00FF00) gives red 0, green 255, blue 0.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}
