/*
 * Connects the alarm judging of a fleet of meter sessions to the window's frames, trend, alarm
 * list, bell and events file. useFleet gives each session a MeterAlarmSink that forwards its
 * events to onEvent and its readings to onReading, tagged with the meter's fleet index. onEvent
 * logs every event in events_, keeps the list entries in entries_, marks the trend, writes the
 * events file, refreshes the frames through showState and rings the bell. Settings go in through
 * applyTo, which checks the limits and then keeps a running alarm or ends it and puts the new
 * limits on the session. watches_ follows the fleet's index, and viewed_ picks whose settings and
 * text the window shows.
 */
#include "ui/window_alarms.h"

#include "present/reading_statistics.h"
#include "session/meter_fleet.h"
#include "session/meter_session.h"
#include "storage/alarm_events_file.h"
#include "storage/listing_file.h"
#include "ui/alarm_list_dialog.h"
#include "ui/controls.h"
#include "ui/trend_view.h"
#include "ui/window_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace {

// Below a minute it gives seconds to one decimal, e.g. 12345 ms gives "12.3 s". From a minute on
// it gives whole seconds as HH:MM:SS, e.g. 3725000 ms is 3725 s, which gives "01:02:05". Hours do
// not wrap, so 90000000 ms gives "25:00:00".
[[nodiscard]] QString durationText(qint64 ms) {
    if (ms < 60000) return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
    const qint64 s = ms / 1000;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

}  // namespace

void BellSound::play() {
    QApplication::beep();
}

// Brings one session's alarm events to the window, knowing the meter's place in the fleet.
class WindowAlarms::MeterAlarmSink : public ReadingSink {
  public:
    // The sink holds a reference to the alarms object, so it must be detached from its session
    // before that object goes. The destructor and leaveFleet do this. The index is fixed when the
    // sink is made.
    MeterAlarmSink(WindowAlarms& alarms, int index) : alarms_(alarms), index_(index) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        (void)at;
        alarms_.onReading(reading, index_);
    }
    void alarmEvent(const AlarmEventRow& row) override { alarms_.onEvent(row, index_); }

  private:
    WindowAlarms& alarms_;
    int index_;
};

WindowAlarms::WindowAlarms(FrameControl& readoutFrame, FrameControl& statusFrame, TrendView& trend,
                           WindowDialogs& dialogs, std::shared_ptr<AlarmSound> sound,
                           QWidget* window)
    : QObject(window),
      readoutFrame_(readoutFrame),
      statusFrame_(statusFrame),
      trend_(trend),
      dialogs_(dialogs),
      sound_(sound ? std::move(sound) : std::make_shared<BellSound>()),
      window_(window) {}

// Each sink is detached so the sessions stop calling into this object once it is destroyed; this
// relies on fleet_ still being alive here.
WindowAlarms::~WindowAlarms() {
    if (!fleet_) return;
    for (int index = 0; index < int(watches_.size()); ++index) {
        fleet_->session(index).detach(watches_[std::size_t(index)].sink.get());
    }
}

bool WindowAlarms::namesMeters() const {
    return fleet_ && fleet_->namesMeters();
}

// Without a fleet this is null, and watchText treats a null rule as no alarm to show.
const AlarmRule* WindowAlarms::ruleOf(int index) const {
    return fleet_ ? fleet_->session(index).alarmRule() : nullptr;
}

const AlarmSettings& WindowAlarms::settings() const {
    // viewed_ is kept inside watches_: useFleet and leaveFleet reset it to 0, and setViewedMeter
    // ignores any index outside the fleet.
    return watches_.empty() ? general_ : watches_[std::size_t(viewed_)].settings;
}

std::optional<QString> WindowAlarms::apply(const AlarmSettings& settings) {
    return applyTo(viewed_, settings);
}

std::optional<QString> WindowAlarms::applyAndKeep(const AlarmSettings& settings) {
    // Nothing is kept unless applying succeeded. Kept settings go under the meter's identity with
    // several meters, and to the general settings otherwise.
    if (std::optional<QString> problem = applyTo(viewed_, settings)) return problem;
    if (namesMeters()) {
        keepMeterAlarmSettings(watches_[std::size_t(viewed_)].identity, settings);
    } else {
        saveAlarmSettings(settings);
    }
    return std::nullopt;
}

QString WindowAlarms::settingsSubject() const {
    return namesMeters() ? fleet_->meter(viewed_).name : QString();
}

