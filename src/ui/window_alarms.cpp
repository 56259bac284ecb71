#include "ui/window_alarms.h"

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
    connect(&session_, &MeterSession::recordingChanged, this, &WindowAlarms::onRecordingChanged);
}

WindowAlarms::~WindowAlarms() {
    if (sink_) session_.detach(sink_.get());
}

std::optional<QString> WindowAlarms::apply(const AlarmSettings& settings) {
    if (std::optional<QString> problem = alarmLimitsProblemText(settings.limits)) return problem;
    const AlarmLimits& held = settings_.limits;
    const AlarmLimits& next = settings.limits;
    if (sink_ && held.high == next.high && held.low == next.low && held.holdS == next.holdS &&
        held.hysteresis == next.hysteresis && held.reportSilence == next.reportSilence &&
        held.silenceS == next.silenceS) {
        // The same limits (the dialog confirmed as it was, or only the bell changed): an alarm
        // under way goes on as it is.
        settings_.sound = settings.sound;
        return std::nullopt;
    }
    // The old rule's alarms end here: the new limits judge from the next reading on.
    if (sink_) {
        session_.detach(sink_.get());
        sink_.reset();
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (AlarmListEntry& entry : entries_) {
        if (!entry.running) continue;
        entry.running = false;
        entry.endedBySettings = true;
        entry.durationMs = entry.started.msecsTo(now);
    }
    noReading_ = false;
    settings_ = settings;
    if (settings_.limits.any() || settings_.limits.reportSilence) {
        sink_ = std::make_unique<AlarmSink>(session_, settings_.limits);
        connect(sink_.get(), &AlarmSink::alarmEvent, this, &WindowAlarms::onEvent);
        session_.attach(sink_.get());
    }
    trend_.setAlarmLimits(settings_.limits.high, settings_.limits.low);
    Q_EMIT limitsSet(settings_.limits.any());
    if (session_.isRecording() && !eventsFile_) openEventsFile();
    showState();
    Q_EMIT entriesChanged();
    return std::nullopt;
}

QString WindowAlarms::alarmText(bool brief) const {
    if (!sink_) return {};
    for (const LimitSide side : {LimitSide::High, LimitSide::Low}) {
        if (!sink_->rule().isActive(side)) continue;
        const std::optional<double>& limit =
            side == LimitSide::High ? settings_.limits.high : settings_.limits.low;
        if (limit) {
            return brief ? AlarmTexts::briefActiveText(side, *limit)
                         : AlarmTexts::activeText(side, *limit);
        }
    }
    if (noReading_) return AlarmTexts::noReadingText();
    return {};
}

void WindowAlarms::showState() {
    readoutFrame_.setAlarmText(alarmText());
    statusFrame_.setAlarmText(alarmText(true));
}

void WindowAlarms::retranslate() {
    showState();
}

void WindowAlarms::onEvent(const AlarmEventRow& row) {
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
            entries_.push_back(entry);
            trend_.addAlarmMark({secondsSinceEpoch(row.time), true});
            ring = true;
            break;
        }
        case AlarmEvent::Type::Ended:
            for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
                if (it->running && it->kind == AlarmListEntry::Kind::Limit &&
                    it->side == event.side) {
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
            entries_.push_back(entry);
            noReading_ = true;
            ring = true;
            break;
        }
        case AlarmEvent::Type::ReadingsBack:
            for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
                if (it->running && it->kind == AlarmListEntry::Kind::NoReading) {
                    it->running = false;
                    it->durationMs = it->started.msecsTo(row.time);
                    break;
                }
            }
            noReading_ = false;
            break;
        case AlarmEvent::Type::Unreachable: {
            AlarmListEntry entry;
            entry.kind = AlarmListEntry::Kind::Unreachable;
            entry.started = row.time;
            entry.meter = row.meter;
            entry.side = event.side;
            entry.limit = event.limit;
            entries_.push_back(entry);
            break;
        }
    }
    record(row);
    showState();
    if (ring && settings_.sound) sound_->play();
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
    if (!recording || !settings_.limits.any()) return;
    const QString path = alarmEventsPathFor(recording->path());
    QString error;
    eventsFile_ = AlarmEventsFile::openToAppend(path, &error);
    if (!eventsFile_) {
        dialogs_.showError(window_, AlarmTexts::tr("报警"),
                           AlarmTexts::tr("无法写入报警事件文件“%1”：%2。读数照常记录，"
                                          "报警事件不写入文件。")
                               .arg(path, error));
    }
}

void WindowAlarms::record(const AlarmEventRow& row) {
    if (!eventsFile_ || eventsFileFailed_) return;
    QString error;
    if (eventsFile_->append(row, &error)) return;
    // Said once; the readings go on being recorded.
    eventsFileFailed_ = true;
    dialogs_.showError(window_, AlarmTexts::tr("报警"),
                       AlarmTexts::tr("写入报警事件文件“%1”失败：%2。此后的报警事件不再写入文件。")
                           .arg(eventsFile_->path(), error));
}
