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
class MeterFleet;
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
    // The meter's place in the fleet watched when it started; -1: the window's own meter.
    int fleetIndex = -1;
};

// The window's alarms: the session's AlarmSink under the settings in force (replaced, and attached
// after the views, whenever they change), and everything an alarm does in the window: the readout
// and status frames turn red and name the limit while one is on, the bell rings when one starts,
// the trend draws the limits and marks each start and end, the alarm list holds them until they
// are acknowledged, and while the window records, the events go to NAME.events.csv beside the
// recording. None of it depends on the view shown or the window being visible.
//
// With several meters (watchFleet) every meter of the fleet is judged by an AlarmSink of its own
// under its own settings, while the window's own session is not watched. The readout frame says
// the alarm of the meter the views show; the status frame says any meter's, naming it; the events
// name the meter by its name at the time, and go to one events file beside a several-meter
// recording.
class WindowAlarms : public QObject {
    Q_OBJECT
  public:
    WindowAlarms(MeterSession& session, FrameControl& readoutFrame, FrameControl& statusFrame,
                 TrendView& trend, HistoryDialogs& dialogs, std::shared_ptr<AlarmSound> sound,
                 QWidget* window);
    ~WindowAlarms() override;

    // The settings in force: the window's, or with several meters the viewed meter's.
    [[nodiscard]] const AlarmSettings& settings() const;
    // Puts the settings in force from the next reading (for the viewed meter with several
    // meters); why not (and nothing changes) when the limits cannot work.
    std::optional<QString> apply(const AlarmSettings& settings);

    // What the frames say while an alarm is on (the status frame in fewer words where the
    // language needs more); empty when none is. With several meters: the viewed meter's.
    [[nodiscard]] QString alarmText(bool brief = false) const;

    // Several meters: every meter of the fleet is watched, each by its own AlarmSink under its
    // own settings (kept under QSettings "alarms/meters/<identity>", else the window's general
    // "alarms" settings); nullptr: back to the window's own session only. The fleet outlives the
    // call until watchFleet(nullptr) (or is forgotten when it is destroyed first).
    void watchFleet(MeterFleet* fleet);
    // The fleet index of the meter the views show: settings() and apply() are then that
    // meter's, the readout frame shows that meter's alarm; the status frame shows any meter's
    // alarm, naming the meter. An index outside the fleet is ignored.
    void setViewedMeter(int index);
    // Applies the settings (to the viewed meter in several-meter mode, else the window's) and
    // keeps them where they belong (alarms/meters/<identity> or alarms); why not, and nothing
    // changes or is kept, when they cannot work.
    std::optional<QString> applyAndKeep(const AlarmSettings& settings);
    // Whose settings settings()/applyAndKeep() are: the viewed meter's name in several-meter
    // mode, else empty.
    [[nodiscard]] QString settingsSubject() const;
    // A recording of several meters runs at path (empty: it ended): the events of every meter go
    // to alarmEventsPathFor(path), one file, each row naming its meter, while limits are set.
    void setSeveralMetersRecording(const QString& path);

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
    // Limits were put in force (true) or taken away (false); with several meters, whether any
    // meter has limits.
    void limitsSet(bool any);
    // Whether the meter at fleet index `index` is in alarm now, with the frames' text (empty when
    // not).
    void meterAlarmChanged(int index, const QString& text);

  private:
    // One meter judged: its session, its settings and the sink that judges by them.
    struct Watch {
        MeterSession* session = nullptr;
        AlarmSettings settings;
        std::unique_ptr<AlarmSink> sink;
        bool noReading = false;  // the meter has been silent past the silence limit
        QString identity;        // with several meters: whose kept settings these are
        QString shownText;       // with several meters: what meterAlarmChanged last said
    };
    // index -1 is the window's own meter, else the fleet index.
    [[nodiscard]] bool severalMeters() const { return fleet_ && !fleetWatches_.empty(); }
    [[nodiscard]] int viewedIndex() const { return severalMeters() ? viewed_ : -1; }
    [[nodiscard]] Watch& watch(int index);
    [[nodiscard]] const Watch& watch(int index) const;
    std::optional<QString> applyTo(int index, const AlarmSettings& settings);
    void startWatch(int index);
    void endWatch(int index, bool sessionAlive = true);
    [[nodiscard]] QString watchText(const Watch& watch, bool brief) const;
    [[nodiscard]] QString statusTextOfFleet() const;
    [[nodiscard]] bool anyLimits() const;
    void showLimitsOnTrend();
    void unwatchFleet(bool fleetAlive);
    void onMeterLinked(int index, const QString& identity);
    [[nodiscard]] AlarmSettings settingsForMeter(int index, const QString& identity,
                                                 QStringList* problems) const;
    void sayKeptProblems(const QStringList& problems);
    void onEvent(AlarmEventRow row, int index);
    void record(const AlarmEventRow& row, int index);
    void showState();
    void onRecordingChanged(bool recording);
    void openEventsFile();
    void openSeveralEventsFile();
    void sayEventsFileNotOpened(const QString& path, const QString& error);
    bool appendEvent(AlarmEventsFile& file, bool& failed, const AlarmEventRow& row);

    MeterSession& session_;
    FrameControl& readoutFrame_;
    FrameControl& statusFrame_;
    TrendView& trend_;
    HistoryDialogs& dialogs_;
    std::shared_ptr<AlarmSound> sound_;
    QWidget* window_;
    Watch own_;  // the window's own session
    MeterFleet* fleet_ = nullptr;
    std::vector<Watch> fleetWatches_;
    int viewed_ = 0;
    std::vector<AlarmListEntry> entries_;
    std::vector<AlarmEventRow> events_;
    std::unique_ptr<AlarmEventsFile> eventsFile_;
    bool eventsFileFailed_ = false;
    QString severalRecordingPath_;
    std::unique_ptr<AlarmEventsFile> severalEventsFile_;
    bool severalEventsFileFailed_ = false;
    AlarmListDialog* list_ = nullptr;
};
