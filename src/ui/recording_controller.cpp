/*
 * Connects the window to a meter fleet's recording and to the viewed meter's session. It asks for
 * the file and hands it to the fleet, turns the fleet's recording signals into status panel lines
 * and error dialogs, and mirrors the viewed session's statistics onto the trend. Reading a
 * recording back runs on a pool thread through reviewLoad_, whose finished signal brings the
 * result to finishReviewLoad on the window's thread, while loadingReview_ keeps a second read from
 * starting. ending_ is set by the failure and meter-change handlers and read by
 * showRecordingState, so a stopped recording keeps saying why it stopped.
 */
#include "ui/recording_controller.h"

#include "link/port_identity.h"
#include "storage/alarm_events.h"
#include "storage/listing_file.h"
#include "storage/regular_file.h"
#include "storage/trend_csv.h"
#include "ui/meter_names.h"
#include "ui/status_panel.h"
#include "ui/trend_view.h"
#include "ui/window_dialogs.h"
#include "ui/window_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPromise>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Ceiling for the alarm events file read in readReviewEvents: 64 << 20 is 64 MiB, and
// showReviewAlarms shifts it back by 20 to print 64 in its message.
constexpr qint64 kLargestEventsFile = qint64(64) << 20;

}  // namespace

// Parented to the window, so Qt deletes it with the window; trend, status and dialogs are held by
// reference and not owned, so they must outlive this object.
RecordingController::RecordingController(TrendView& trend, StatusPanel& status,
                                         WindowDialogs& dialogs, QWidget* window)
    : QObject(window), trend_(trend), status_(status), dialogs_(dialogs), window_(window) {
    // The watcher emits on this object's thread, so finishReviewLoad and the progress bar run on
    // the window's thread while the read itself runs in the pool.
    connect(&reviewLoad_, &QFutureWatcher<ReviewLoad>::finished, this,
            &RecordingController::finishReviewLoad);
    // Values arrive in the 0..1000 range set by the worker and go straight to the trend's bar.
    connect(&reviewLoad_, &QFutureWatcher<ReviewLoad>::progressValueChanged, &trend_,
            &TrendView::showLoadingProgress);
    connect(&trend_, &TrendView::cancelLoadingRequested, this,
            &RecordingController::cancelReviewLoad);
    connect(&trend_, &TrendView::resetStatisticsRequested, this,
            &RecordingController::resetStatistics);
    // The signals carry no result, so the bool is dropped; a failure has already been shown in a
    // dialog.
    connect(&trend_, &TrendView::exportPngRequested, this, [this] { (void)exportPng(); });
    connect(&trend_, &TrendView::exportCsvRequested, this, [this] { (void)exportCsv(); });
}

// Every connection to the old fleet and to its viewed session goes before switching, so nothing
// from a replaced fleet reaches this object; the view falls back to meter 0.
void RecordingController::useFleet(MeterFleet* fleet) {
    if (fleet_) {
        // This removes only the fleet's own signals; the session connections are to session
        // objects, hence the separate loop.
        disconnect(fleet_, nullptr, this, nullptr);
        for (const QMetaObject::Connection& connection : sessionConnections_)
            disconnect(connection);
        sessionConnections_.clear();
    }
    fleet_ = fleet;
    viewed_ = 0;
    restarts_ = 0;
    // With no fleet the controller stays idle: each accessor checks fleet_ and returns its empty
    // value.
    if (!fleet_) return;
    connect(fleet_, &MeterFleet::recordingChanged, this, [this](bool on) {
        Q_EMIT recordingChanged(on);
        showRecordingState();
    });
    connect(fleet_, &MeterFleet::recordingRowWritten, this,
            &RecordingController::showRecordingState);
    connect(fleet_, &MeterFleet::recordingRestarted, this,
            &RecordingController::showRecordingState);
    connect(fleet_, &MeterFleet::recordingFailed, this, &RecordingController::onRecordingFailed);
    connect(fleet_, &MeterFleet::recordingEndedByMeterChange, this,
            &RecordingController::onRecordingEndedByMeterChange);
    connectSession();
}

void RecordingController::setViewedMeter(int index) {
    // Out-of-range indices and the meter already viewed are ignored: with two meters,
    // setViewedMeter(2) changes nothing.
    if (!fleet_ || index < 0 || index >= fleet_->size() || index == viewed_) return;
    viewed_ = index;
    connectSession();
    showRecordingState();
}

const MeterSession* RecordingController::viewedSession() const {
    // nullptr with no fleet or an empty one; every caller checks before using the session.
    return fleet_ && fleet_->size() > 0 ? &fleet_->session(viewed_) : nullptr;
}

