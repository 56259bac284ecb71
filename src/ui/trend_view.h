#pragma once

#include "present/reading_statistics.h"
#include "present/trend_series.h"
#include "present/trend_window.h"
#include "session/statistics_cover.h"
#include "storage/recording_review.h"
#include "ui/controls.h"
#include "ui/qcustomplot_include.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <limits>
#include <optional>
#include <vector>

// The trend view "趋势": every reading of this run (or of a recording opened for review) on a
// clock-time axis, newest at the right. It follows the newest reading until the user zooms (wheel,
// right-drag or Ctrl+drag rectangle, + and - keys) or pans (drag, arrow keys); 显示全部 (or Home)
// shows everything and follows again. Under the plot: the statistics, what they cover, and the
// view's buttons; while a recording is read, a progress bar with its cancel button. It keeps the
// readings compact and draws only what the pixels can show: every reading when zoomed in, the
// minimum and maximum of each pixel column otherwise, with gaps and overloads marked at any zoom.
// What to do with its buttons is decided by whoever listens to their clicks.
//
// With several meters it draws one line per meter, each in its own colour and named in a legend,
// on one time axis: zoom, pan and following the newest reading act on all lines together, and
// each line's gaps and overloads are marked in its colour. The statistics then list each meter's
// minimum, maximum, mean and readings, counted by the view from the readings each line got (since
// its first one, or since 清零); the min / max / mean lines are not drawn (one set per meter would
// hide the lines they describe), and 统计线 is disabled while several lines are shown.
class TrendView : public FrameControl {
    Q_OBJECT
  public:
    explicit TrendView(QWidget* parent);

  protected:
    void changeEvent(QEvent* event) override;

  public:
    // Where a live reading or alarm event goes on the time axis (seconds since the epoch), from
    // its wall time and its milliseconds on the session's steady clock: the wall time of the first
    // one, then the steady clock's count from there. A clock set back or forward while the window
    // runs moves no reading: the line never runs backwards and 显示全部 still covers the run.
    [[nodiscard]] double liveTimeS(const QDateTime& wall, qint64 steadyMs);
    // A live reading at timeS (seconds since the epoch); nullopt for one without a value.
    void addReading(double timeS, std::optional<double> amperes, bool overload = false);
    // The next live reading starts a new line (the link was lost).
    void markBreak();

    // Several meters: one live line per meter, each named in a legend, in the order given (index =
    // line). A line whose name was in the list before keeps its readings and statistics.
    // An empty list goes back to the one live line fed by addReading() (the one-meter window,
    // unchanged).
    void setLiveLines(const QStringList& names);
    // Renames line `line` (the meter was renamed); the legend follows.
    void renameLiveLine(int line, const QString& name);
    // The one live line of addReading(), as a line number: a fleet of one feeds it.
    static constexpr int kOneLine = -1;
    void addLineReading(int line, double timeS, std::optional<double> amperes,
                        bool overload = false);
    // The line's next reading starts a new stretch (its meter was lost).
    void markLineBreak(int line);
    [[nodiscard]] int liveLineCount() const;
    [[nodiscard]] const TrendSeries& liveLineSeries(int line) const;
    // The lines shown now (live lines, or a several-meter review's), with names; empty list in
    // one-line mode.
    [[nodiscard]] QStringList shownLineNames() const;
    [[nodiscard]] const TrendSeries& shownLineSeries(int line) const;
    [[nodiscard]] const ReadingStatistics& shownLineStatistics(int line) const;
    // The live lines' statistics start again (清零 does this too).
    void resetLineStatistics();
    // The colour line `line` of several is drawn in (the first is the one-meter line's).
    [[nodiscard]] static QColor lineColour(int line);
    // What the live statistics cover, said beside them in the window's language.
    using StatisticsCover = ::StatisticsCover;
    // "自 09:15:02 起", "记录 a.csv", "记录 a.csv（已停止，71 行）".
    [[nodiscard]] static QString coverText(const StatisticsCover& cover);
    void setLiveStatistics(const ReadingStatistics& statistics, const StatisticsCover& cover);

    // Shows a recording read back; the live readings go on being kept meanwhile.
    void showReview(const QString& path, RecordingReview review);
    void leaveReview();
    [[nodiscard]] bool isReviewing() const { return reviewing_; }
    [[nodiscard]] const QString& reviewPath() const { return reviewPath_; }
    // The recording under review's rows and its stamps' offsets from UTC (for clock-aligned
    // figures: the series hold UTC alone).
    [[nodiscard]] qint64 reviewRows() const { return reviewRows_; }
    [[nodiscard]] const std::vector<RecordingReview::UtcOffset>& reviewUtcOffsets() const {
        return reviewUtcOffsets_;
    }
    // A note in place of the title and a progress bar with its cancel button while a file is
    // read; showLoadingProgress moves the bar (0..1000); endLoading puts the title back as it was.
    void showLoading(const QString& path);
    void showLoadingProgress(int permille);
    void endLoading();

