/*
 * Turns a decoded Reading into what the four-digit readout shows, and then into text. planReadout
 * gives fixed patterns for out of range and overload; otherwise it splits the whole count into
 * four digits, blanks leading zeros and picks the lit point. displayText walks those codes, drops
 * blanks and writes the point after its position.
 */
#include "present/readout_plan.h"

#include <cmath>

#include "present/segments.h"

ReadoutPlan planReadout(const Reading& reading) {
    ReadoutPlan plan;
    // No unit named: the label keeps what it showed.
    if (reading.unit != CurrentUnit::None) plan.unitText = reading.unitText();
    plan.minusVisible = reading.minus;
    plan.acdcText = reading.acdcText();

    if (reading.isOutOfRange()) {
        plan.digitCodes = {kSymbolMinus, kSymbolMinus, kSymbolMinus, kSymbolMinus};
        return plan;
    }
    if (reading.isOverload()) {
        plan.digitCodes = {kSymbolBlank, 0, kSymbolLetterL, kSymbolBlank};
        return plan;
    }

    const int count = static_cast<int>(std::floor(reading.count));
    const int decimals = reading.decimals;
    // For example, count 452 gives digits {0, 4, 5, 2}.
    const std::array<int, 4> digits{count / 1000, count / 100 % 10, count / 10 % 10, count % 10};
    // A leading zero stays blank unless it is the digit before the point or right of it.
    constexpr std::array<int, 3> kPlaceValue{1000, 100, 10};
    for (int position = 0; position < 3; ++position) {
        // Worked case: count 30 with 2 decimals leaves position 0 blank. Position 1 shows 0
        // because it is the digit before the point (1 >= 3 - 2). Position 2 shows 3, which reads
        // as "0.30".
        const bool shown =
            count >= kPlaceValue[static_cast<std::size_t>(position)] || position >= 3 - decimals;
        plan.digitCodes[static_cast<std::size_t>(position)] =
            shown ? digits[static_cast<std::size_t>(position)] : kSymbolBlank;
    }
    plan.digitCodes[3] = digits[3];
    // With 2 decimals the point follows position 1; with 0 decimals no point is lit.
    plan.litPoint = decimals == 0 ? -1 : 3 - decimals;
    return plan;
}

QString displayText(const Reading& reading) {
    const ReadoutPlan plan = planReadout(reading);
    QString text;
    for (int position = 0; position < 4; ++position) {
        const int code = plan.digitCodes[std::size_t(position)];
        // Blank codes add nothing, so the overload reads "0L" rather than " 0L ".
        if (code >= 0 && code <= 9) {
            text += QChar('0' + code);
        } else if (code == kSymbolMinus) {
            text += QLatin1Char('-');
        } else if (code == kSymbolLetterL) {
            text += QLatin1Char('L');
        }
        if (position == plan.litPoint) text += QLatin1Char('.');
    }
    // The out-of-range "----" gets no sign in front of it.
    if (plan.minusVisible && !reading.isOutOfRange()) text.prepend(QLatin1Char('-'));
    return text;
}
