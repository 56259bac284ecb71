#include "ui/window_alarms.h"

#include "session/meter_fleet.h"
#include "session/meter_session.h"
#include "storage/alarm_events_file.h"
#include "storage/listing_file.h"
#include "ui/alarm_list_dialog.h"
#include "ui/controls.h"
#include "ui/history_dialogs.h"
#include "ui/trend_view.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

namespace {

[[nodiscard]] QString durationText(qint64 ms) {
    if (ms < 60000) return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
    const qint64 s = ms / 1000;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

[[nodiscard]] double secondsSinceEpoch(const QDateTime& time) {
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

}  // namespace

void BellSound::play() {
    QApplication::beep();
}

WindowAlarms::WindowAlarms(MeterSession& session, FrameControl& readoutFrame,
                           FrameControl& statusFrame, TrendView& trend, HistoryDialogs& dialogs,
                           std::shared_ptr<AlarmSound> sound, QWidget* window)
    : QObject(window),
      session_(session),
      readoutFrame_(readoutFrame),
      statusFrame_(statusFrame),
      trend_(trend),
      dialogs_(dialogs),
      sound_(sound ? std::move(sound) : std::make_shared<BellSound>()),
      window_(window) {
    own_.session = &session_;
    connect(&session_, &MeterSession::recordingChanged, this, &WindowAlarms::onRecordingChanged);
}

WindowAlarms::~WindowAlarms() {
    if (own_.sink) session_.detach(own_.sink.get());
    if (fleet_) {
        for (Watch& meter : fleetWatches_) {
            if (meter.sink) meter.session->detach(meter.sink.get());
        }
    }
}

WindowAlarms::Watch& WindowAlarms::watch(int index) {
    return index < 0 ? own_ : fleetWatches_[std::size_t(index)];
}

const WindowAlarms::Watch& WindowAlarms::watch(int index) const {
    return index < 0 ? own_ : fleetWatches_[std::size_t(index)];
}

const AlarmSettings& WindowAlarms::settings() const {
    return watch(viewedIndex()).settings;
}

std::optional<QString> WindowAlarms::apply(const AlarmSettings& settings) {
    return applyTo(viewedIndex(), settings);
}

std::optional<QString> WindowAlarms::applyAndKeep(const AlarmSettings& settings) {
    const int index = viewedIndex();
    if (std::optional<QString> problem = applyTo(index, settings)) return problem;
    if (index < 0) {
        saveAlarmSettings(settings);
    } else {
        keepMeterAlarmSettings(watch(index).identity, settings);
    }
    return std::nullopt;
}

QString WindowAlarms::settingsSubject() const {
    return severalMeters() ? fleet_->meter(viewed_).name : QString();
}

std::optional<QString> WindowAlarms::applyTo(int index, const AlarmSettings& settings) {
    if (std::optional<QString> problem = alarmLimitsProblemText(settings.limits)) return problem;
    Watch& meter = watch(index);
    const AlarmLimits& held = meter.settings.limits;
    const AlarmLimits& next = settings.limits;
    if (meter.sink && held.high == next.high && held.low == next.low && held.holdS == next.holdS &&
        held.hysteresis == next.hysteresis && held.reportSilence == next.reportSilence &&
        held.silenceS == next.silenceS) {
        // The same limits (the dialog confirmed as it was, or only the bell changed): an alarm
        // under way goes on as it is.
        meter.settings.sound = settings.sound;
        return std::nullopt;
    }
    // The old rule's alarms end here: the new limits judge from the next reading on.
    endWatch(index);
    meter.settings = settings;
    startWatch(index);
    if (index == viewedIndex()) showLimitsOnTrend();
    Q_EMIT limitsSet(anyLimits());
    if (index < 0) {
        if (session_.isRecording() && !eventsFile_) openEventsFile();
    } else if (!severalRecordingPath_.isEmpty() && !severalEventsFile_) {
        openSeveralEventsFile();
    }
    showState();
    Q_EMIT entriesChanged();
    return std::nullopt;
}

// Judges the meter by its settings from its next reading; the window's own meter only while no
// fleet is watched.
void WindowAlarms::startWatch(int index) {
    Watch& meter = watch(index);
    if (!meter.settings.limits.any() && !meter.settings.limits.reportSilence) return;
    meter.sink = std::make_unique<AlarmSink>(*meter.session, meter.settings.limits);
    connect(meter.sink.get(), &AlarmSink::alarmEvent, this,
            [this, index](const AlarmEventRow& row) { onEvent(row, index); });
    if (index >= 0 || !fleet_) meter.session->attach(meter.sink.get());
}

// The meter's judging stops; an alarm of it still running is closed in the list as ended by the
// settings (no end was seen, so none is invented).
void WindowAlarms::endWatch(int index, bool sessionAlive) {
    Watch& meter = watch(index);
    if (meter.sink) {
        if (sessionAlive) meter.session->detach(meter.sink.get());
        meter.sink.reset();
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (AlarmListEntry& entry : entries_) {
        if (!entry.running || entry.fleetIndex != index) continue;
        entry.running = false;
        entry.endedBySettings = true;
        entry.durationMs = entry.started.msecsTo(now);
    }
    meter.noReading = false;
}

bool WindowAlarms::anyLimits() const {
    if (!severalMeters()) return own_.settings.limits.any();
    return std::any_of(fleetWatches_.begin(), fleetWatches_.end(),
                       [](const Watch& meter) { return meter.settings.limits.any(); });
}

void WindowAlarms::showLimitsOnTrend() {
    const AlarmLimits& limits = watch(viewedIndex()).settings.limits;
    trend_.setAlarmLimits(limits.high, limits.low);
}

// --- several meters ---

void WindowAlarms::watchFleet(MeterFleet* fleet) {
    if (fleet == fleet_) return;
    if (fleet_) unwatchFleet(true);
    if (!fleet) return;
    // The window's own session is not judged meanwhile: its meter, if any, is one of the fleet's.
    endWatch(-1);
    fleet_ = fleet;
    viewed_ = 0;
    QStringList problems;
    fleetWatches_.resize(std::size_t(fleet->size()));
    for (int index = 0; index < fleet->size(); ++index) {
        Watch& meter = fleetWatches_[std::size_t(index)];
        meter.session = &fleet->session(index);
        meter.identity = fleet->meter(index).identity;
        meter.settings = settingsForMeter(index, meter.identity, &problems);
        startWatch(index);
    }
    connect(fleet, &QObject::destroyed, this, [this] { unwatchFleet(false); });
    connect(fleet, &MeterFleet::meterRenamed, this, [this] { showState(); });
    connect(fleet, &MeterFleet::meterLinked, this,
            [this](int index, const QString&, const QString& identity) {
                onMeterLinked(index, identity);
            });
    showLimitsOnTrend();
    Q_EMIT limitsSet(anyLimits());
    if (!severalRecordingPath_.isEmpty()) openSeveralEventsFile();
    showState();
    Q_EMIT entriesChanged();
    sayKeptProblems(problems);
}

// Back to the window's own session; fleetAlive false: the fleet is being destroyed, its sessions
// are gone already.
void WindowAlarms::unwatchFleet(bool fleetAlive) {
    for (int index = 0; index < int(fleetWatches_.size()); ++index) {
        endWatch(index, fleetAlive);
        // The overview is told that no meter of this fleet is in alarm any more.
        if (fleetAlive && !fleetWatches_[std::size_t(index)].shownText.isEmpty())
            Q_EMIT meterAlarmChanged(index, QString());
    }
    if (fleetAlive) disconnect(fleet_, nullptr, this, nullptr);
    fleetWatches_.clear();
    fleet_ = nullptr;
    viewed_ = 0;
    severalEventsFile_.reset();
    severalEventsFileFailed_ = false;
    startWatch(-1);
    showLimitsOnTrend();
    Q_EMIT limitsSet(anyLimits());
    showState();
    Q_EMIT entriesChanged();
}

// A meter's settings: its own kept ones, else the window's general ones. Kept settings that
// cannot work (edited by hand) judge nothing, and the problem is collected to be said.
AlarmSettings WindowAlarms::settingsForMeter(int index, const QString& identity,
                                             QStringList* problems) const {
    const std::optional<AlarmSettings> kept = keptMeterAlarmSettings(identity);
    if (!kept) return own_.settings;
    if (const std::optional<QString> problem = alarmLimitsProblemText(kept->limits)) {
        problems->append(AlarmTexts::tr("电流表 %1 保存的报警设置无法使用：%2 "
                                        "请在“报警 → 设置...”中重新设置。")
                             .arg(fleet_->meter(index).name, *problem));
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
    if (index < 0 || index >= int(fleetWatches_.size())) return;
    Watch& meter = fleetWatches_[std::size_t(index)];
    if (identity.isEmpty() || identity == meter.identity) return;
    meter.identity = identity;
    QStringList problems;
    const AlarmSettings settings = settingsForMeter(index, identity, &problems);
    if (std::optional<QString> problem = applyTo(index, settings)) problems << *problem;
    sayKeptProblems(problems);
}

void WindowAlarms::setViewedMeter(int index) {
    if (!severalMeters() || index < 0 || index >= int(fleetWatches_.size())) return;
    viewed_ = index;
    showLimitsOnTrend();
    showState();
}

void WindowAlarms::setSeveralMetersRecording(const QString& path) {
    severalRecordingPath_ = path;
    severalEventsFile_.reset();
    severalEventsFileFailed_ = false;
    if (!path.isEmpty() && severalMeters()) openSeveralEventsFile();
}

// --- what the frames say ---

QString WindowAlarms::watchText(const Watch& meter, bool brief) const {
    if (!meter.sink) return {};
    for (const LimitSide side : {LimitSide::High, LimitSide::Low}) {
        if (!meter.sink->rule().isActive(side)) continue;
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
    return watchText(watch(viewedIndex()), brief);
}

// The status frame with several meters: the meter in alarm named (the viewed one first), or how
// many are and which.
QString WindowAlarms::statusTextOfFleet() const {
    std::vector<int> alarming;
    if (!watchText(fleetWatches_[std::size_t(viewed_)], false).isEmpty())
        alarming.push_back(viewed_);
    for (int index = 0; index < int(fleetWatches_.size()); ++index) {
        if (index != viewed_ && !watchText(fleetWatches_[std::size_t(index)], false).isEmpty())
            alarming.push_back(index);
    }
    if (alarming.empty()) return {};
    if (alarming.size() > 1) {
        QStringList names;
        for (const int index : alarming) names << fleet_->meter(index).name;
        return AlarmTexts::metersInAlarmText(names);
    }
    const int index = alarming.front();
    const Watch& meter = fleetWatches_[std::size_t(index)];
    const QString name = fleet_->meter(index).name;
    for (const LimitSide side : {LimitSide::High, LimitSide::Low}) {
        if (!meter.sink->rule().isActive(side)) continue;
        const std::optional<double>& limit =
            side == LimitSide::High ? meter.settings.limits.high : meter.settings.limits.low;
        if (limit) return AlarmTexts::meterBriefActiveText(name, side, *limit);
    }
    return AlarmTexts::meterNoReadingText(name);
}

void WindowAlarms::showState() {
    if (!severalMeters()) {
        readoutFrame_.setAlarmText(alarmText());
        statusFrame_.setAlarmText(alarmText(true));
        return;
    }
    readoutFrame_.setAlarmText(alarmText());
    statusFrame_.setAlarmText(statusTextOfFleet());
    for (int index = 0; index < int(fleetWatches_.size()); ++index) {
        Watch& meter = fleetWatches_[std::size_t(index)];
        const QString text = watchText(meter, false);
        if (text == meter.shownText) continue;
        meter.shownText = text;
        Q_EMIT meterAlarmChanged(index, text);
    }
}

void WindowAlarms::retranslate() {
    showState();
}

void WindowAlarms::onEvent(AlarmEventRow row, int index) {
    // With several meters an event names its meter as the user calls it now.
    if (index >= 0 && fleet_) row.meter = fleet_->meter(index).name;
    Watch& meter = watch(index);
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
            trend_.addAlarmMark({secondsSinceEpoch(row.time), true});
            ring = true;
            break;
        }
        case AlarmEvent::Type::Ended:
            for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
                if (it->running && it->fleetIndex == index &&
                    it->kind == AlarmListEntry::Kind::Limit && it->side == event.side) {
                    it->running = false;
                    it->peak = event.peak;
                    it->durationMs = event.durationMs;
                    break;
                }
            }
            trend_.addAlarmMark({secondsSinceEpoch(row.time), false});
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
            entries_.push_back(entry);
            break;
        }
    }
    record(row, index);
    showState();
    if (ring && meter.settings.sound) sound_->play();
    Q_EMIT entriesChanged();
    Q_EMIT alarmEvent(row);
}

// --- the list ---

QStringList WindowAlarms::columnTitles() {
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
    if (entry.running) {
        duration = AlarmTexts::tr("进行中");
    } else if (entry.kind != AlarmListEntry::Kind::Unreachable) {
        duration = durationText(entry.durationMs);
        if (entry.endedBySettings) duration = AlarmTexts::tr("%1（设置已更改）").arg(duration);
    }
    return {state, time, entry.meter, limit, peak, duration};
}

void WindowAlarms::acknowledge(const std::vector<int>& rows) {
    bool changed = false;
    for (const int row : rows) {
        if (row < 0 || std::size_t(row) >= entries_.size()) continue;
        changed = changed || !entries_[std::size_t(row)].acknowledged;
        entries_[std::size_t(row)].acknowledged = true;
    }
    if (changed) Q_EMIT entriesChanged();
}

void WindowAlarms::acknowledgeAll() {
    std::vector<int> rows(entries_.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    acknowledge(rows);
}

bool WindowAlarms::exportCsv() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(folder).filePath(
        QStringLiteral("clampmeter-alarms-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
        QStringLiteral(".csv"));
    const std::optional<QString> path = dialogs_.askExportFileName(
        list_ ? static_cast<QWidget*>(list_) : window_, HistoryDialogs::ExportKind::Csv, suggested);
    if (!path) return false;
    QString text = alarmEventsCsvHeader();
    for (const AlarmEventRow& row : events_) text += alarmEventCsvLine(row);
    const OutputResult result = saveFileBytes(*path, text.toUtf8());
    if (!result.ok) dialogs_.showError(window_, AlarmTexts::tr("导出报警"), result.message);
    return result.ok;
}

void WindowAlarms::showList() {
    if (!list_) list_ = new AlarmListDialog(*this, window_);
    list_->show();
    list_->raise();
    list_->activateWindow();
}

// --- the events beside the window's recording ---

void WindowAlarms::onRecordingChanged(bool recording) {
    if (!recording) {
        eventsFile_.reset();
        return;
    }
    openEventsFile();
}

void WindowAlarms::openEventsFile() {
    eventsFile_.reset();
    eventsFileFailed_ = false;
    const RecordingFile* recording = session_.recordingFile();
    if (!recording || !own_.settings.limits.any()) return;
    const QString path = alarmEventsPathFor(recording->path());
    QString error;
    eventsFile_ = AlarmEventsFile::openToAppend(path, &error);
    if (!eventsFile_) sayEventsFileNotOpened(path, error);
}

// One events file for every meter of a several-meter recording, opened once a meter has limits.
void WindowAlarms::openSeveralEventsFile() {
    severalEventsFile_.reset();
    severalEventsFileFailed_ = false;
    if (severalRecordingPath_.isEmpty() || !severalMeters() || !anyLimits()) return;
    const QString path = alarmEventsPathFor(severalRecordingPath_);
    QString error;
    severalEventsFile_ = AlarmEventsFile::openToAppend(path, &error);
    if (!severalEventsFile_) sayEventsFileNotOpened(path, error);
}

void WindowAlarms::sayEventsFileNotOpened(const QString& path, const QString& error) {
    dialogs_.showError(window_, AlarmTexts::tr("报警"),
                       AlarmTexts::tr("无法写入报警事件文件“%1”：%2。读数照常记录，"
                                      "报警事件不写入文件。")
                           .arg(path, error));
}

void WindowAlarms::record(const AlarmEventRow& row, int index) {
    if (index >= 0) {
        if (severalEventsFile_) appendEvent(*severalEventsFile_, severalEventsFileFailed_, row);
        return;
    }
    if (eventsFile_) appendEvent(*eventsFile_, eventsFileFailed_, row);
}

bool WindowAlarms::appendEvent(AlarmEventsFile& file, bool& failed, const AlarmEventRow& row) {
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
