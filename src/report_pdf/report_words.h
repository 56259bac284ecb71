#pragma once

#include <QString>
#include <QStringList>

// The report's languages: English, as the reader speaks, or Chinese, as the window does.
enum class ReportLanguage { English, Chinese };

// Every text of the PDF in one language. %1, %2 ... are filled in with QString::arg.
struct ReportWords {
    QStringList families;  // the faces the text is set in, tried in turn
    QString defaultTitle;
    QString circuit;  // the label of the circuit the meters were on, as the user typed it
    QString recording, file, sha256, rows, meters, metersNote, span, spanText, noReadings;
    QString coverageHeading;
    QStringList coverageHeader;  // meter, first, last, days, covered, gaps, time in gaps
    QString coverageNote;
    QString trendHeading, trendNote;
    QString demandHeading, demandNote, demandChartNote, orMore, peakLabel, ratingLabel;
    QStringList demandHeader;  // meter, peak, at, 95th, mean, days, intervals, left out, ...
    QString dayPeaksHeading, day;
    QString studyHeading, studyNote, studyRating, studyNewLoad, studyNewLoadKva, studyFactor,
        studyInterval, minutes;
    QStringList studyHeader;  // meter, peak, × F, + new load, = required, margin A, margin, verdict
    QString fits, doesNotFit, noCompleteInterval, studyVerdict, peakOverRange, noVerdict;
    QString oneDay, manyDays, fewDays, manyGaps;
    QString energyHeading, energyAssumed, pfRange, total, overloadsNotCounted, energyDaysHeading;
    QStringList energyHeader;  // meter, kWh, kVAh, covered, hours covered
    QString phasesHeading, phasesOn, imbalance, neutral;
    QString cyclesHeading, cyclesRule, noClusters, shortCycling, overRange, thresholdFound,
        thresholdGiven, inrush, dutyHeading;
    QStringList cyclesHeader;  // meter, on at, starts, busiest hour, run time, first s, ...
    QString footer;            // title, file name, version
};

[[nodiscard]] const ReportWords& reportWords(ReportLanguage language);
