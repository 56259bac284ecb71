#pragma once

#include "ui/alarm_settings.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

// 报警设置: the high and low limits (either may stay empty), the hold time, the hysteresis (empty:
// 1 % of the limit), the bell, and whether a silence of the meter is reported. It only asks:
// limits that cannot work, or a figure that is not one, are said under the fields and the dialog
// stays open; what is kept and applied is the window's business.
class AlarmSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    // meterName: the meter these settings are for, named in the title (with several meters).
    explicit AlarmSettingsDialog(const AlarmSettings& current, QWidget* parent = nullptr,
                                 const QString& meterName = {});

    // The settings as the fields say; nullopt (with the reason under the fields) when they cannot
    // be used.
    [[nodiscard]] std::optional<AlarmSettings> settings();

    QLineEdit* highEdit = nullptr;
    QLineEdit* lowEdit = nullptr;
    QDoubleSpinBox* holdBox = nullptr;
    QLineEdit* hysteresisEdit = nullptr;
    QCheckBox* soundBox = nullptr;
    QCheckBox* silenceBox = nullptr;
    QDoubleSpinBox* silenceSecondsBox = nullptr;
    QLabel* problemLabel = nullptr;

    void accept() override;

  private:
    void showProblem(const QString& problem, QWidget* field);
};
