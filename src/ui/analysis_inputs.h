#pragma once

#include "analysis/report.h"

#include <QString>
#include <QStringList>
#include <variant>

// What the analysis view's side form holds, as the user typed it: an empty field leaves its part
// out (no rating: no load study; no voltage: no energy; no threshold: found from the readings; no
// phases: no three-phase figures). Kept in the settings under analysis/.
struct AnalysisInputs {
    int intervalMinutes = 15;
    QString rating;   // A
    QString newLoad;  // "20" (A) or "4.6 kVA"
    QString factor = QStringLiteral("1.25");
    QString voltage;                   // V, phase to neutral
    QString pf = QStringLiteral("1");  // "0.9" or a range, "0.8-1"
    QString threshold;                 // A
    QString phases;                    // "L1,L2,L3": the meters on the three phases
};

[[nodiscard]] AnalysisInputs loadAnalysisInputs();
void saveAnalysisInputs(const AnalysisInputs& inputs);

// The report's options from the form, for readings of the meters named; or what is wrong, in the
// window's language.
[[nodiscard]] std::variant<ReportOptions, QString> reportOptionsFrom(const AnalysisInputs& inputs,
                                                                     const QStringList& meters);
