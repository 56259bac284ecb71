#pragma once

#include "analysis/demand.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// An equipment's cycles from its current: when it runs, how often it starts, how long it runs.

struct CycleOptions {
    std::optional<double> thresholdA;  // on at or above it; empty: found from the readings
    double minOnS = 2;                 // a shorter run is chatter, not a run
    double minOffS = 2;                // a shorter pause is chatter inside one run
    double firstS = 2;                 // the start's first seconds, for its highest reading
    double shortRunMinutes = 5;        // a complete run shorter than this is short cycling
    int maxStartsPerHour = 6;          // and so are more starts than this in a clock hour
};

// Where the readings split in two clusters (off and on): their means and the threshold between.
struct FoundThreshold {
    double thresholdA = kNoFigure;
    double lowMeanA = kNoFigure;
    double highMeanA = kNoFigure;
};
// Nothing when the readings do not fall into two clear clusters.
[[nodiscard]] std::optional<FoundThreshold> findThreshold(const TrendSeries& series);

struct CycleRun {
    qint64 startMs = 0;
    qint64 endMs = 0;       // the first reading after it (or its last reading's end)
    bool startSeen = true;  // false when it was on at the recording's start or after a gap
    bool endSeen = true;
    double firstPeakA = kNoFigure;  // the highest reading in the start's first seconds
    bool firstPeakOverRange = false;
    [[nodiscard]] qint64 durationMs() const { return endMs - startMs; }
};

struct CycleDay {
    QDate day;
    qint64 onMs = 0;
    qint64 coveredMs = 0;
    [[nodiscard]] double duty() const { return coveredMs > 0 ? double(onMs) / coveredMs : 0; }
};

struct MeterCycles {
    QString name;
    bool thresholdFound = false;  // false: given
    FoundThreshold threshold;     // the means only when found
    bool noThreshold = false;     // none given, and none could be found
    std::vector<CycleRun> runs;
    int starts = 0;  // runs whose start was seen
    // The highest reading in the first seconds of the starts seen, and whether one of them went
    // over range (then it is higher still).
    double firstPeakA = kNoFigure;
    bool firstPeakOverRange = false;
    qint64 busiestHourMs = 0;  // the clock hour with the most starts
    int busiestHourStarts = 0;
    qint64 onMs = 0;  // run time: the time the on readings stand for
    std::vector<CycleDay> days;
    int shortRuns = 0;  // complete runs shorter than the option's minutes
    int busyHours = 0;  // hours with more starts than the option allows
    [[nodiscard]] bool shortCycling() const { return shortRuns > 0 || busyHours > 0; }
};

[[nodiscard]] MeterCycles meterCycles(const MeterReadings& meter, const LocalClock& clock,
                                      const CycleOptions& options = {});
[[nodiscard]] std::vector<MeterCycles> cycles(const RecordingReadings& readings,
                                              const CycleOptions& options = {});