std::optional<QString> WindowAlarms::applyTo(int index, const AlarmSettings& settings) {
    // Limits that cannot work are rejected before anything changes, general_ included.
    if (std::optional<QString> problem = alarmLimitsProblemText(settings.limits)) return problem;
    // A fleet of one is judged by the window's general settings; several meters by their own.
    if (!namesMeters()) general_ = settings;
    // Without a fleet only general_ is stored; useFleet hands it to each meter later through
    // settingsForMeter.
    if (watches_.empty()) return std::nullopt;
    Watch& meter = watches_[std::size_t(index)];
    const AlarmLimits& held = meter.settings.limits;
    const AlarmLimits& next = settings.limits;
    // This shortcut needs the session to have a rule already. Without one, even unchanged limits
    // take the full path below, so setLimits installs them.
    if (ruleOf(index) && held.high == next.high && held.low == next.low &&
        held.holdS == next.holdS && held.hysteresis == next.hysteresis &&
        held.reportSilence == next.reportSilence && held.silenceS == next.silenceS) {
        // The same limits (the dialog confirmed as it was, or only the bell changed): an alarm
        // under way goes on as it is.
        meter.settings.sound = settings.sound;
        return std::nullopt;
    }
    // The old limits' alarms end here: the new ones judge from the next reading on.
    endWatch(index);
    meter.settings = settings;
    setLimits(index);
    if (index == viewed_) showLimitsOnTrend();
    Q_EMIT limitsChanged();
    // openEventsFile opens nothing while no meter has limits, so the first limits set during a
    // recording open the file here.
    if (fleet_->isRecording() && !eventsFile_) openEventsFile();
    showState();
    Q_EMIT entriesChanged();
    return std::nullopt;
}

// The session judges its meter by these settings from its next reading.
void WindowAlarms::setLimits(int index) {
    const AlarmLimits& limits = watches_[std::size_t(index)].settings.limits;
    // Judging stays on if a limit is set or silence is reported; otherwise nullopt turns it off
    // for this session.
    fleet_->session(index).setAlarmLimits(
        limits.any() || limits.reportSilence ? std::optional<AlarmLimits>(limits) : std::nullopt);
}

// The meter's judging stops; an alarm of it still running is closed in the list as ended by the
// settings (no end was seen, so none is invented).
void WindowAlarms::endWatch(int index) {
    // fleet_ is checked because the method is also reached while no fleet is held; the entries
    // below are closed either way.
    if (fleet_) fleet_->session(index).setAlarmLimits(std::nullopt);
    const QDateTime now = QDateTime::currentDateTime();
    for (AlarmListEntry& entry : entries_) {
        if (!entry.running || entry.fleetIndex != index) continue;
        entry.running = false;
        entry.endedBySettings = true;
        // The duration runs to the wall-clock time of the change, because no Ended event will come
        // for this entry.
        entry.durationMs = entry.started.msecsTo(now);
    }
    // The session no longer judges silence, so the no-reading text is cleared here too.
    watches_[std::size_t(index)].noReading = false;
}

bool WindowAlarms::anyLimits() const {
    // Only limits.any() counts here; openEventsFile uses this to decide whether a file is needed.
    return std::any_of(watches_.begin(), watches_.end(),
                       [](const Watch& meter) { return meter.settings.limits.any(); });
}

void WindowAlarms::showLimitsOnTrend() {
    // The viewed meter's limits; with several meters labelled with its name, in its colour.
    const AlarmLimits& limits = settings().limits;
    // After leaveFleet watches_ is empty, so the trend gets the general limits as one unnamed
    // line.
    const bool named = namesMeters() && !watches_.empty();
    trend_.setAlarmLimits(limits.high, limits.low, named ? fleet_->meter(viewed_).name : QString(),
                          named ? viewed_ : TrendView::kOneLine);
}

// --- the fleet ---

