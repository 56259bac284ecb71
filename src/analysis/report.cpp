/*
 * Builds a Report from one recording's readings. Each meter's demand comes first, then the
 * optional load study and energy, then the three-phase figures when three meters are named, then
 * each meter's cycles. The study and the phases reuse the demands already computed, so the demand
 * loop must run before them. Progress is counted in parts, one per meter for each of the demand,
 * energy and cycles steps, and a false answer abandons the whole report.
 */
#include "analysis/report.h"

namespace {

[[nodiscard]] std::optional<std::size_t> meterIndex(const RecordingReadings& readings,
                                                    const QString& name) {
    // Returns the first meter with the name; later ones of the same name are never found.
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
    // The progress callback always answers true, so the optional always holds a report.
    return *makeReport(readings, options, [](int, int) { return true; });
}

std::optional<Report> makeReport(const RecordingReadings& readings, const ReportOptions& options,
                                 const ReportProgress& progress) {
    const int meters = int(readings.meters.size());
    // Three meters with energy make 9 parts; without energy they make 6. The study and the phases
    // add none.
    const int total = meters * (options.energy ? 3 : 2);
    int done = 0;
    const auto partDone = [&] { return progress(++done, total); };

    Report report;
    report.options = options;
    report.demand.reserve(readings.meters.size());
    for (const MeterReadings& meter : readings.meters) {
        report.demand.push_back(meterDemand(meter, readings.clock, options.demand));
        if (!partDone()) return std::nullopt;
    }
    if (options.study) {
        // With the phases named, the study is theirs; kVA spread over the three.
        std::vector<MeterDemand> studied;
        // With three phases named, the kVA is spread over three meters. Any other count studies
        // every meter as one phase. The dereference needs each name present, as missingPhases
        // checks.
        if (options.phases.size() == 3) {
            for (const QString& name : options.phases)
                studied.push_back(report.demand[*meterIndex(readings, name)]);
        } else {
            studied = report.demand;
        }
        report.study = loadStudy(studied, *options.study, options.phases.size() == 3 ? 3 : 1);
    }
    if (options.energy) {
        Energy energy;
        energy.inputs = *options.energy;
        for (const MeterReadings& meter : readings.meters) {
            energy.meters.push_back(meterEnergy(meter, readings.clock, *options.energy));
            energy.kvah += energy.meters.back().kvah;
            if (!partDone()) return std::nullopt;
        }
        report.energy = std::move(energy);
    }
    // Like the study, each name must be among the readings, or meterIndex is empty and the
    // dereference fails.
    if (options.phases.size() == 3) {
        report.phases = phases(report.demand[*meterIndex(readings, options.phases[0])],
                               report.demand[*meterIndex(readings, options.phases[1])],
                               report.demand[*meterIndex(readings, options.phases[2])]);
    }
    report.cycles.reserve(readings.meters.size());
    for (const MeterReadings& meter : readings.meters) {
        report.cycles.push_back(meterCycles(meter, readings.clock, options.cycles));
        if (!partDone()) return std::nullopt;
    }
    return report;
}
