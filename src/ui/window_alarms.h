#pragma once

#include "session/alarm_sink.h"
#include "storage/alarm_events.h"
#include "ui/alarm_settings.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class AlarmEventsFile;
class AlarmListDialog;
class FrameControl;
class HistoryDialogs;
class MeterSession;
class TrendView;
class QWidget;

// How a starting alarm is heard. The window rings the system bell; a test, or a window that can
// play a sound of its own, gives another.
class AlarmSound {
  public:
    virtual ~AlarmSound() = default;
    virtual void play() = 0;
};

// The system bell (QApplication::beep).
class BellSound : public AlarmSound {
  public:
    void play() override;
};

// One alarm as the alarm list shows it: a limit crossed, a silence of the meter, or a limit that
// its readings can never reach.
struct AlarmListEntry {
    enum class Kind { Limit, NoReading, Unreachable };
    Kind kind = Kind::Limit;
    QDateTime started;
    QString meter;
    LimitSide side = LimitSide::High;
    double limit = 0;
    double peak = 0;
    bool running = false;
    qint64 durationMs = 0;         // once it ended
    bool endedBySettings = false;  // the limits were changed while it ran
    bool acknowledged = false;
};

// The window's alarms: the session's AlarmSink under the settings in force (replaced, and attached
// after the views, whenever they change), and everything an alarm does in the window: the readout
// and status frames turn red and name the limit while one is on, the bell rings when one starts,
// the trend draws the limits and marks each start and end, the alarm list holds them until they
// are acknowledged, and while the window records, the events go to NAME.events.csv beside the
// recording. None of it depends on the view shown or the window being visible.
class WindowAlarms : public QObject {
    Q_OBJECT
  public:
    WindowAlarms(MeterSession& session, FrameControl& readoutFrame, FrameControl& statusFrame,
                 TrendView& trend, HistoryDialogs& dialogs, std::shared_ptr<AlarmSound> sound,
                 QWidget* window);
    ~WindowAlarms() override;

    [[nodiscard]] const AlarmSettings& settings() const { return settings_; }
    // Puts the settings in force from the next reading; why not (and nothing changes) when the
    // limits cannot work.
    std::optional<QString> apply(const AlarmSettings& settings);

    // What the frames say while an alarm is on (the status frame in fewer words where the
    // language needs more); empty when none is.
    [[nodiscard]] QString alarmText(bool brief = false) const;

    [[nodiscard]] const std::vector<AlarmListEntry>& entries() const { return entries_; }
    // Every event since start-up, in order: what the list's export writes.
    [[nodiscard]] const std::vector<AlarmEventRow>& events() const { return events_; }
    // The list's columns for one entry: state, time, meter, limit, peak, duration.
    [[nodiscard]] static QStringList entryTexts(const AlarmListEntry& entry);
    [[nodiscard]] static QStringList columnTitles();
    void acknowledge(const std::vector<int>& rows);
    void acknowledgeAll();
    // Asks for a file and writes the events to it as CSV (the events file's columns); false when
    // cancelled or failed (the user has been told why).
    bool exportCsv();

    // The alarm list, made on first use; shown and raised.
    void showList();
    [[nodiscard]] AlarmListDialog* listDialog() const { return list_; }

    // The frames' texts again, in the current language.
    void retranslate();

  Q_SIGNALS:
    // The entries or their states changed.
    void entriesChanged();
    // Each event as it comes, after the window has shown it (for the broker).
    void alarmEvent(const AlarmEventRow& row);
    // Limits were put in force (true) or taken away (false).
    void limitsSet(bool any);

  private:
    void onEvent(const AlarmEventRow& row);
    void record(const AlarmEventRow& row);
    void showState();
    void onRecordingChanged(bool recording);
    void openEventsFile();

    MeterSession& session_;
    FrameControl& readoutFrame_;
    FrameControl& statusFrame_;
    TrendView& trend_;
    HistoryDialogs& dialogs_;
    std::shared_ptr<AlarmSound> sound_;
    QWidget* window_;
    AlarmSettings settings_;
    std::unique_ptr<AlarmSink> sink_;
    bool noReading_ = false;  // the meter has been silent past the silence limit
    std::vector<AlarmListEntry> entries_;
    std::vector<AlarmEventRow> events_;
    std::unique_ptr<AlarmEventsFile> eventsFile_;
    bool eventsFileFailed_ = false;
    AlarmListDialog* list_ = nullptr;
};
