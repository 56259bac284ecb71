#pragma once

#include "present/reading_statistics.h"
#include "session/fleet_recording.h"
#include "session/meter_session.h"
#include "storage/recording_review.h"
#include "ui/trend_view.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <memory>

class HistoryDialogs;
class MeterFleet;
class StatusPanel;
class TrendView;
struct Reading;
class QWidget;

// The window's side of the session's recording and statistics: it asks for the recording's file,
// says how the recording goes on the status panel and why it stopped, shows the statistics on the
// trend, and runs the trend's requests (reset, exports) and reading a recording back for review.
// The readings themselves reach the file and the statistics in the session. Questions go through
// the window's dialogs; nothing here reads the window's own state.
class RecordingController : public QObject {
    Q_OBJECT
  public:
    RecordingController(MeterSession& session, TrendView& trend, StatusPanel& status,
                        HistoryDialogs& dialogs, QWidget* window);
    ~RecordingController() override;

    // Asks for a file and starts recording into it; false when cancelled or it cannot be written
    // (the user has been told why).
    bool startRecording();
    void stopRecording();
    [[nodiscard]] bool isRecording() const;
    // The one-meter recording's file while it runs (null with several meters).
    [[nodiscard]] const RecordingFile* recordingFile() const { return session_->recordingFile(); }
    // The last recording's file and rows, also once it ended.
    [[nodiscard]] const QString& lastRecordingPath() const;
    [[nodiscard]] qint64 lastRecordingRows() const;
    // The running or last recording's rows so far, one meter or several.
    [[nodiscard]] qint64 recordingRows() const;

    // Several meters: a recording takes every meter of the fleet into one file (a row names its
    // meter), and the statistics shown are those of the session the views show; nullptr goes back
    // to the window's own session. Called while no recording runs.
    void useFleet(MeterFleet* fleet, MeterSession& viewed);
    // The meter the views show changed: its statistics from now.
    void setViewedSession(MeterSession& viewed);
    [[nodiscard]] bool recordsSeveralMeters() const { return fleet_ != nullptr; }

    // Asks for a recording and reads it in the background; the trend shows it once it is read,
    // with the alarm events of NAME.events.csv beside it marked.
    void openRecording();
    // True from the question until the trend shows the file, the error was shown or the read
    // was cancelled.
    [[nodiscard]] bool isLoadingReview() const { return loadingReview_; }
    // Stops the read under way (the trend's 取消); the view stays as it was.
    void cancelReviewLoad();

    void resetStatistics();
    [[nodiscard]] const ReadingStatistics& statistics() const { return session_->statistics(); }

    bool exportPng();
    bool exportCsv();

    // "clampmeter-20261213-091502.csv" in the documents folder.
    [[nodiscard]] static QString suggestedRecordingPath(const QDateTime& now);

  Q_SIGNALS:
    void recordingChanged(bool recording);

  private:
    void connectSession();
    void showStatistics();
    void onRecordingFailed(const RecordingFailure& failure);
    void onRecordingEndedByMeterChange(const RecordingMeterChange& change);
    void showRecordingState();
    void finishReviewLoad();
    void showReviewAlarms();
    [[nodiscard]] QString reviewProblemText(const RecordingReview& review) const;
    [[nodiscard]] QString suggestedExportPath(const QString& suffix) const;

    MeterSession* session_;
    std::vector<QMetaObject::Connection> sessionConnections_;
    MeterFleet* fleet_ = nullptr;
    std::unique_ptr<FleetRecording> fleetRecording_;
    TrendView& trend_;
    StatusPanel& status_;
    HistoryDialogs& dialogs_;
    QWidget* window_;
    int restarts_ = 0;  // times the recording's file was found emptied and started again
    QString reviewPath_;
    QFutureWatcher<RecordingReview> reviewLoad_;
    bool loadingReview_ = false;
};
