#pragma once

#include "present/reading_statistics.h"
#include "storage/recording_file.h"
#include "storage/recording_review.h"
#include "ui/trend_view.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <memory>

class HistoryDialogs;
class MeterLink;
class StatusPanel;
class TrendView;
struct Reading;
class QWidget;

// Recording, statistics and the trend, fed by the link's signals: every live reading goes to the
// trend and the statistics and, while a recording runs, as a row into its file. It also runs the
// trend's buttons (reset, exports) and reading a recording back for review. Questions go through
// the window's dialogs; nothing here reads the window's own state.
class RecordingController : public QObject {
    Q_OBJECT
  public:
    RecordingController(MeterLink& link, TrendView& trend, StatusPanel& status,
                        HistoryDialogs& dialogs, QWidget* window);
    ~RecordingController() override;

    // Asks for a file and starts recording into it; false when cancelled or it cannot be written
    // (the user has been told why).
    bool startRecording();
    void stopRecording();
    [[nodiscard]] bool isRecording() const { return file_ != nullptr; }
    [[nodiscard]] const RecordingFile* recordingFile() const { return file_.get(); }
    // The last recording's file and rows, also once it ended.
    [[nodiscard]] const QString& lastRecordingPath() const { return lastPath_; }
    [[nodiscard]] qint64 lastRecordingRows() const { return lastRows_; }

    // Asks for a recording and reads it in the background; the trend shows it once it is read.
    void openRecording();
    // True from the question until the trend shows the file, the error was shown or the read
    // was cancelled.
    [[nodiscard]] bool isLoadingReview() const { return loadingReview_; }
    // Stops the read under way (the trend's 取消); the view stays as it was.
    void cancelReviewLoad();

    void resetStatistics();
    [[nodiscard]] const ReadingStatistics& statistics() const { return statistics_; }

    bool exportPng();
    bool exportCsv();

    // "clampmeter-20261213-091502.csv" in the documents folder.
    [[nodiscard]] static QString suggestedRecordingPath(const QDateTime& now);

  Q_SIGNALS:
    void recordingChanged(bool recording);

  private:
    void onLiveReading(const Reading& reading);
    void onLinkLost();
    void stopWithError(const QString& reason);
    void endRecording();
    void showRecordingState();
    void finishReviewLoad();
    [[nodiscard]] QString reviewProblemText(const RecordingReview& review) const;
    [[nodiscard]] QString suggestedExportPath(const QString& suffix) const;

    TrendView& trend_;
    StatusPanel& status_;
    HistoryDialogs& dialogs_;
    QWidget* window_;
    std::unique_ptr<RecordingFile> file_;
    QElapsedTimer recordingClock_;
    QElapsedTimer runClock_;  // steady time for the statistics' duration
    ReadingStatistics statistics_;
    TrendView::StatisticsCover statisticsCover_;  // what the statistics cover
    bool statisticsFrozen_ = false;  // a recording ended: they stay as they were at its end
    QString lastPath_;
    qint64 lastRows_ = 0;
    int restarts_ = 0;  // times the recording's file was found emptied and started again
    QString reviewPath_;
    QFutureWatcher<RecordingReview> reviewLoad_;
    bool loadingReview_ = false;
};
