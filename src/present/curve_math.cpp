#include "present/curve_math.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t kSamplesReset = 20;

}  // namespace

CurvePoint curveSample(const Reading& reading) {
    if (reading.isOutOfRange()) return {CurvePoint::Unreadable, 0};
    const std::optional<double> amperes = reading.amperes();
    if (!amperes) return {CurvePoint::Gap, 0};
    return {CurvePoint::Value, *amperes};
}

void emptyNewest(CurveSamples& samples) {
    std::fill(samples.begin(), samples.begin() + kSamplesReset, CurvePoint{CurvePoint::Empty, 0});
}

void pushSample(CurveSamples& samples, CurvePoint sample) {
    std::move_backward(samples.begin(), samples.end() - 1, samples.end());
    samples.front() = sample;
}

namespace {

// 1, 2, 5 or 10 times the power of ten at or below x; rounded up, or to the nearest.
double niceNumber(double x, bool roundUp) {
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    const double q = x / power;
    if (roundUp) return (q <= 1 ? 1 : q <= 2 ? 2 : q <= 5 ? 5 : 10) * power;
    return (q < 1.5 ? 1 : q < 3 ? 2 : q < 7 ? 5 : 10) * power;
}

}  // namespace

CurveValueRange curveValueRange(const CurveSamples& samples) {
    double low = 0, high = 0;
    bool any = false;
    for (const CurvePoint& p : samples) {
        if (p.kind != CurvePoint::Value || !std::isfinite(p.value)) continue;
        low = any ? std::min(low, p.value) : p.value;
        high = any ? std::max(high, p.value) : p.value;
        any = true;
    }
    if (!any) {
        low = 0;
        high = 1;
    } else if (high - low < 1e-9 && high == 0) {
        high = 1;
    } else if (high - low < 1e-9) {
        const double pad = std::max(std::abs(high) * 0.1, 0.001);
        low -= pad;
        high += pad;
    }
    // Widened to whole steps of a round size, about four of them over the span.
    constexpr int kNominalTicks = 5;
    const double span = niceNumber(high - low, true);
    const double step = niceNumber(span / (kNominalTicks - 1), false);
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

QString formatSampleShort(double value) {
    if (value == 0.0) {
        return QStringLiteral("0");  // also for -0
    }
    if (!std::isfinite(value)) {
        return QString::number(value);
    }
    // Enough places after the point for 15 significant digits, written without an exponent so
    // that the smallest samples (1e-5 A) read 0.00001 rather than 1e-05.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    const int decimals = std::clamp(14 - magnitude, 0, 30);
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

QString curveOpeningTitle() {
    return QStringLiteral("I = 0.00mA            Y:mA        X:0.5S");
}

QString curveTitle(CurvePoint sample) {
    const QString number = sample.kind == CurvePoint::Gap ? QStringLiteral("OL")
                           : sample.kind == CurvePoint::Unreadable
                               ? QStringLiteral("----")
                               : formatSampleShort(sample.value);
    return QStringLiteral("I = ") + number + QStringLiteral("A") +
           QStringLiteral("            Y:") +
           // The unit's caption may be translated; the spaces that set the parts apart stay.
           QCoreApplication::translate("CurveTitle", "(单位)") + QStringLiteral("A") +
           QStringLiteral("        X:0.5S");
}