void RecordingController::connectSession() {
    // The previous session's connection goes first, so only the viewed meter's statistics reach
    // the trend.
    for (const QMetaObject::Connection& connection : sessionConnections_) disconnect(connection);
    sessionConnections_.clear();
    const MeterSession* session = viewedSession();
    if (!session) return;
    sessionConnections_.push_back(connect(session, &MeterSession::statisticsChanged, this, [this] {
        showStatistics();
        showRecordingState();
    }));
    // Pushed at once so the trend does not wait for the viewed meter's next reading.
    showStatistics();
}

const ReadingStatistics& RecordingController::statistics() const {
    // A function-local static gives callers a reference that stays valid when there is no session.
    static const ReadingStatistics none;
    const MeterSession* session = viewedSession();
    return session ? session->statistics() : none;
}

void RecordingController::showStatistics() {
    if (const MeterSession* session = viewedSession())
        trend_.setLiveStatistics(session->statistics(), session->statisticsCover());
}

const QString& RecordingController::lastRecordingPath() const {
    static const QString none;
    const RecordingWriter* recording = fleet_ ? fleet_->recording() : nullptr;
    return recording ? recording->path() : none;
}

qint64 RecordingController::lastRecordingRows() const {
    const RecordingWriter* recording = fleet_ ? fleet_->recording() : nullptr;
    return recording ? recording->rows() : 0;
}

RecordingController::~RecordingController() {
    // A review still being read must not land on a window that is gone.
    reviewLoad_.disconnect();  // finished, and the progress bar's connection too
    // Only a read under way is waited for: once its result was taken the future is spent.
    if (loadingReview_) {
        // Once cancelled, the progress callback returns false, letting loadRecording stop between
        // pieces; the wait then blocks until the worker has returned.
        reviewLoad_.cancel();
        reviewLoad_.waitForFinished();
    }
}

QString RecordingController::suggestedRecordingPath(const QDateTime& now) {
    // The name has one-second resolution, so two suggestions in the same second are the same path.
    QString folder = keptFolder(FileQuestion::Recording);
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(folder).filePath(QStringLiteral("clampmeter-") +
                                 now.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                                 QStringLiteral(".csv"));
}

bool RecordingController::startRecording() {
    // No fleet, or a recording already running, returns false without asking anything.
    if (!fleet_ || isRecording()) return false;
    const std::optional<QString> path = dialogs_.askRecordingFileName(
        window_, suggestedRecordingPath(QDateTime::currentDateTime()));
    if (!path) return false;
    QString error;
    // The file is created before the fleet is touched, so a failure leaves the fleet's state as it
    // was.
    std::unique_ptr<RecordingFile> file =
        RecordingFile::create(*path, fleet_->recordingFormat(), &error);
    if (!file) {
        // Nothing is recorded; the readings go on as before.
        dialogs_.showError(window_, tr("开始记录"),
                           tr("无法写入记录文件“%1”：%2。没有开始记录。").arg(*path, error));
        return false;
    }
    // Every meter into one file, timed from now; the statistics start again and cover it.
    restarts_ = 0;
    // Cleared here and nowhere else, so a previous failure or meter change stops showing only when
    // a new recording starts.
    ending_ = Ending::AsAsked;
    // The same instant goes to the fleet, and showRecordingState subtracts it from the fleet's
    // clock for the REC timer.
    startedMs_ = fleet_->elapsedMs();
    if (keepsFiles_) {
        keepFolderOf(FileQuestion::Recording, *path);
        keepRecentRecording(*path);
        Q_EMIT recentRecordingsChanged();
    }
    // The file's ownership passes to the fleet.
    fleet_->startRecording(std::move(file), startedMs_);
    return true;
}

void RecordingController::stopRecording() {
    if (fleet_) fleet_->stopRecording();
}

void RecordingController::onRecordingFailed(const RecordingFailure& failure) {
    // Set before anything is shown, so later showRecordingState calls, such as the one from
    // recordingChanged(false), repeat the interruption instead of a plain saved line.
    ending_ = Ending::Failed;
    status_.showRecordingInterrupted(failure.rows);
    if (failure.removed) {
        // The rows went with the file: saying they stay in it would send the user looking.
        dialogs_.showError(
            window_, tr("记录"),
            tr("记录文件“%1”已被删除或替换。记录已停止，已写入的 %2 行不在该位置了。")
                .arg(failure.path)
                .arg(failure.rows));
        return;
    }
    dialogs_.showError(window_, tr("记录"),
                       tr("写入记录文件“%1”失败：%2。记录已停止，已写入的 %3 行保留在文件中。")
                           .arg(failure.path, failure.reason)
                           .arg(failure.rows));
}