    // The alarm limits as horizontal lines across the plot (dash-dotted, red, or with several
    // meters in the colour of the meter whose limits they are), each labelled at its right end
    // ("上限 20.0 A", with several meters the meter's name first), kept in view while it follows
    // the readings; nullopt draws no line.
    void setAlarmLimits(std::optional<double> high, std::optional<double> low,
                        const QString& meter = {}, int line = kOneLine);
    [[nodiscard]] QStringList limitLabels() const;

    // The time window shown while following the readings: the last minute ... day, or All (the
    // default: every reading). Choosing one follows the newest reading again.
    void setSpan(TrendSpan span);
    [[nodiscard]] TrendSpan span() const { return span_; }
    // The read-out under the mouse at timeS: the time and each shown line's reading there
    // ("—" where a line has none). Moving the mouse over the plot calls it; empty hides it.
    void pointAt(std::optional<double> timeS);
    [[nodiscard]] QString pointerText() const { return pointerText_; }
    // Two cursors on the time axis (光标): shown, and placed; what lies between them is said in
    // cursorLabel. A click on the plot moves the nearer one there.
    void showCursors(bool shown);
    void placeCursors(double firstS, double secondS);
    [[nodiscard]] std::optional<std::pair<double, double>> cursorTimes() const;
    // The statistics of what is on screen, and the range they cover, in rangeStatisticsLabel.
    [[nodiscard]] QString rangeStatisticsText();
    // An alarm's start or end at timeS (seconds since the epoch), marked as a vertical line across
    // the plot: red where an alarm started, green where it ended. Marks are drawn as the readings
    // are, for the pixels: at most one of each colour per pixel column, however many there are.
    struct AlarmMark {
        double timeS = 0;
        bool start = true;
    };
    void addAlarmMark(const AlarmMark& mark);
    // The marks of the recording under review (its events file), shown while it is.
    void setReviewAlarmMarks(std::vector<AlarmMark> marks);
    // The marks shown now (live or of the review), in time order.
    [[nodiscard]] const std::vector<AlarmMark>& shownAlarmMarks() const;
    // The alarm mark lines drawn for the range shown.
    [[nodiscard]] int drawnAlarmMarks();

    // What the plot shows in one-line mode: the live readings or the one-meter recording under
    // review (empty while a recording of several meters is reviewed).
    [[nodiscard]] const TrendSeries& shownSeries() const;
    [[nodiscard]] const TrendSeries& liveSeries() const { return live_; }
    [[nodiscard]] const ReadingStatistics& shownStatistics() const;
    [[nodiscard]] bool isFollowing() const { return following_; }
    // The clock-time range on screen, seconds since the epoch.
    [[nodiscard]] QCPRange visibleRange() const { return plot->xAxis->range(); }
    // Points the plot holds for the range shown, break points included (of all lines).
    [[nodiscard]] int plottedPoints();
    // The marks of gaps and of overloads on the range shown.
    [[nodiscard]] int gapMarks();
    [[nodiscard]] int overloadMarks();
    // True when each point is a reading; false when columns are drawn from their minimum and
    // maximum (on any line).
    [[nodiscard]] bool drawsEveryReading();

    // "最小 1.23 A  最大 4.56 A  平均 3.21 A  读数 120 (无值 2)  时长 00:01:00"
    [[nodiscard]] static QString statisticsText(const ReadingStatistics& statistics);

    void showAll();
    // Zooms the time axis about its centre (factor < 1 zooms in), as the wheel does.
    void zoomTime(double factor);
    void setStatisticLinesShown(bool shown);
    // Draws now, not on the next turn of the event loop (tests, screenshots, timing).
    void replotNow();
    // The plot as a PNG image at path; false when it cannot be written.
    [[nodiscard]] bool savePng(const QString& path);

  Q_SIGNALS:
    // The user asks for these with the view's buttons; whoever owns the statistics, the files and
    // the read of a recording acts on them.
    void resetStatisticsRequested();
    void exportPngRequested();
    void exportCsvRequested();
    void cancelLoadingRequested();
    // The review's series are about to be dropped or replaced: whoever reads them stops now.
    void reviewChanging();

