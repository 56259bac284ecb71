#include "ui/recording_controller.h"

#include "core/listing_file.h"
#include "link/meter_link.h"
#include "ui/history_dialogs.h"
#include "ui/status_panel.h"
#include "ui/trend_view.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

RecordingController::RecordingController(MeterLink& link, TrendView& trend, StatusPanel& status,
                                         HistoryDialogs& dialogs, QWidget* window)
    : QObject(window), trend_(trend), status_(status), dialogs_(dialogs), window_(window) {
    runClock_.start();
    statistics_.reset(runClock_.elapsed());
    statisticsCover_ = tr("自 %1 起").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    trend_.setLiveStatistics(statistics_, statisticsCover_);
    connect(&link, &MeterLink::liveReading, this, &RecordingController::onLiveReading);
    connect(&link, &MeterLink::linkLost, this, &RecordingController::onLinkLost);
    connect(&reviewLoad_, &QFutureWatcher<RecordingReview>::finished, this,
            &RecordingController::finishReviewLoad);
    connect(trend_.resetButton, &QPushButton::clicked, this, &RecordingController::resetStatistics);
    connect(trend_.exportPngButton, &QPushButton::clicked, this, [this] { (void)exportPng(); });
    connect(trend_.exportCsvButton, &QPushButton::clicked, this, [this] { (void)exportCsv(); });
}

RecordingController::~RecordingController() {
    // A review still being read must not land on a window that is gone.
    reviewLoad_.disconnect(this);
    reviewLoad_.waitForFinished();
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
    recordingClock_.start();
    resetStatistics();  // the statistics cover the recording
    statisticsCover_ = tr("记录 %1").arg(QFileInfo(lastPath_).fileName());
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
    statisticsCover_ =
        tr("记录 %1（已停止，%2 行）").arg(QFileInfo(lastPath_).fileName()).arg(lastRows_);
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
        dialogs_.showError(window_, tr("记录"),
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
    if (!statisticsFrozen_) {
        statistics_.add(reading, runClock_.elapsed());
        trend_.setLiveStatistics(statistics_, statisticsCover_);
    }
    if (!file_) return;
    QString error;
    if (!file_->append(RecordingRow{now, recordingClock_.elapsed(), reading}, &error)) {
        stopWithError(error);
        return;
    }
    showRecordingState();
}

void RecordingController::onLinkLost() {
    // Shown as a break in the trend; in the file as the time between the rows either side.
    trend_.markBreak();
}

void RecordingController::resetStatistics() {
    statistics_.reset(runClock_.elapsed());
    statisticsFrozen_ = false;
    statisticsCover_ = tr("自 %1 起").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    trend_.setLiveStatistics(statistics_, statisticsCover_);
    showRecordingState();
}

void RecordingController::showRecordingState() {
    LabelControl* label = status_.recordingLabel;
    if (!file_ && lastPath_.isEmpty()) return;
    const QString name = QFileInfo(file_ ? file_->path() : lastPath_).fileName();
    const qint64 rows = file_ ? file_->rowCount() : lastRows_;
    const QString lead = file_ ? tr("记录:%1行 ").arg(rows) : tr("已存:%1行 ").arg(rows);
    const QFontMetrics metrics(label->font());
    const int room = std::max(0, label->width() - metrics.horizontalAdvance(lead));
    const QString text = lead + metrics.elidedText(name, Qt::ElideMiddle, room);
    if (label->text() != text) label->setText(text);
    label->setToolTip((file_ ? file_->path() : lastPath_) + QLatin1Char('\n') + statisticsCover_ +
                      QLatin1Char('\n') + TrendView::statisticsText(statistics_));
}

void RecordingController::openRecording() {
    if (loadingReview_) return;
    const std::optional<QString> path = dialogs_.askReviewFileName(window_);
    if (!path) return;
    reviewPath_ = *path;
    trend_.showLoading(*path);
    loadingReview_ = true;
    // Read away from the window's thread: a large file must not stop the readings.
    reviewLoad_.setFuture(QtConcurrent::run(loadRecording, *path));
}

void RecordingController::finishReviewLoad() {
    RecordingReview review = reviewLoad_.result();
    loadingReview_ = false;
    if (!review.ok()) {
        // Nothing changes: the view goes back to what it showed.
        if (trend_.isReviewing()) {
            trend_.titleLabel->setText(
                tr("回顾记录：%1").arg(QFileInfo(trend_.reviewPath()).fileName()));
        } else {
            trend_.titleLabel->setText(tr("实时读数"));
        }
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
            return tr("“%1”太大（超过 %2 MB），无法显示。")
                .arg(name)
                .arg(kMaxReviewBytes / (1024 * 1024));
        case RecordingReview::Problem::TooManyRows:
            return tr("“%1”超过 %2 行，无法显示。").arg(name).arg(kMaxReviewRows);
        case RecordingReview::Problem::NotARecording:
            return tr("“%1”不是本程序的记录文件：第 1 行不是记录的表头。").arg(name);
        case RecordingReview::Problem::BadLine:
            return tr("“%1”第 %2 行有误（%3），文件没有打开。")
                .arg(name)
                .arg(review.line)
                .arg(review.field == QLatin1String("fields") ? tr("列数不对") : review.field);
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
