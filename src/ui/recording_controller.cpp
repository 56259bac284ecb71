#include "ui/recording_controller.h"

#include "storage/listing_file.h"
#include "storage/regular_file.h"
#include "storage/trend_csv.h"
#include "link/meter_link.h"
#include "ui/history_dialogs.h"
#include "ui/status_panel.h"
#include "ui/trend_view.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPromise>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

RecordingController::RecordingController(MeterLink& link, TrendView& trend, StatusPanel& status,
                                         HistoryDialogs& dialogs, QWidget* window)
    : QObject(window), trend_(trend), status_(status), dialogs_(dialogs), window_(window) {
    runClock_.start();
    statistics_.reset(runClock_.elapsed());
    statisticsCover_ = {TrendView::StatisticsCover::Kind::Since,
                        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), 0};
    trend_.setLiveStatistics(statistics_, statisticsCover_);
    connect(&link, &MeterLink::liveReading, this, &RecordingController::onLiveReading);
    connect(&link, &MeterLink::linkLost, this, &RecordingController::onLinkLost);
    connect(&reviewLoad_, &QFutureWatcher<RecordingReview>::finished, this,
            &RecordingController::finishReviewLoad);
    connect(&reviewLoad_, &QFutureWatcher<RecordingReview>::progressValueChanged, &trend_,
            &TrendView::showLoadingProgress);
    connect(trend_.cancelLoadingButton, &QPushButton::clicked, this,
            &RecordingController::cancelReviewLoad);
    connect(trend_.resetButton, &QPushButton::clicked, this, &RecordingController::resetStatistics);
    connect(trend_.exportPngButton, &QPushButton::clicked, this, [this] { (void)exportPng(); });
    connect(trend_.exportCsvButton, &QPushButton::clicked, this, [this] { (void)exportCsv(); });
}

RecordingController::~RecordingController() {
    // A review still being read must not land on a window that is gone.
    reviewLoad_.disconnect();  // finished, and the progress bar's connection too
    // Only a read under way is waited for: once its result was taken the future is spent.
    if (loadingReview_) {
        reviewLoad_.cancel();
        reviewLoad_.waitForFinished();
    }
}

QString RecordingController::suggestedRecordingPath(const QDateTime& now) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(folder).filePath(QStringLiteral("clampmeter-") +
                                 now.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                                 QStringLiteral(".csv"));
}

bool RecordingController::startRecording() {
    if (file_) return false;
    const std::optional<QString> path = dialogs_.askRecordingFileName(
        window_, suggestedRecordingPath(QDateTime::currentDateTime()));
    if (!path) return false;
    QString error;
    std::unique_ptr<RecordingFile> file =
        RecordingFile::create(*path, RecordingFile::Format::Csv, &error);
    if (!file) {
        // Nothing is recorded; the readings go on as before.
        dialogs_.showError(window_, tr("开始记录"),
                           tr("无法写入记录文件“%1”：%2。没有开始记录。").arg(*path, error));
        return false;
    }
    file_ = std::move(file);
    lastPath_ = file_->path();
    lastRows_ = 0;
    restarts_ = 0;
    recordingClock_.start();
    resetStatistics();  // the statistics cover the recording
    statisticsCover_ = {TrendView::StatisticsCover::Kind::Recording,
                        QFileInfo(lastPath_).fileName(), 0};
    trend_.setLiveStatistics(statistics_, statisticsCover_);
    showRecordingState();
    Q_EMIT recordingChanged(true);
    return true;
}

void RecordingController::stopRecording() {
    if (!file_) return;
    endRecording();
    showRecordingState();
}

void RecordingController::endRecording() {
    lastRows_ = file_->rowCount();
    file_.reset();  // closes it; the last sync runs on the file's own thread
    // The statistics went with the recording: they stay as they were at its last row, and say
    // so, until 清零 starts them again on the live readings.
    statisticsFrozen_ = true;
    statisticsCover_ = {TrendView::StatisticsCover::Kind::StoppedRecording,
                        QFileInfo(lastPath_).fileName(), lastRows_};
    trend_.setLiveStatistics(statistics_, statisticsCover_);
    Q_EMIT recordingChanged(false);
}

void RecordingController::stopWithError(const QString& reason) {
    const QString path = file_->path();
    const qint64 rows = file_->rowCount();
    const bool removed = file_->wasRemoved();
    endRecording();
    showRecordingState();
    status_.recordingLabel->setText(tr("记录中断:%1行").arg(rows));
    if (removed) {
        // The rows went with the file: saying they stay in it would send the user looking.
        dialogs_.showError(
            window_, tr("记录"),
            tr("记录文件“%1”已被删除或替换。记录已停止，已写入的 %2 行不在该位置了。")
                .arg(path)
                .arg(rows));
        return;
    }
    dialogs_.showError(window_, tr("记录"),
                       tr("写入记录文件“%1”失败：%2。记录已停止，已写入的 %3 行保留在文件中。")
                           .arg(path, reason)
                           .arg(rows));
}

void RecordingController::onLiveReading(const Reading& reading) {
    const QDateTime now = QDateTime::currentDateTime();
    trend_.addReading(double(now.toMSecsSinceEpoch()) / 1000.0, measuredAmperes(reading),
                      reading.isOverload());
    QString error;
    if (file_ && !file_->append(RecordingRow{now, recordingClock_.elapsed(), reading}, &error)) {
        // The statistics end with the file's last row: this reading is not in it.
        stopWithError(error);
        return;
    }
    if (!statisticsFrozen_) {
        statistics_.add(reading, runClock_.elapsed());
        trend_.setLiveStatistics(statistics_, statisticsCover_);
    }
    if (!file_) return;
    restarts_ = file_->restarts();
    showRecordingState();
}