  public:
    QCustomPlot* plot = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* statisticsLabel = nullptr;
    QPushButton* showAllButton = nullptr;
    QPushButton* resetButton = nullptr;  // 清零: the statistics start again
    QCheckBox* linesBox = nullptr;       // the min / max / mean lines
    QPushButton* exportPngButton = nullptr;
    QPushButton* exportCsvButton = nullptr;
    QPushButton* liveButton = nullptr;  // back from a review to the live readings
    QProgressBar* loadingBar = nullptr;
    QPushButton* cancelLoadingButton = nullptr;
    QComboBox* spanBox = nullptr;            // the time window: 1 min ... 24 h, all
    QCheckBox* cursorsBox = nullptr;         // 光标: the two cursors
    QLabel* cursorLabel = nullptr;           // Δt, ΔI and the mean between the cursors
    QLabel* rangeStatisticsLabel = nullptr;  // the statistics of the range shown, naming it
    QLabel* marksKeyLabel = nullptr;         // what the marks mean

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // One meter's line of several.
    struct Line {
        QString name;
        TrendSeries series;
        ReadingStatistics statistics;
        bool counting = false;  // statistics has had its first reading
    };
    struct LineGraphs {
        QCPGraph* values = nullptr;
        QCPGraph* gaps = nullptr;
        QCPGraph* overloads = nullptr;
    };
    [[nodiscard]] const std::vector<Line>& shownLines() const;
    void rebuildLineGraphs();
    [[nodiscard]] QString severalLinesStatisticsText() const;
    void rebuildGraph();
    void showTitle();
    void retranslateAdditions();
    void refreshCursorFigures();
    void moveLegendOutside();
    void updateDrawing();
    void updateAccessibleName();
    void panTime(double fraction);
    void fitIfFollowing();
    void setTimeRange(double lower, double upper);
    void refreshStatistics();
    void requestReplot();
    void widenValueRange(double value);

    QCPGraph* graph_ = nullptr;
    QCPGraph* gapGraph_ = nullptr;       // marks at the foot of the plot
    QCPGraph* overloadGraph_ = nullptr;  // marks at its head
    bool drawingStale_ = true;
    bool drawnExact_ = true;
    double drawnFrom_ = 0;
    double drawnTo_ = 0;
    int drawnColumns_ = 0;
    StatisticsCover liveCover_;
    std::optional<QString> loadingPath_;  // a recording being read for review
    TrendSpan span_ = TrendSpan::All;
    QString pointerText_;
    QCPItemStraightLine* pointerLine_ = nullptr;
    QCPItemText* pointerItem_ = nullptr;
    QCPItemStraightLine* firstCursor_ = nullptr;
    QCPItemStraightLine* secondCursor_ = nullptr;
    QPoint pressedAt_;
    QCPItemText* highLimitText_ = nullptr;
    QCPItemText* lowLimitText_ = nullptr;
    QString limitsMeter_;
    bool legendOutside_ = false;
    QCPItemStraightLine* minLine_ = nullptr;
    QCPItemStraightLine* maxLine_ = nullptr;
    QCPItemStraightLine* meanLine_ = nullptr;
    QCPItemStraightLine* highLimitLine_ = nullptr;
    QCPItemStraightLine* lowLimitLine_ = nullptr;
    std::optional<double> highLimit_;
    std::optional<double> lowLimit_;
    std::optional<qint64> liveOriginMs_;  // wall milliseconds at steady 0
    qint64 lastSteadyMs_ = 0;
    std::vector<AlarmMark> liveMarks_;
    std::vector<AlarmMark> reviewMarks_;
    QCPGraph* startMarkGraph_ = nullptr;  // the marks of the range shown, a pixel column each
    QCPGraph* endMarkGraph_ = nullptr;
    void redrawAlarmMarks();
    void drawAlarmMarks(double from, double to, int columns);
    TrendSeries live_;
    ReadingStatistics liveStatistics_;
    std::vector<Line> liveLines_;
    std::vector<Line> reviewLines_;       // of a recording of several meters
    std::vector<LineGraphs> lineGraphs_;  // one per shown line
    // The live lines' first reading since their statistics began.
    std::optional<qint64> linesSinceMs_;
    TrendSeries review_;
    ReadingStatistics reviewStatistics_;
    QString reviewPath_;
    qint64 reviewRows_ = 0;
    std::vector<RecordingReview::UtcOffset> reviewUtcOffsets_;
    bool reviewing_ = false;
    bool following_ = true;
    // The shown points' values, low to high (empty: low above high).
    double valueLow_ = std::numeric_limits<double>::infinity();
    double valueHigh_ = -std::numeric_limits<double>::infinity();
    bool settingRange_ = false;  // our own range changes do not count as the user's
};
