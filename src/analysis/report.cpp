#include "analysis/report.h"

namespace {

[[nodiscard]] std::optional<std::size_t> meterIndex(const RecordingReadings& readings,
                                                    const QString& name) {
    for (std::size_t i = 0; i < readings.meters.size(); ++i)
        if (readings.meters[i].name == name) return i;
    return std::nullopt;
}

}  // namespace

QStringList missingPhases(const RecordingReadings& readings, const QStringList& phases) {
    QStringList missing;
    for (const QString& name : phases)
        if (!meterIndex(readings, name)) missing << name;
    return missing;
}

Report makeReport(const RecordingReadings& readings, const ReportOptions& options) {
    Report report;
    report.options = options;
    report.demand = demand(readings, options.demand);
    if (options.study) {
        // With the phases named, the study is theirs; kVA spread over the three.
        std::vector<MeterDemand> studied;
        if (options.phases.size() == 3) {
            for (const QString& name : options.phases)
                studied.push_back(report.demand[*meterIndex(readings, name)]);
        } else {
            studied = report.demand;
        }
        report.study = loadStudy(studied, *options.study, options.phases.size() == 3 ? 3 : 1);
    }
    if (options.energy) report.energy = energy(readings, *options.energy);
    if (options.phases.size() == 3) {
        report.phases = phases(report.demand[*meterIndex(readings, options.phases[0])],
                               report.demand[*meterIndex(readings, options.phases[1])],
                               report.demand[*meterIndex(readings, options.phases[2])]);
    }
    report.cycles = cycles(readings, options.cycles);
    return report;
}