void WindowAlarms::useFleet(MeterFleet* fleet) {
    // Passing the same fleet again does nothing. Passing null only lets the current fleet go.
    if (fleet == fleet_) return;
    if (fleet_) leaveFleet();
    if (!fleet) return;
    fleet_ = fleet;
    viewed_ = 0;
    QStringList problems;
    // watches_ is sized to the fleet first, so each sink's index matches its place in watches_.
    watches_.resize(std::size_t(fleet->size()));
    for (int index = 0; index < fleet->size(); ++index) {
        Watch& meter = watches_[std::size_t(index)];
        meter.identity = fleet->meter(index).identity;
        meter.settings = settingsForMeter(index, meter.identity, &problems);
        meter.sink = std::make_unique<MeterAlarmSink>(*this, index);
        fleet->session(index).attach(meter.sink.get());
        setLimits(index);
    }
    // These connections are removed in leaveFleet by disconnecting everything from fleet_ to this
    // object.
    connect(fleet, &MeterFleet::meterRenamed, this, [this] {
        showState();
        showLimitsOnTrend();
    });
    connect(fleet, &MeterFleet::meterLinked, this,
            [this](int index, const QString&, const QString& identity) {
                onMeterLinked(index, identity);
            });
    // The events go beside the recording while it runs.
    connect(fleet, &MeterFleet::recordingChanged, this, [this](bool recording) {
        if (recording) {
            openEventsFile();
        } else {
            // When recording stops the file is dropped; a new recording opens a new one.
            eventsFile_.reset();
        }
    });
    showLimitsOnTrend();
    Q_EMIT limitsChanged();
    if (fleet_->isRecording()) openEventsFile();
    showState();
    Q_EMIT entriesChanged();
    // Problems with kept settings are gathered over all meters and reported together after the
    // window is up.
    sayKeptProblems(problems);
}

// The fleet is let go (it is about to be replaced): its alarms end as by the settings.
void WindowAlarms::leaveFleet() {
    // endWatch and detach still use fleet_, so fleet_ is cleared only after this loop.
    for (int index = 0; index < int(watches_.size()); ++index) {
        endWatch(index);
        fleet_->session(index).detach(watches_[std::size_t(index)].sink.get());
        // The overview is told that no meter of this fleet is in alarm any more.
        if (!watches_[std::size_t(index)].shownText.isEmpty())
            Q_EMIT meterAlarmChanged(index, QString());
    }
    disconnect(fleet_, nullptr, this, nullptr);
    watches_.clear();
    fleet_ = nullptr;
    viewed_ = 0;
    eventsFile_.reset();
    // A write failure on the old fleet's file does not silence the next file.
    eventsFileFailed_ = false;
    showLimitsOnTrend();
    Q_EMIT limitsChanged();
    showState();
    Q_EMIT entriesChanged();
}

// A meter's settings: with several meters its own kept ones, else the window's general ones.
// Kept settings that cannot work (edited by hand) judge nothing, and the problem is collected to
// be said.
AlarmSettings WindowAlarms::settingsForMeter(int index, const QString& identity,
                                             QStringList* problems) const {
    // Kept per-meter settings are looked up only when the fleet names its meters; otherwise every
    // meter gets general_.
    const std::optional<AlarmSettings> kept =
        namesMeters() ? keptMeterAlarmSettings(identity) : std::nullopt;
    if (!kept) return general_;
    if (const std::optional<QString> problem = alarmLimitsProblemText(kept->limits)) {
        problems->append(AlarmTexts::tr("电流表 %1 保存的报警设置无法使用：%2 "
                                        "请在“报警 → 设置...”中重新设置。")
                             .arg(fleet_->meter(index).name, *problem));
        // A default-constructed AlarmSettings is returned, and the meter's name and the problem
        // are added to the list to report.
        return {};
    }
    return *kept;
}

void WindowAlarms::sayKeptProblems(const QStringList& problems) {
    if (problems.isEmpty()) return;
    // Said once the window is up (the fleet may be watched while it is made).
    QTimer::singleShot(0, this, [this, text = problems.join(QLatin1Char('\n'))] {
        dialogs_.showError(window_, AlarmTexts::tr("报警"), text);
    });
}

// The meter's adapter may tell its lasting identity only once it is plugged in: its own kept
// settings are then looked up under it.
void WindowAlarms::onMeterLinked(int index, const QString& identity) {
    // This only matters when meters are named and the index is inside the fleet.
    if (!namesMeters() || index < 0 || index >= int(watches_.size())) return;
    Watch& meter = watches_[std::size_t(index)];
    // An empty identity or a repeat of the current one changes nothing, so repeated link signals
    // do not apply settings again.
    if (identity.isEmpty() || identity == meter.identity) return;
    meter.identity = identity;
    QStringList problems;
    const AlarmSettings settings = settingsForMeter(index, identity, &problems);
    if (std::optional<QString> problem = applyTo(index, settings)) problems << *problem;
    sayKeptProblems(problems);
}

void WindowAlarms::setViewedMeter(int index) {
    // This also ignores every index while no fleet is held, since watches_ is then empty.
    if (index < 0 || index >= int(watches_.size())) return;
    viewed_ = index;
    showLimitsOnTrend();
    showState();
}