// One file holds one meter's readings: the recording stops before the other meter's first one,
// and the user is told which meters they were so the gap is not a mystery.
void RecordingController::onRecordingEndedByMeterChange(const RecordingMeterChange& change) {
    // Set first for the same reason as in onRecordingFailed: the stopped line keeps saying the
    // meter changed.
    ending_ = Ending::MeterChanged;
    status_.showRecordingEndedByMeterChange(change.rows);
    // Gives "name (device)"; meterText returns empty text for an empty device.
    const auto meter = [](const QString& device) {
        return StatusPanel::meterText(meterNameFor(stablePortIdentity(device), device), device);
    };
    dialogs_.showError(
        window_, tr("记录"),
        tr("记录已停止：记录的仪表 %1 已断开，%2 上的另一台仪表应答了。一个记录文件"
           "只保存一台仪表的读数，记录文件“%3”保留已写入的 %4 行。")
            .arg(meter(change.recordedDevice), meter(change.foundDevice), change.path)
            .arg(change.rows));
}

void RecordingController::resetStatistics() {
    // Only the viewed meter's statistics are reset; the other sessions keep theirs.
    if (fleet_ && fleet_->size() > 0) fleet_->session(viewed_).resetStatistics();
}

void RecordingController::showRecordingState() {
    // The whole line is rebuilt from the writer on every call, so rows and path are never cached
    // here.
    const RecordingWriter* recording = fleet_ ? fleet_->recording() : nullptr;
    const MeterSession* session = viewedSession();
    // Nothing is shown until the fleet has a writer and a session.
    if (!recording || !session) return;
    StatusPanel::RecordingShown shown;
    shown.running = recording->isRecording();
    shown.path = recording->path();
    shown.rows = recording->rows();
    // How often the file was emptied is kept by the writer, also once the recording ended.
    restarts_ = recording->restarts();
    shown.restarts = restarts_;
    // Elapsed time only while running; a stopped recording shows no REC mark.
    if (shown.running) shown.elapsedMs = fleet_->elapsedMs() - startedMs_;
    shown.details = TrendView::coverText(session->statisticsCover()) + QLatin1Char('\n') +
                    TrendView::statisticsText(session->statistics());
    status_.showRecording(shown);
    if (shown.running) return;
    // The end of a recording (and the frozen statistics after it) comes after what ended it.
    if (ending_ == Ending::Failed) status_.showRecordingInterrupted(shown.rows);
    if (ending_ == Ending::MeterChanged) status_.showRecordingEndedByMeterChange(shown.rows);
}

void RecordingController::openRecording() {
    // A second open while a read is under way is ignored, as in openRecordingFile.
    if (loadingReview_) return;
    const std::optional<QString> path = dialogs_.askReviewFileName(window_);
    if (!path) return;
    if (keepsFiles_) keepFolderOf(FileQuestion::Review, *path);
    openRecordingFile(*path);
}

void RecordingController::openRecordingFile(const QString& path) {
    if (loadingReview_) return;
    // Kept for finishReviewLoad and the error texts; the loadingReview_ guard keeps it from
    // changing mid-read.
    reviewPath_ = path;
    trend_.showLoading(path);
    loadingReview_ = true;
    // Read away from the window's thread, a piece at a time: a month of readings must not stop
    // the live ones, and the bar moves as the pieces come.
    reviewLoad_.setFuture(QtConcurrent::run(
        [](QPromise<ReviewLoad>& promise, const QString& file) {
            // Progress in thousandths: done 3 of total 4 gives 3 * 1000 / 4 = 750; a zero total
            // reports nothing.
            promise.setProgressRange(0, 1000);
            ReviewLoadOptions options;
            options.progress = [&promise](qint64 done, qint64 total) {
                if (total > 0) promise.setProgressValue(int(done * 1000 / total));
                // Returns false once the future is cancelled, so loadRecording can stop between
                // pieces.
                return !promise.isCanceled();
            };
            ReviewLoad load;
            load.review = loadRecording(file, options);
            // Its alarm events too: a file of 200,000 of them once held the window for seconds.
            if (load.review.ok() && !promise.isCanceled()) {
                load.events = readReviewEvents(file, load.review);
            }
            // One result is added on every path, so a finished, uncancelled future always has a
            // result to take.
            promise.addResult(std::move(load));
        },
        path));
}

void RecordingController::cancelReviewLoad() {
    if (loadingReview_) reviewLoad_.cancel();
}

