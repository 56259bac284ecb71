#include "display/readout_plan.h"

#include <cmath>

#include "display/segments.h"

namespace {

constexpr int kOverloadCount = 10000;

}  // namespace

ReadoutPlan planReadout(double value, int statusByte) {
    ReadoutPlan plan;
    switch (statusByte & 0x30) {
        case 0x10:
            plan.unitText = QStringLiteral("A");
            break;
        case 0x20:
            plan.unitText = QStringLiteral("mA");
            break;
        default:
            break;  // no unit named: the label keeps what it showed
    }
    plan.minusVisible = (statusByte & 0x08) != 0;
    plan.acdcText = (statusByte & 0x40) != 0 ? QStringLiteral("DC") : QStringLiteral("AC");

    // The negated test also catches NaN.
    if (!(value >= 0.0) || value > kOverloadCount) {
        plan.digitCodes = {kSymbolMinus, kSymbolMinus, kSymbolMinus, kSymbolMinus};
        return plan;
    }
    if (value == kOverloadCount) {
        plan.digitCodes = {kSymbolBlank, 0, kSymbolLetterL, kSymbolBlank};
        return plan;
    }

    const int count = static_cast<int>(std::floor(value));
    const int decimals = statusByte & 0x03;
    const std::array<int, 4> digits{count / 1000, count / 100 % 10, count / 10 % 10, count % 10};
    // A leading zero stays blank unless it is the digit before the point or right of it.
    constexpr std::array<int, 3> kPlaceValue{1000, 100, 10};
    for (int position = 0; position < 3; ++position) {
        const bool shown =
            count >= kPlaceValue[static_cast<std::size_t>(position)] || position >= 3 - decimals;
        plan.digitCodes[static_cast<std::size_t>(position)] =
            shown ? digits[static_cast<std::size_t>(position)] : kSymbolBlank;
    }
    plan.digitCodes[3] = digits[3];
    plan.litPoint = decimals == 0 ? -1 : 3 - decimals;
    return plan;
}
