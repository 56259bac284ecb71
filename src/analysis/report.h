#pragma once

#include "analysis/cycles.h"
#include "analysis/demand.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// Everything asked of one recording at once, as a report hands it over: the demand always, the
// load study with a rating, the energy with a voltage, the three phases with meters named as
// L1, L2, L3, and the cycles.
struct ReportOptions {
    DemandOptions demand;
    std::optional<LoadStudyInputs> study;  // with a rating
    std::optional<EnergyInputs> energy;    // with a voltage
    QStringList phases;                    // the meters on L1, L2, L3, in that order; or none
    CycleOptions cycles;
};

struct Report {
    ReportOptions options;
    std::vector<MeterDemand> demand;
    std::optional<LoadStudy> study;
    std::optional<Energy> energy;
    std::optional<Phases> phases;
    std::vector<MeterCycles> cycles;
};

// The meters of phases that the readings do not hold; empty when all are there.
[[nodiscard]] QStringList missingPhases(const RecordingReadings& readings,
                                        const QStringList& phases);

// Needs every meter named in options.phases among the readings (missingPhases).
[[nodiscard]] Report makeReport(const RecordingReadings& readings, const ReportOptions& options);

// The same, told after each meter's part of the work (its demand, its energy, its cycles) the
// parts done and all of them, so that a window can show how far it got; progress returning false
// stops the report at the next part, and nothing comes out.
using ReportProgress = std::function<bool(int done, int total)>;
[[nodiscard]] std::optional<Report> makeReport(const RecordingReadings& readings,
                                               const ReportOptions& options,
                                               const ReportProgress& progress);
