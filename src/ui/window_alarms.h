#pragma once

#include "session/reading_sink.h"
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
class WindowDialogs;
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
    // The meter's place in the fleet when it started.
    int fleetIndex = 0;
};

// The window's alarms. Each meter's limits are set on its session (its own kept settings with
// several meters, else the window's general ones); this shows what they find, through a small sink
// on each session: the readout and status frames turn red and name the limit while one is on, the
// bell rings when one starts, the trend draws the limits and marks each start and end, the alarm
// list holds them until they are acknowledged, and while the window records, the events go to
// NAME.events.csv beside the recording (one file for every meter). None of it depends on the view
// shown or the window being visible.
//
// The readout frame says the alarm of the meter the views show; with several meters the status
// frame says any meter's, naming it, and the events name the meter by its name at the time.
class WindowAlarms : public QObject {
    Q_OBJECT
  public:
    WindowAlarms(FrameControl& readoutFrame, FrameControl& statusFrame, TrendView& trend,
                 WindowDialogs& dialogs, std::shared_ptr<AlarmSound> sound, QWidget* window);
    ~WindowAlarms() override;

    // The settings of the meter the views show (the general ones before the fleet goes).
    [[nodiscard]] const AlarmSettings& settings() const;
    // Puts the settings in force from the next reading for the viewed meter; why not (and
    // nothing changes) when the limits cannot work.
    std::optional<QString> apply(const AlarmSettings& settings);

    // What the frames say while an alarm is on (the status frame in fewer words where the
    // language needs more); empty when none is. The viewed meter's.
    [[nodiscard]] QString alarmText(bool brief = false) const;

    // The meters whose limits are set and whose events are shown from now (nullptr before the
    // fleet goes). Each takes its own kept settings (QSettings "alarms/meters/<identity>") when
    // the fleet names its meters and has some, else the window's general "alarms" settings.
    void useFleet(MeterFleet* fleet);
    // The fleet index of the meter the views show: settings() and apply() are then that meter's,
    // the readout frame shows that meter's alarm. An index outside the fleet is ignored.
    void setViewedMeter(int index);
    // Applies the settings to the viewed meter and keeps them where they belong
    // (alarms/meters/<identity> with several meters, else alarms); why not, and nothing changes
    // or is kept, when they cannot work.
    std::optional<QString> applyAndKeep(const AlarmSettings& settings);
    // Whose settings settings()/applyAndKeep() are: the viewed meter's name with several meters,
    // else empty.
    [[nodiscard]] QString settingsSubject() const;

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
    // A meter's limits were put in force or taken away.
    void limitsChanged();
    // Whether the meter at fleet index `index` is in alarm now, with the frames' text (empty when
    // not).
    void meterAlarmChanged(int index, const QString& text);

  private:
    class MeterAlarmSink;
    // One meter shown: its settings and the sink that brings its events.
    struct Watch {
        AlarmSettings settings;
        std::unique_ptr<MeterAlarmSink> sink;
        bool noReading = false;  // the meter has been silent past the silence limit
        QString identity;        // whose kept settings these are, with several meters
        QString shownText;       // what meterAlarmChanged last said
    };
    [[nodiscard]] bool namesMeters() const;
    std::optional<QString> applyTo(int index, const AlarmSettings& settings);
    void setLimits(int index);
    void endWatch(int index);
    [[nodiscard]] QString watchText(int index, bool brief) const;
    [[nodiscard]] QString statusTextOfFleet() const;
    [[nodiscard]] bool anyLimits() const;
    void showLimitsOnTrend();
    void leaveFleet();
    [[nodiscard]] const AlarmRule* ruleOf(int index) const;
    void onMeterLinked(int index, const QString& identity);
    [[nodiscard]] AlarmSettings settingsForMeter(int index, const QString& identity,
                                                 QStringList* problems) const;
    void sayKeptProblems(const QStringList& problems);
    void onEvent(const AlarmEventRow& row, int index);
    void onReading(const Reading& reading, int index);
    void record(const AlarmEventRow& row);
    void showState();
    void openEventsFile();
    void sayEventsFileNotOpened(const QString& path, const QString& error);
    bool appendEvent(AlarmEventsFile& file, bool& failed, const AlarmEventRow& row);

    FrameControl& readoutFrame_;
    FrameControl& statusFrame_;
    TrendView& trend_;
    WindowDialogs& dialogs_;
    std::shared_ptr<AlarmSound> sound_;
    QWidget* window_;
    AlarmSettings
        general_;  // the window's settings: a fleet of one's, and a meter's without its own
    MeterFleet* fleet_ = nullptr;
    std::vector<Watch> watches_;  // by the fleet's index
    int viewed_ = 0;
    std::vector<AlarmListEntry> entries_;
    std::vector<AlarmEventRow> events_;
    std::unique_ptr<AlarmEventsFile> eventsFile_;
    bool eventsFileFailed_ = false;
    AlarmListDialog* list_ = nullptr;
};
