#pragma once
// What the alarm tests share: a bell that counts its rings, the red a frame shows in alarm, and
// settings with a high limit.

#include "ui/alarm_settings.h"
#include "ui/window_alarms.h"

#include <QColor>
#include <QImage>
#include <QWidget>

// The bell as a test hears it: how often it was asked to ring.
class CountingSound : public AlarmSound {
  public:
    void play() override { ++plays; }
    int plays = 0;
};

// Pixels of a widget, as drawn now, that are plainly red.
inline int redPixels(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 70 && c.blue() < 70) ++count;
        }
    }
    return count;
}

inline AlarmSettings highLimit(double high) {
    AlarmSettings settings;
    settings.limits.high = high;
    return settings;
}