void RecordingController::finishReviewLoad() {
    // Cleared first, so every return below leaves a new read possible.
    loadingReview_ = false;
    // The view goes back to what it showed, title and row count included, unless the file is
    // shown.
    QFuture<ReviewLoad> future = reviewLoad_.future();
    // A cancelled future is dropped even if its result was added, and the trend returns to what it
    // showed.
    if (future.isCanceled() || future.resultCount() == 0) {
        trend_.endLoading();
        return;
    }
    // Taken, not copied: a month of readings is held once.
    ReviewLoad load = future.takeResult();
    RecordingReview& review = load.review;
    // A read stopped by the cancel shows no dialog, like a cancelled future.
    if (review.problem == RecordingReview::Problem::Cancelled) {
        trend_.endLoading();
        return;
    }
    if (!review.ok()) {
        trend_.endLoading();
        dialogs_.showError(window_, tr("打开记录"), reviewProblemText(review));
        return;
    }
    // Only load.review is moved out, so load.events is still whole for the call below.
    trend_.showReview(reviewPath_, std::move(review));
    if (keepsFiles_) {
        keepRecentRecording(reviewPath_);
        Q_EMIT recentRecordingsChanged();
    }
    // After showReview, so the marks go onto the review just shown.
    showReviewAlarms(std::move(load.events));
}

// The alarm events beside the recording, when there are any, as marks on its trend (read on the
// review's thread).
RecordingController::ReviewEvents RecordingController::readReviewEvents(
    const QString& recordingPath, const RecordingReview& review) {
    // Static and run on the worker thread: it uses only its arguments and touches no member or
    // widget.
    ReviewEvents read;
    const QString path = alarmEventsPathFor(recordingPath);
    // No events file: present stays false and showReviewAlarms does nothing, with no error.
    if (!QFileInfo::exists(path)) return read;
    read.present = true;
    // A file over kLargestEventsFile comes back with a problem instead of bytes.
    const RegularFileRead file = readRegularFile(path, kLargestEventsFile);
    read.fileProblem = file.problem;
    read.fileDetail = file.detail;
    if (!file.ok()) return read;
    // Rows parsed before a bad line are kept and still placed; line says where parsing stopped.
    const AlarmEventsRead events = parseAlarmEventsCsv(file.bytes);
    read.problem = events.problem;
    read.line = events.line;
    for (const AlarmEventRow& row : events.rows) {
        const bool start = row.event.type == AlarmEvent::Type::Started;
        // Only Started and Ended become marks; any other event type is skipped.
        if (!start && row.event.type != AlarmEvent::Type::Ended) continue;
        // Placed by the recording's elapsed_s where the file has it, as the readings are: after
        // the clock was set back, the wall time would put it an hour away from its readings.
        const std::optional<double> placed =
            row.recordingElapsedMs ? review.plotTimeAt(double(*row.recordingElapsedMs) / 1000.0)
                                   : std::nullopt;
        read.marks.push_back(
            {placed.value_or(double(row.time.toMSecsSinceEpoch()) / 1000.0), start});
    }
    return read;
}

// A file that cannot be read is said; the readings are shown all the same.
void RecordingController::showReviewAlarms(ReviewEvents events) {
    if (!events.present) return;
    const QString path = alarmEventsPathFor(reviewPath_);
    QString problem;
    // A problem reading the file is reported before a problem parsing it.
    if (events.fileProblem != RegularFileRead::Problem::None) {
        problem = events.fileProblem == RegularFileRead::Problem::TooLarge
                      ? tr("文件超过 %1 MB").arg(kLargestEventsFile >> 20)
                      : events.fileDetail;
    } else if (events.problem == AlarmEventsRead::Problem::NotAnEventsFile) {
        problem = tr("第 1 行不是报警事件的表头");
    } else if (events.problem == AlarmEventsRead::Problem::BadLine) {
        problem = tr("第 %1 行有误，只显示此前的事件").arg(events.line);
    }
    // Marks are set even when a problem is reported, so the events before a bad line still appear.
    trend_.setReviewAlarmMarks(std::move(events.marks));
    if (!problem.isEmpty()) {
        dialogs_.showError(window_, tr("打开记录"),
                           tr("无法读取报警事件文件“%1”：%2。").arg(path, problem));
    }
}