// --- what the frames say ---

QString WindowAlarms::watchText(int index, bool brief) const {
    const AlarmRule* rule = ruleOf(index);
    if (!rule) return {};
    const Watch& meter = watches_[std::size_t(index)];
    // High is checked before Low, so a meter over both shows its high limit. An active side with
    // no value set is skipped. Silence is reported only when no limit side is active.
    for (const LimitSide side : {LimitSide::High, LimitSide::Low}) {
        if (!rule->isActive(side)) continue;
        const std::optional<double>& limit =
            side == LimitSide::High ? meter.settings.limits.high : meter.settings.limits.low;
        if (limit) {
            return brief ? AlarmTexts::briefActiveText(side, *limit)
                         : AlarmTexts::activeText(side, *limit);
        }
    }
    if (meter.noReading) return AlarmTexts::noReadingText();
    return {};
}

QString WindowAlarms::alarmText(bool brief) const {
    // Without a fleet there is no meter to show, so the text is empty.
    return watches_.empty() ? QString() : watchText(viewed_, brief);
}

// The status frame with several meters: the meter in alarm named (the viewed one first), or how
// many are and which.
QString WindowAlarms::statusTextOfFleet() const {
    std::vector<int> alarming;
    // The viewed meter goes first. For example, with meter 2 viewed and meters 0 and 2 in alarm,
    // the names come as 2 then 0.
    if (!watchText(viewed_, false).isEmpty()) alarming.push_back(viewed_);
    for (int index = 0; index < int(watches_.size()); ++index) {
        if (index != viewed_ && !watchText(index, false).isEmpty()) alarming.push_back(index);
    }
    if (alarming.empty()) return {};
    if (alarming.size() > 1) {
        QStringList names;
        for (const int index : alarming) names << fleet_->meter(index).name;
        return AlarmTexts::metersInAlarmText(names);
    }
    const int index = alarming.front();
    const Watch& meter = watches_[std::size_t(index)];
    const QString name = fleet_->meter(index).name;
    for (const LimitSide side : {LimitSide::High, LimitSide::Low}) {
        // ruleOf is not null here, because watchText gave this meter a non-empty text, which needs
        // a rule.
        if (!ruleOf(index)->isActive(side)) continue;
        const std::optional<double>& limit =
            side == LimitSide::High ? meter.settings.limits.high : meter.settings.limits.low;
        if (limit) return AlarmTexts::meterBriefActiveText(name, side, *limit);
    }
    // This is reached when no limit side gave a text, and watchText was non-empty only through the
    // no-reading case.
    return AlarmTexts::meterNoReadingText(name);
}

void WindowAlarms::showState() {
    readoutFrame_.setAlarmText(alarmText());
    // Several meters: any meter's alarm, naming it; one meter: its own in fewer words.
    statusFrame_.setAlarmText(namesMeters() ? statusTextOfFleet() : alarmText(true));
    for (int index = 0; index < int(watches_.size()); ++index) {
        Watch& meter = watches_[std::size_t(index)];
        const QString text = watchText(index, false);
        // shownText stops a meter's signal from repeating the same text, and leaveFleet reads it
        // to clear meters still shown in alarm.
        if (text == meter.shownText) continue;
        meter.shownText = text;
        Q_EMIT meterAlarmChanged(index, text);
    }
}

void WindowAlarms::retranslate() {
    showState();
}

