#pragma once

#include "present/reading_statistics.h"
#include "session/meter_fleet.h"
#include "session/meter_session.h"
#include "storage/alarm_events.h"
#include "storage/recording_review.h"
#include "storage/regular_file.h"
#include "ui/trend_view.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <memory>

class WindowDialogs;
class MeterFleet;
class StatusPanel;
class TrendView;
struct Reading;
class QWidget;

// The window's side of the fleet's recording and the viewed meter's statistics: it asks for the
// recording's file, says how the recording goes on the status panel and why it stopped, shows the
// statistics on the trend, and runs the trend's requests (reset, exports) and reading a recording
// back for review. The readings themselves reach the file and the statistics in the sessions.
// Questions go through the window's dialogs; nothing here reads the window's own state.
class RecordingController : public QObject {
    Q_OBJECT
  public:
    RecordingController(TrendView& trend, StatusPanel& status, WindowDialogs& dialogs,
                        QWidget* window);
    ~RecordingController() override;

    // The meters recorded from now (one file for all of them) and their statistics; nullptr
    // before the fleet goes. The viewed meter is the first until setViewedMeter().
    void useFleet(MeterFleet* fleet);
    // The meter the views show: its statistics from now.
    void setViewedMeter(int index);

    // Asks for a file and starts recording into it; false when cancelled or it cannot be written
    // (the user has been told why).
    bool startRecording();
    void stopRecording();
    [[nodiscard]] bool isRecording() const { return fleet_ && fleet_->isRecording(); }
    // The last recording's file and rows, also once it ended.
    [[nodiscard]] const QString& lastRecordingPath() const;
    [[nodiscard]] qint64 lastRecordingRows() const;
    // The running or last recording's rows so far.
    [[nodiscard]] qint64 recordingRows() const { return lastRecordingRows(); }
    [[nodiscard]] bool recordsSeveralMeters() const { return fleet_ && fleet_->namesMeters(); }

    // Asks for a recording and reads it in the background; the trend shows it once it is read,
    // with the alarm events of NAME.events.csv beside it marked.
    void openRecording();
    // Reads the given recording for review as openRecording() does once answered (文件 → 最近的记录).
    void openRecordingFile(const QString& path);
    // Keeps the folders answered and the recordings made or opened in the settings (the
    // window's kept settings on; tests leave it off).
    void keepFilesInSettings(bool on) { keepsFiles_ = on; }
    // True from the question until the trend shows the file, the error was shown or the read
    // was cancelled.
    [[nodiscard]] bool isLoadingReview() const { return loadingReview_; }
    // Stops the read under way (the trend's 取消); the view stays as it was.
    void cancelReviewLoad();

    void resetStatistics();
    [[nodiscard]] const ReadingStatistics& statistics() const;

    bool exportPng();
    bool exportCsv();

    // "clampmeter-20261213-091502.csv" in the documents folder.
    [[nodiscard]] static QString suggestedRecordingPath(const QDateTime& now);

  Q_SIGNALS:
    void recordingChanged(bool recording);
    // A recording was made or opened: the list of recent ones changed.
    void recentRecordingsChanged();

  private:
    void connectSession();
    [[nodiscard]] const MeterSession* viewedSession() const;
    void showStatistics();
    void onRecordingFailed(const RecordingFailure& failure);
    void onRecordingEndedByMeterChange(const RecordingMeterChange& change);
    void showRecordingState();
    void finishReviewLoad();
    [[nodiscard]] QString reviewProblemText(const RecordingReview& review) const;
    [[nodiscard]] QString suggestedExportPath(const QString& suffix) const;

    MeterFleet* fleet_ = nullptr;
    int viewed_ = 0;
    std::vector<QMetaObject::Connection> sessionConnections_;
    TrendView& trend_;
    StatusPanel& status_;
    WindowDialogs& dialogs_;
    QWidget* window_;
    bool keepsFiles_ = false;
    qint64 startedMs_ = 0;  // on the fleet's clock, when the running recording started
    int restarts_ = 0;  // times the recording's file was found emptied and started again
    // How the last recording ended when a failure or another meter ended it: the recording line
    // keeps saying so (not just its rows) until the next one starts.
    enum class Ending { AsAsked, Failed, MeterChanged };
    Ending ending_ = Ending::AsAsked;
    // A recording read back and its alarm events as marks, both read away from the window.
    struct ReviewEvents {
        bool present = false;  // the events file is there
        RegularFileRead::Problem fileProblem = RegularFileRead::Problem::None;
        QString fileDetail;
        AlarmEventsRead::Problem problem = AlarmEventsRead::Problem::None;
        int line = 0;
        std::vector<TrendView::AlarmMark> marks;
    };
    struct ReviewLoad {
        RecordingReview review;
        ReviewEvents events;
    };
    [[nodiscard]] static ReviewEvents readReviewEvents(const QString& recordingPath,
                                                       const RecordingReview& review);
    void showReviewAlarms(ReviewEvents events);

    QString reviewPath_;
    QFutureWatcher<ReviewLoad> reviewLoad_;
    bool loadingReview_ = false;
};
