#pragma once

#include "analysis/report.h"
#include "report_pdf/report_words.h"
#include "ui/analysis_inputs.h"
#include "ui/controls.h"
#include "ui/qcustomplot_include.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBox>
#include <QTreeWidget>
#include <memory>
#include <vector>

class TrendView;
class WindowDialogs;

// What an analysis ran on and what it found. The readings point into the series the trend holds
// for the recording under review (no copy is made of them), or into a copy of the live readings
// taken when the analysis started (they go on growing meanwhile).
struct AnalysisResult {
    bool live = false;
    QString path;  // the recording under review; empty for the live readings
    qint64 rows = 0;
    std::shared_ptr<const std::vector<TrendSeries>> liveCopy;
    RecordingReadings readings;
    Report report;
};

// The analysis view "分析": on the recording under review in the trend (or, when none is, on the
// live readings since start), each meter's demand, the load study, the energy, the three phases
// and the cycles in tables, the interval demand as bars with the peak and the rating marked and
// the cycles as a timeline. The inputs are in a form at its side, kept in the settings. The
// figures are worked out on a worker thread with a progress bar and a cancel button; the window
// goes on meanwhile, and a cancelled analysis shows nothing of what it had done.
class AnalysisView : public FrameControl {
    Q_OBJECT
  public:
    AnalysisView(TrendView& trend, QWidget* parent);
    ~AnalysisView() override;

    // Starts the analysis of what the trend shows with the form's inputs (stopping one under way);
    // a form that cannot work is said in the view and nothing starts.
    void analyse();
    // Stops the analysis under way; the view shows that it was cancelled.
    void cancel();
    [[nodiscard]] bool isRunning() const { return running_; }
    // The last analysis that ran to its end, while what it ran on is still there.
    [[nodiscard]] const AnalysisResult* result() const { return result_.get(); }

    // Asks for the report's title, circuit and file, then writes the PDF of the last analysis in
    // the window's language (分析 → 导出报告...) once the recording's SHA-256 is taken, away from
    // the window's thread; exportFinished says how it went. False when nothing was started
    // (nothing to export, an export under way, or the user cancelled).
    bool exportReport(WindowDialogs& dialogs, QWidget* window);
    [[nodiscard]] bool isExporting() const { return exporting_ != nullptr; }

    [[nodiscard]] AnalysisInputs inputs() const;
    void setInputs(const AnalysisInputs& inputs);

  Q_SIGNALS:
    // An analysis ended: with a result, with nothing (cancelled), or a form that cannot work.
    void finished();
    // A result to export came or went.
    void resultChanged(bool present);
    // The PDF was written (true) or could not be (the dialogs said why).
    void exportFinished(bool written);

  public:
    QLabel* sourceLabel = nullptr;  // what the analysis runs on
    QComboBox* intervalBox = nullptr;
    QLineEdit* ratingEdit = nullptr;
    QLineEdit* newLoadEdit = nullptr;
    QLineEdit* factorEdit = nullptr;
    QLineEdit* voltageEdit = nullptr;
    QLineEdit* pfEdit = nullptr;
    QLineEdit* thresholdEdit = nullptr;
    QLineEdit* phasesEdit = nullptr;
    QPushButton* analyseButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* messageLabel = nullptr;  // cancelled, a form that cannot work, the study's verdict
    QComboBox* meterBox = nullptr;   // the meter the charts show
    QToolBox* parts = nullptr;  // one section a part: demand, load study, energy, phases, cycles
    QTreeWidget* demandTable = nullptr;
    QCustomPlot* demandPlot = nullptr;
    QTreeWidget* studyTable = nullptr;
    QLabel* studyText = nullptr;
    QTreeWidget* energyTable = nullptr;
    QLabel* phasesText = nullptr;
    QTreeWidget* cyclesTable = nullptr;
    QCustomPlot* cyclesPlot = nullptr;

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void retranslate();
    void keepInputs();
    void onFinished();
    // The review is about to go: an analysis on it stops, and its result goes with it.
    void dropReviewWork();
    void clearResult();
    void showResult();
    // The language of the tables' words and of the PDF: the window's.
    [[nodiscard]] static ReportLanguage reportLanguage();
    void showCharts();
    void showSource();
    void setRunning(bool running);

    void finishExport();

    TrendView& trend_;
    std::vector<QLabel*> formLabels_;
    QLabel* meterLabel_ = nullptr;
    QCPBars* demandBars_ = nullptr;
    QCPBars* peakBar_ = nullptr;  // the peak interval, in red
    QCPItemStraightLine* ratingLine_ = nullptr;
    QCPItemText* peakText_ = nullptr;
    QCPGraph* runsGraph_ = nullptr;
    // An export under way: what it exports, where to and the recording's SHA-256 being taken.
    struct PendingExport {
        std::shared_ptr<AnalysisResult> result;
        QString path, title, circuit;
        WindowDialogs* dialogs = nullptr;
        QWidget* window = nullptr;
    };
    std::unique_ptr<PendingExport> exporting_;
    QFutureWatcher<QString> sha256_;
    QFutureWatcher<std::shared_ptr<AnalysisResult>> watcher_;
    bool running_ = false;
    bool runningOnReview_ = false;
    std::shared_ptr<AnalysisResult> result_;
    QString problem_;         // why the last analysis did not start, in words
    bool cancelled_ = false;  // the last one was cancelled
};