// None and Cancelled give empty text; finishReviewLoad filters both out before calling.
QString RecordingController::reviewProblemText(const RecordingReview& review) const {
    const QString name = reviewPath_;
    switch (review.problem) {
        case RecordingReview::Problem::None:
            break;
        case RecordingReview::Problem::CannotOpen:
            return tr("无法打开“%1”：%2。").arg(name, review.detail);
        case RecordingReview::Problem::TooLarge:
            return tr("“%1”的读数约需 %2 MB 内存，超过可用于回顾的 %3 MB，文件没有打开。")
                .arg(name)
                .arg((review.neededBytes + (1 << 20) - 1) >> 20)
                .arg(review.budgetBytes >> 20);
        case RecordingReview::Problem::TooManyRows:
            return tr("“%1”的行数超过可用于回顾的内存（第 %2 行），文件没有打开。")
                .arg(name)
                .arg(review.line);
        case RecordingReview::Problem::Cancelled:
            break;
        case RecordingReview::Problem::NotARecording:
            return tr("“%1”不是本程序的记录文件：第 1 行不是记录的表头。").arg(name);
        case RecordingReview::Problem::NotAFile:
            return tr("无法打开“%1”：它不是普通文件（%2）。").arg(name, review.detail);
        case RecordingReview::Problem::OutOfMemory:
            return tr("“%1”太大，内存不够，无法显示。").arg(name);
        case RecordingReview::Problem::TooManyMeters:
            // kMaxReviewMeters + 1 is the count of the meter that went over the limit.
            return tr("“%1”第 %2 行记录的已是第 %3 台仪表，回顾最多显示 %4 台，文件没有打开。")
                .arg(name)
                .arg(review.line)
                .arg(int(kMaxReviewMeters) + 1)
                .arg(int(kMaxReviewMeters));
        case RecordingReview::Problem::TimeGoesBack:
            return tr("“%1”第 %2 行的时间早于上一行，无法按时间顺序显示，文件没有打开。")
                .arg(name)
                .arg(review.line);
        case RecordingReview::Problem::BadLine: {
            // The three known field names become readable text; any other field name is printed as
            // it is.
            QString column = review.field;
            if (review.field == QLatin1String("fields")) column = tr("列数不对");
            if (review.field == QLatin1String("length")) column = tr("这一行太长");
            if (review.field == QLatin1String("meter")) column = tr("没有仪表名");
            return tr("“%1”第 %2 行有误（%3），文件没有打开。")
                .arg(name)
                .arg(review.line)
                .arg(column);
        }
    }
    return {};
}

QString RecordingController::suggestedExportPath(const QString& suffix) const {
    QString folder = keptFolder(FileQuestion::Export);
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(folder).filePath(
        QStringLiteral("clampmeter-trend-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
        QLatin1Char('.') + suffix);
}

bool RecordingController::exportPng() {
    const std::optional<QString> path = dialogs_.askExportFileName(
        window_, WindowDialogs::ExportKind::Png, suggestedExportPath(QStringLiteral("png")));
    if (!path) return false;
    // The folder is kept even when the export below fails.
    if (keepsFiles_) keepFolderOf(FileQuestion::Export, *path);
    // QImage would open a FIFO and wait for a reader, or write into a device.
    if (const std::optional<QString> kind = notARegularFile(*path)) {
        dialogs_.showError(window_, tr("导出图片"),
                           tr("无法写入图片“%1”：它不是普通文件（%2）。").arg(*path, *kind));
        return false;
    }
    if (!trend_.savePng(*path)) {
        dialogs_.showError(window_, tr("导出图片"), tr("无法写入图片“%1”。").arg(*path));
        return false;
    }
    return true;
}

bool RecordingController::exportCsv() {
    const std::optional<QString> path = dialogs_.askExportFileName(
        window_, WindowDialogs::ExportKind::Csv, suggestedExportPath(QStringLiteral("csv")));
    if (!path) return false;
    if (keepsFiles_) keepFolderOf(FileQuestion::Export, *path);
    // Only the visible x range is exported, in both layouts.
    const QCPRange range = trend_.visibleRange();
    // Several meters: a column per meter, named as in the legend.
    const QStringList names = trend_.shownLineNames();
    QString text;
    // No line names means a single series; otherwise names[k] heads the column of
    // shownLineSeries(k).
    if (names.isEmpty()) {
        text = trendCsvText(trend_.shownSeries(), range.lower, range.upper);
    } else {
        std::vector<const TrendSeries*> lines;
        for (int k = 0; k < names.size(); ++k) lines.push_back(&trend_.shownLineSeries(k));
        text = severalLinesCsvText(names, lines, range.lower, range.upper);
    }
    // The text goes out as UTF-8, and saveFileBytes' message is shown unchanged.
    const OutputResult result = saveFileBytes(*path, text.toUtf8());
    if (!result.ok) dialogs_.showError(window_, tr("导出CSV"), result.message);
    return result.ok;
}
