#pragma once

#include "analysis/rolling_demand.h"

#include <QString>
#include <optional>

// Where each meter's energy total is kept between runs, so that a total Home Assistant counts as
// "total_increasing" goes on from where it was rather than starting again at 0 (which it would
// take as a meter replaced). One small file per meter, named after the meter's topic prefix,
// replaced whole at each write: a power cut leaves the previous total or the new one, never a
// torn one.
//
// A file rather than the broker's retained energy read back at connect: a broker restarted
// without persistence, or `forget`, would silently reset the total; and before the first
// connection (a broker that is away at start) the reader would not know what to add to.
class EnergyKeeper {
  public:
    explicit EnergyKeeper(QString folder) : folder_(std::move(folder)) {}

    // The total kept for the meter publishing under prefix: 0 when none is (or it cannot be
    // read).
    [[nodiscard]] EnergyTotal load(const QString& prefix) const;
    // Why the total could not be kept, or nothing.
    [[nodiscard]] std::optional<QString> save(const QString& prefix,
                                              const EnergyTotal& total) const;

    [[nodiscard]] QString pathOf(const QString& prefix) const;
    [[nodiscard]] const QString& folder() const { return folder_; }

  private:
    QString folder_;
};

// The reader's folder for it: systemd's StateDirectory= ($STATE_DIRECTORY) for a service, else
// the user's data folder (~/.local/share/clampmeter); "energy" below it.
[[nodiscard]] QString defaultEnergyFolder();