void RecordingController::onLinkLost() {
    // Shown as a break in the trend; in the file as the time between the rows either side.
    trend_.markBreak();
}

void RecordingController::resetStatistics() {
    statistics_.reset(runClock_.elapsed());
    statisticsFrozen_ = false;
    statisticsCover_ = {TrendView::StatisticsCover::Kind::Since,
                        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), 0};
    trend_.setLiveStatistics(statistics_, statisticsCover_);
    showRecordingState();
}

void RecordingController::showRecordingState() {
    LabelControl* label = status_.recordingLabel;
    if (!file_ && lastPath_.isEmpty()) return;
    const QString name = QFileInfo(file_ ? file_->path() : lastPath_).fileName();
    const qint64 rows = file_ ? file_->rowCount() : lastRows_;
    const QString lead = file_ ? tr("记录:%1行 ").arg(rows) : tr("已存:%1行 ").arg(rows);
    // Someone emptied the file while it was recorded (logrotate, ": > file"): said in place of
    // the file's name (still in the tooltip) for as long as the recording is shown, since the
    // file now holds fewer rows than counted.
    const QString what = restarts_ > 0 ? tr("文件曾被清空") : name;
    const QFontMetrics metrics(label->font());
    const int room = std::max(0, label->width() - metrics.horizontalAdvance(lead));
    const QString text = lead + metrics.elidedText(what, Qt::ElideMiddle, room);
    if (label->text() != text) label->setText(text);
    QString tip = (file_ ? file_->path() : lastPath_) + QLatin1Char('\n');
    if (restarts_ > 0) {
        tip +=
            tr("记录文件被其他程序清空过 %1 次，每次都重新写入了表头；清空之后的每一行都在文件中。")
                .arg(restarts_) +
            QLatin1Char('\n');
    }
    label->setToolTip(tip + TrendView::coverText(statisticsCover_) + QLatin1Char('\n') +
                      TrendView::statisticsText(statistics_));
}

void RecordingController::openRecording() {
    if (loadingReview_) return;
    const std::optional<QString> path = dialogs_.askReviewFileName(window_);
    if (!path) return;
    reviewPath_ = *path;
    trend_.showLoading(*path);
    loadingReview_ = true;
    // Read away from the window's thread, a piece at a time: a month of readings must not stop
    // the live ones, and the bar moves as the pieces come.
    reviewLoad_.setFuture(QtConcurrent::run(
        [](QPromise<RecordingReview>& promise, const QString& file) {
            promise.setProgressRange(0, 1000);
            ReviewLoadOptions options;
            options.progress = [&promise](qint64 done, qint64 total) {
                if (total > 0) promise.setProgressValue(int(done * 1000 / total));
                return !promise.isCanceled();
            };
            promise.addResult(loadRecording(file, options));
        },
        *path));
}

void RecordingController::cancelReviewLoad() {
    if (loadingReview_) reviewLoad_.cancel();
}

void RecordingController::finishReviewLoad() {
    loadingReview_ = false;
    // The view goes back to what it showed, title and row count included, unless the file is
    // shown.
    QFuture<RecordingReview> future = reviewLoad_.future();
    if (future.isCanceled() || future.resultCount() == 0) {
        trend_.endLoading();
        return;
    }
    // Taken, not copied: a month of readings is held once.
    RecordingReview review = future.takeResult();
    if (review.problem == RecordingReview::Problem::Cancelled) {
        trend_.endLoading();
        return;
    }
    if (!review.ok()) {
        trend_.endLoading();
        dialogs_.showError(window_, tr("打开记录"), reviewProblemText(review));
        return;
    }
    trend_.showReview(reviewPath_, std::move(review));
}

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
        case RecordingReview::Problem::TimeGoesBack:
            return tr("“%1”第 %2 行的时间早于上一行，无法按时间顺序显示，文件没有打开。")
                .arg(name)
                .arg(review.line);
        case RecordingReview::Problem::BadLine: {
            QString column = review.field;
            if (review.field == QLatin1String("fields")) column = tr("列数不对");
            if (review.field == QLatin1String("length")) column = tr("这一行太长");
            return tr("“%1”第 %2 行有误（%3），文件没有打开。")
                .arg(name)
                .arg(review.line)
                .arg(column);
        }
    }
    return {};
}

QString RecordingController::suggestedExportPath(const QString& suffix) const {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(folder).filePath(
        QStringLiteral("clampmeter-trend-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
        QLatin1Char('.') + suffix);
}

bool RecordingController::exportPng() {
    const std::optional<QString> path = dialogs_.askExportFileName(
        window_, HistoryDialogs::ExportKind::Png, suggestedExportPath(QStringLiteral("png")));
    if (!path) return false;
    // QImage would open a FIFO and wait for a reader, or write into a device.
    if (const std::optional<QString> kind = notARegularFile(*path)) {
        dialogs_.showError(window_, tr("导出图片"),
                           tr("无法写入图片“%1”：它不是普通文件（%2）。").arg(*path, *kind));
        return false;
    }
    if (!trend_.plot->savePng(*path)) {
        dialogs_.showError(window_, tr("导出图片"), tr("无法写入图片“%1”。").arg(*path));
        return false;
    }
    return true;
}

bool RecordingController::exportCsv() {
    const std::optional<QString> path = dialogs_.askExportFileName(
        window_, HistoryDialogs::ExportKind::Csv, suggestedExportPath(QStringLiteral("csv")));
    if (!path) return false;
    const QCPRange range = trend_.visibleRange();
    const OutputResult result =
        saveFileBytes(*path, trendCsvText(trend_.shownSeries(), range.lower, range.upper).toUtf8());
    if (!result.ok) dialogs_.showError(window_, tr("导出CSV"), result.message);
    return result.ok;
}