void WindowAlarms::onEvent(const AlarmEventRow& row, int index) {
    Watch& meter = watches_[std::size_t(index)];
    // Every event of every kind is appended and never removed; exportCsv writes all of them.
    events_.push_back(row);
    const AlarmEvent& event = row.event;
    bool ring = false;
    switch (event.type) {
        case AlarmEvent::Type::Started: {
            AlarmListEntry entry;
            entry.started = row.time;
            entry.meter = row.meter;
            entry.side = event.side;
            entry.limit = event.limit;
            entry.peak = event.peak;
            entry.running = true;
            entry.fleetIndex = index;
            entries_.push_back(entry);
            // The trend gets a mark at the event's time, with true for a start and false for an
            // end.
            trend_.addAlarmMark({trend_.liveTimeS(row.time, row.event.atMs), true});
            ring = true;
            break;
        }
        case AlarmEvent::Type::Ended:
            // The search runs from the newest entry for a running limit entry of this meter and
            // side, and closes at most one. If endWatch already closed it, only the trend mark is
            // added.
            for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
                if (it->running && it->fleetIndex == index &&
                    it->kind == AlarmListEntry::Kind::Limit && it->side == event.side) {
                    it->running = false;
                    it->peak = event.peak;
                    it->durationMs = event.durationMs;
                    break;
                }
            }
            trend_.addAlarmMark({trend_.liveTimeS(row.time, row.event.atMs), false});
            break;
        case AlarmEvent::Type::NoReading: {
            AlarmListEntry entry;
            entry.kind = AlarmListEntry::Kind::NoReading;
            entry.started = row.time;
            entry.meter = row.meter;
            entry.running = true;
            entry.fleetIndex = index;
            entries_.push_back(entry);
            meter.noReading = true;
            ring = true;
            break;
        }
        case AlarmEvent::Type::ReadingsBack:
            for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
                if (it->running && it->fleetIndex == index &&
                    it->kind == AlarmListEntry::Kind::NoReading) {
                    it->running = false;
                    // A silence's duration comes from the wall times of its two rows, while a
                    // limit's duration comes from the event itself.
                    it->durationMs = it->started.msecsTo(row.time);
                    break;
                }
            }
            meter.noReading = false;
            break;
        case AlarmEvent::Type::Unreachable: {
            AlarmListEntry entry;
            entry.kind = AlarmListEntry::Kind::Unreachable;
            entry.started = row.time;
            entry.meter = row.meter;
            entry.side = event.side;
            entry.limit = event.limit;
            entry.fleetIndex = index;
            // An unreachable limit is never running, so it gets no duration and is never closed.
            entries_.push_back(entry);
            break;
        }
    }
    // The events file is written, then the frames are refreshed, then the bell rings, then the
    // list is told.
    record(row);
    showState();
    // The bell rings only for a limit start or a silence, and only when the meter's settings ask
    // for sound.
    if (ring && meter.settings.sound) sound_->play();
    Q_EMIT entriesChanged();
}

// A running alarm's peak follows the readings (the rule tells it only at the start and the end).
// The readings reach this sink before the limits judge them, so the start's peak comes after.
void WindowAlarms::onReading(const Reading& reading, int index) {
    // An overload counts as infinite amperes, so a high alarm's peak becomes infinite while a low
    // alarm's peak ignores it. A reading with no measured amperes changes nothing.
    const std::optional<double> amperes =
        reading.isOverload() ? std::optional(std::numeric_limits<double>::infinity())
                             : measuredAmperes(reading);
    if (!amperes) return;
    bool changed = false;
    for (AlarmListEntry& entry : entries_) {
        if (!entry.running || entry.fleetIndex != index ||
            entry.kind != AlarmListEntry::Kind::Limit)
            continue;
        // For example, a high entry at 5.2 A that sees 5.6 A moves its peak to 5.6 A. A low entry
        // at 0.8 A that sees 0.9 A keeps 0.8 A.
        const double further = entry.side == LimitSide::High ? std::max(entry.peak, *amperes)
                                                             : std::min(entry.peak, *amperes);
        // Unchanged peaks are skipped, so entriesChanged is emitted only when a peak actually
        // moved.
        if (further == entry.peak) continue;
        entry.peak = further;
        changed = true;
    }
    if (changed) Q_EMIT entriesChanged();
}

// --- the list ---

QStringList WindowAlarms::columnTitles() {
    // These titles must stay in the order entryTexts returns its columns.
    return {AlarmTexts::tr("状态"), AlarmTexts::tr("时间"), AlarmTexts::tr("电流表"),
            AlarmTexts::tr("限值"), AlarmTexts::tr("峰值"), AlarmTexts::tr("时长")};
}

QStringList WindowAlarms::entryTexts(const AlarmListEntry& entry) {
    const QString state = entry.acknowledged ? AlarmTexts::tr("已确认") : AlarmTexts::tr("未确认");
    const QString time = entry.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString limit;
    QString peak;
    switch (entry.kind) {
        case AlarmListEntry::Kind::Limit:
            limit = AlarmTexts::limitText(entry.side, entry.limit);
            // Only limit entries show a peak; the other kinds leave that column empty.
            peak = alarmAmperesText(entry.peak) + QStringLiteral(" A");
            break;
        case AlarmListEntry::Kind::NoReading:
            limit = AlarmTexts::tr("无读数");
            break;
        case AlarmListEntry::Kind::Unreachable:
            limit = AlarmTexts::tr("%1（交流读数达不到）")
                        .arg(AlarmTexts::limitText(entry.side, entry.limit));
            break;
    }
    QString duration;
    // A running entry shows as in progress. An unreachable entry is never running, so its duration
    // column stays empty.
    if (entry.running) {
        duration = AlarmTexts::tr("进行中");
    } else if (entry.kind != AlarmListEntry::Kind::Unreachable) {
        duration = durationText(entry.durationMs);
        // An entry closed by a change of settings gets a note after its duration.
        if (entry.endedBySettings) duration = AlarmTexts::tr("%1（设置已更改）").arg(duration);
    }
    return {state, time, entry.meter, limit, peak, duration};
}

