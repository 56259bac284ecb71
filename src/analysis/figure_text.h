#pragma once
// The figures of a report as people read them: the text report and the PDF write them alike, so
// that both say the same.

#include <QString>
#include <QtGlobal>
#include <cmath>

namespace figure_text {

[[nodiscard]] inline QString amps(double value) {
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', 2);
}
[[nodiscard]] inline QString percent(double share) {
    return std::isnan(share) ? QStringLiteral("-")
                             : QString::number(share * 100, 'f', 1) + QStringLiteral(" %");
}
[[nodiscard]] inline QString energy(double value) {
    return QString::number(value, 'f', 2);
}
[[nodiscard]] inline QString hours(qint64 ms) {
    return QString::number(double(ms) / 3.6e6, 'f', 1);
}

}  // namespace figure_text