void WindowAlarms::acknowledge(const std::vector<int>& rows) {
    bool changed = false;
    for (const int row : rows) {
        // Rows outside the list are skipped and repeated rows do no harm; the signal is emitted
        // only if some row was not yet acknowledged.
        if (row < 0 || std::size_t(row) >= entries_.size()) continue;
        changed = changed || !entries_[std::size_t(row)].acknowledged;
        entries_[std::size_t(row)].acknowledged = true;
    }
    if (changed) Q_EMIT entriesChanged();
}

void WindowAlarms::acknowledgeAll() {
    std::vector<int> rows(entries_.size());
    // The rows are every index of entries_ in order.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    acknowledge(rows);
}

bool WindowAlarms::exportCsv() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The suggested name goes in the Documents folder and carries the current local time as
    // yyyyMMdd-HHmmss.
    const QString suggested = QDir(folder).filePath(
        QStringLiteral("clampmeter-alarms-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
        QStringLiteral(".csv"));
    const std::optional<QString> path = dialogs_.askExportFileName(
        list_ ? static_cast<QWidget*>(list_) : window_, WindowDialogs::ExportKind::Csv, suggested);
    if (!path) return false;
    QString text = alarmEventsCsvHeader();
    // This exports every event since start-up from events_, not the list entries, so
    // acknowledgements are not in the file.
    for (const AlarmEventRow& row : events_) text += alarmEventCsvLine(row);
    const OutputResult result = saveFileBytes(*path, text.toUtf8());
    // A failed save is reported here, so callers only need the returned flag.
    if (!result.ok) dialogs_.showError(window_, AlarmTexts::tr("导出报警"), result.message);
    return result.ok;
}

void WindowAlarms::showList() {
    // The dialog is made once, parented to the window, and reused on later calls.
    if (!list_) list_ = new AlarmListDialog(*this, window_);
    list_->show();
    list_->raise();
    list_->activateWindow();
}

// --- the events beside the window's recording ---

// One events file beside the recording for every meter, opened once a meter has limits.
void WindowAlarms::openEventsFile() {
    // Reopening drops any earlier file and clears its failure flag.
    eventsFile_.reset();
    eventsFileFailed_ = false;
    const RecordingWriter* recording = fleet_ ? fleet_->recording() : nullptr;
    // No file is made unless a recording is running and some meter has a high or low limit.
    if (!recording || !recording->isRecording() || !anyLimits()) return;
    const QString path = alarmEventsPathFor(recording->path());
    QString error;
    // The file is opened to append, so opening it again for the same recording adds to what is
    // already there.
    eventsFile_ = AlarmEventsFile::openToAppend(path, &error);
    if (!eventsFile_) {
        sayEventsFileNotOpened(path, error);
        return;
    }
    // Each event's elapsed_s on the recording's own clock.
    eventsFile_->setRecordingOriginMs(recording->originMs());
}

void WindowAlarms::sayEventsFileNotOpened(const QString& path, const QString& error) {
    dialogs_.showError(window_, AlarmTexts::tr("报警"),
                       AlarmTexts::tr("无法写入报警事件文件“%1”：%2。读数照常记录，"
                                      "报警事件不写入文件。")
                           .arg(path, error));
}

void WindowAlarms::record(const AlarmEventRow& row) {
    // Without an open file, events are kept only in memory in events_.
    if (eventsFile_) appendEvent(*eventsFile_, eventsFileFailed_, row);
}

bool WindowAlarms::appendEvent(AlarmEventsFile& file, bool& failed, const AlarmEventRow& row) {
    // The flag is passed by reference so it belongs to one file. Once set, later events are
    // skipped without another dialog.
    if (failed) return false;
    QString error;
    if (file.append(row, &error)) return true;
    // Said once; the readings go on being recorded.
    failed = true;
    dialogs_.showError(window_, AlarmTexts::tr("报警"),
                       AlarmTexts::tr("写入报警事件文件“%1”失败：%2。此后的报警事件不再写入文件。")
                           .arg(file.path(), error));
    return false;
}
