/*
 * Builds the analysis page: a form of inputs at the side and five parts (demand, load study,
 * energy, three phases, on/off cycles) with tables and two charts, filled from a Report computed
 * on a worker thread. analyse gathers the readings, either as pointers into the series the
 * TrendView holds for a reviewed recording or as a copy of the live series, checks the form
 * through reportOptionsFrom and starts runAnalysis; watcher_ drives the progress bar and calls
 * onFinished, which stores result_ and fills the page through showResult and showCharts. running_,
 * cancelled_ and problem_ hold the state of the last run, so retranslate can restore its message.
 * Because a review's readings are borrowed rather than copied, dropReviewWork stops the worker and
 * drops the result before those series go.
 */
#include "ui/analysis_view.h"

#include "analysis/figure_text.h"
#include "report_pdf/report_words.h"
#include "ui/trend_view.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPromise>
#include <QShortcut>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>
#include <cmath>

namespace {

using figure_text::amps;
using figure_text::hours;
using figure_text::percent;

// Shows a typed figure back in its shortest form: 1.25 gives "1.25", 230 gives "230".
[[nodiscard]] QString input(double value) {
    return QString::number(value, 'g', 6);
}

// The interval choices; each box item carries its minutes as data, and retranslate writes the
// texts.
constexpr int kIntervals[] = {1, 5, 15, 30, 60};

// A table of figures: a list of rows under a header, read row by row by the keyboard and a
// screen reader alike.
[[nodiscard]] QTreeWidget* makeTable(QWidget* parent, const char* name) {
    auto* table = new QTreeWidget(parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setAlternatingRowColors(true);
    table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->header()->setDefaultAlignment(Qt::AlignCenter);
    return table;
}

void fillTable(QTreeWidget* table, const QStringList& header,
               const std::vector<QStringList>& rows) {
    table->clear();
    table->setColumnCount(int(header.size()));
    table->setHeaderLabels(header);
    QList<QTreeWidgetItem*> items;
    for (const QStringList& row : rows) {
        // Extra cells beyond the header are cut off, and a short row leaves its last columns
        // empty; every column but the first is right-aligned.
        auto* item = new QTreeWidgetItem(row.mid(0, header.size()));
        for (int c = 1; c < header.size(); ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    table->addTopLevelItems(items);
}

void clearTable(QTreeWidget* table) {
    table->clear();
}

[[nodiscard]] QCustomPlot* makePlot(QWidget* parent, const char* name) {
    auto* plot = new QCustomPlot(parent);
    plot->setObjectName(QString::fromLatin1(name));
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    // The keys are seconds since the epoch (showCharts divides milliseconds by 1000), shown as
    // date over time.
    ticker->setDateTimeFormat(QStringLiteral("MM-dd\nHH:mm"));
    ticker->setTickCount(4);
    plot->xAxis->setTicker(ticker);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Zoom and drag move only the time axis; the current axis keeps its range.
    plot->axisRect()->setRangeZoom(Qt::Horizontal);
    plot->axisRect()->setRangeDrag(Qt::Horizontal);
    plot->setMinimumHeight(120);
    return plot;
}

// The work of one analysis, on a worker thread: the report, told part by part; a cancel stops it
// at the next part.
void runAnalysis(QPromise<std::shared_ptr<AnalysisResult>>& promise,
                 std::shared_ptr<AnalysisResult> job, const ReportOptions& options) {
    std::optional<Report> report =
        makeReport(job->readings, options, [&promise](int done, int total) {
            promise.setProgressRange(0, total);
            promise.setProgressValue(done);
            return !promise.isCanceled();
        });
    // Nothing is added when stopped, so onFinished finds no result and treats the run as
    // cancelled.
    if (!report || promise.isCanceled()) return;
    job->report = std::move(*report);
    // The result is the job itself, which carries the live copy, if any, so the copied series live
    // as long as the result.
    promise.addResult(std::move(job));
}

}  // namespace

AnalysisView::AnalysisView(TrendView& trend, QWidget* parent)
    : FrameControl(QString(), parent), trend_(trend) {
    sourceLabel = new QLabel(this);
    sourceLabel->setWordWrap(true);
    intervalBox = new QComboBox(this);
    // Items get their minutes now and their texts in retranslate.
    for (int minutes : kIntervals) intervalBox->addItem(QString(), minutes);
    ratingEdit = new QLineEdit(this);
    newLoadEdit = new QLineEdit(this);
    factorEdit = new QLineEdit(this);
    voltageEdit = new QLineEdit(this);
    pfEdit = new QLineEdit(this);
    thresholdEdit = new QLineEdit(this);
    phasesEdit = new QLineEdit(this);
    analyseButton = new QPushButton(this);
    cancelButton = new QPushButton(this);
    progressBar = new QProgressBar(this);
    messageLabel = new QLabel(this);
    messageLabel->setWordWrap(true);
    meterBox = new QComboBox(this);
    parts = new QToolBox(this);

    const std::pair<QWidget*, const char*> names[] = {{sourceLabel, "analysisSource"},
                                                      {intervalBox, "intervalBox"},
                                                      {ratingEdit, "ratingEdit"},
                                                      {newLoadEdit, "newLoadEdit"},
                                                      {factorEdit, "factorEdit"},
                                                      {voltageEdit, "voltageEdit"},
                                                      {pfEdit, "pfEdit"},
                                                      {thresholdEdit, "thresholdEdit"},
                                                      {phasesEdit, "phasesEdit"},
                                                      {analyseButton, "analyseButton"},
                                                      {cancelButton, "cancelAnalysisButton"},
                                                      {progressBar, "analysisProgress"},
                                                      {messageLabel, "analysisMessage"},
                                                      {meterBox, "chartMeterBox"},
                                                      {parts, "analysisParts"}};
    for (const auto& [widget, name] : names) widget->setObjectName(QString::fromLatin1(name));

    // The form at the side: the inputs, then the buttons and the progress under them.
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // The labels are created in this order, and retranslate sets their texts by index from an
    // array in the same order; a new field needs its label text in the same place there.
    for (QWidget* field :
         std::initializer_list<QWidget*>{intervalBox, ratingEdit, newLoadEdit, factorEdit,
                                         voltageEdit, pfEdit, thresholdEdit, phasesEdit}) {
        auto* label = new QLabel(this);
        label->setBuddy(field);
        formLabels_.push_back(label);
        form->addRow(label, field);
    }
    auto* side = new QVBoxLayout;
    side->addWidget(sourceLabel);
    side->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(analyseButton);
    buttons->addWidget(cancelButton);
    side->addLayout(buttons);
    side->addWidget(progressBar);
    side->addWidget(messageLabel);
    side->addStretch();
    auto* sideWidget = new QWidget(this);
    sideWidget->setLayout(side);
    sideWidget->setFixedWidth(190);

    // The parts, one open at a time: each part's table, the demand's bars and the cycles' timeline
    // under theirs.
    auto* demandPage = new QSplitter(Qt::Vertical, parts);
    demandTable = makeTable(demandPage, "demandTable");
    demandPlot = makePlot(demandPage, "demandPlot");
    demandPage->addWidget(demandTable);
    demandPage->addWidget(demandPlot);
    demandPage->setSizes({110, 300});
    auto* studyPage = new QWidget(parts);
    studyTable = makeTable(studyPage, "studyTable");
    studyText = new QLabel(studyPage);
    studyText->setObjectName(QStringLiteral("studyText"));
    studyText->setWordWrap(true);
    studyText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* studyColumn = new QVBoxLayout(studyPage);
    studyColumn->addWidget(studyTable, 1);
    studyColumn->addWidget(studyText);
    energyTable = makeTable(parts, "energyTable");
    phasesText = new QLabel(parts);
    phasesText->setObjectName(QStringLiteral("phasesText"));
    phasesText->setWordWrap(true);
    phasesText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    phasesText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    phasesText->setMargin(6);
    auto* cyclesPage = new QSplitter(Qt::Vertical, parts);
    cyclesTable = makeTable(cyclesPage, "cyclesTable");
    cyclesPlot = makePlot(cyclesPage, "cyclesPlot");
    cyclesPage->addWidget(cyclesTable);
    cyclesPage->addWidget(cyclesPlot);
    cyclesPage->setSizes({110, 300});
    // The page order matters: retranslate titles the parts by index 0 to 4.
    for (QWidget* page : std::initializer_list<QWidget*>{demandPage, studyPage, energyTable,
                                                         phasesText, cyclesPage})
        parts->addItem(page, QString());

    auto* chartLine = new QHBoxLayout;
    meterLabel_ = new QLabel(this);
    meterLabel_->setBuddy(meterBox);
    chartLine->addWidget(meterLabel_);
    chartLine->addWidget(meterBox, 1);
    auto* right = new QVBoxLayout;
    right->addLayout(chartLine);
    right->addWidget(parts, 1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->addWidget(sideWidget);
    row->addLayout(right, 1);

    // The demand's bars and the peak on the left axis; the cycles' on/off on a band of its own.
    demandBars_ = new QCPBars(demandPlot->xAxis, demandPlot->yAxis);
    demandBars_->setPen(Qt::NoPen);
    demandBars_->setBrush(QColor(70, 110, 200));
    peakBar_ = new QCPBars(demandPlot->xAxis, demandPlot->yAxis);
    peakBar_->setPen(Qt::NoPen);
    peakBar_->setBrush(QColor(220, 0, 0));
    ratingLine_ = new QCPItemStraightLine(demandPlot);
    ratingLine_->setPen(QPen(QColor(220, 0, 0), 1.5, Qt::DashLine));
    peakText_ = new QCPItemText(demandPlot);
    peakText_->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Placed by axis-rect ratio, so (0.01, 0.01) keeps the peak text at the top left of the plot
    // area whatever the axes show.
    peakText_->position->setType(QCPItemPosition::ptAxisRectRatio);
    peakText_->position->setCoords(0.01, 0.01);
    peakText_->setColor(QColor(220, 0, 0));
    runsGraph_ = cyclesPlot->addGraph();
    // Step-left with a fill draws a band that is up from each run's start to its end, from the 1/0
    // pairs set in showCharts.
    runsGraph_->setLineStyle(QCPGraph::lsStepLeft);
    runsGraph_->setPen(QPen(QColor(0, 130, 60)));
    runsGraph_->setBrush(QColor(0, 160, 80, 120));
    runsGraph_->setAdaptiveSampling(false);
    // The range up to 1.3 leaves room above the band's height of 1.
    cyclesPlot->yAxis->setRange(0, 1.3);
    cyclesPlot->yAxis->setTickLabels(false);
    cyclesPlot->yAxis->setTicks(false);
    cyclesPlot->axisRect()->setRangeDrag(Qt::Horizontal);

    // Loaded before the signals are connected, so setting the interval box here does not trigger
    // keepInputs and write the inputs back.
    setInputs(loadAnalysisInputs());
    for (QLineEdit* edit :
         {ratingEdit, newLoadEdit, factorEdit, voltageEdit, pfEdit, thresholdEdit, phasesEdit}) {
        // textEdited fires only for the user's typing, not for setText, so each keystroke saves
        // the form and nothing else does.
        connect(edit, &QLineEdit::textEdited, this, &AnalysisView::keepInputs);
        connect(edit, &QLineEdit::returnPressed, this, &AnalysisView::analyse);
    }
    connect(intervalBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &AnalysisView::keepInputs);
    connect(analyseButton, &QPushButton::clicked, this, &AnalysisView::analyse);
    connect(cancelButton, &QPushButton::clicked, this, &AnalysisView::cancel);
    // Escape cancels a running analysis and otherwise does nothing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (running_) cancel();
    });
    connect(meterBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &AnalysisView::showCharts);
    connect(&watcher_, &QFutureWatcherBase::finished, this, &AnalysisView::onFinished);
    connect(&watcher_, &QFutureWatcherBase::progressRangeChanged, progressBar,
            &QProgressBar::setRange);
    connect(&watcher_, &QFutureWatcherBase::progressValueChanged, progressBar,
            &QProgressBar::setValue);
    // Directly: the review's series must not go while the worker reads them.
    connect(&trend_, &TrendView::reviewChanging, this, &AnalysisView::dropReviewWork,
            Qt::DirectConnection);

    // Starts idle: the progress bar hidden and the cancel button off.
    setRunning(false);
    retranslate();
}

AnalysisView::~AnalysisView() {
    // The worker may still be reading the job's series; waiting here keeps it from outliving this
    // view.
    watcher_.cancel();
    watcher_.waitForFinished();
}

AnalysisInputs AnalysisView::inputs() const {
    AnalysisInputs in;
    in.intervalMinutes = intervalBox->currentData().toInt();
    in.rating = ratingEdit->text();
    in.newLoad = newLoadEdit->text();
    in.factor = factorEdit->text();
    in.voltage = voltageEdit->text();
    in.pf = pfEdit->text();
    in.threshold = thresholdEdit->text();
    in.phases = phasesEdit->text();
    return in;
}

void AnalysisView::setInputs(const AnalysisInputs& in) {
    const int index = intervalBox->findData(in.intervalMinutes);
    // Kept minutes that the box does not offer fall back to 15.
    intervalBox->setCurrentIndex(index >= 0 ? index : intervalBox->findData(15));
    ratingEdit->setText(in.rating);
    newLoadEdit->setText(in.newLoad);
    factorEdit->setText(in.factor);
    voltageEdit->setText(in.voltage);
    pfEdit->setText(in.pf);
    thresholdEdit->setText(in.threshold);
    phasesEdit->setText(in.phases);
}

void AnalysisView::keepInputs() {
    saveAnalysisInputs(inputs());
}

void AnalysisView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    FrameControl::changeEvent(event);
}

void AnalysisView::showEvent(QShowEvent* event) {
    showSource();  // a recording may have been opened or closed meanwhile
    FrameControl::showEvent(event);
}

void AnalysisView::retranslate() {
    setTitle(tr("分析"));
    for (int i = 0; i < intervalBox->count(); ++i)
        intervalBox->setItemText(i, tr("%1 分钟").arg(intervalBox->itemData(i).toInt()));
    const QString labels[] = {tr("需量间隔"), tr("额定电流 (A)"), tr("新增负荷"),     tr("系数"),
                              tr("电压 (V)"), tr("功率因数"),     tr("开机阈值 (A)"), tr("三相")};
    for (std::size_t i = 0; i < formLabels_.size(); ++i) formLabels_[i]->setText(labels[i]);
    ratingEdit->setPlaceholderText(tr("不做负荷校核"));
    newLoadEdit->setPlaceholderText(tr("20 或 4.6 kVA"));
    voltageEdit->setPlaceholderText(tr("不估算电能"));
    pfEdit->setPlaceholderText(tr("1 或 0.8-1"));
    thresholdEdit->setPlaceholderText(tr("由读数找出"));
    phasesEdit->setPlaceholderText(tr("L1,L2,L3"));
    analyseButton->setText(tr("开始分析"));
    cancelButton->setText(tr("取消"));
    meterLabel_->setText(tr("图表仪表"));
    parts->setItemText(0, tr("需量"));
    parts->setItemText(1, tr("负荷校核"));
    parts->setItemText(2, tr("电能"));
    parts->setItemText(3, tr("三相"));
    parts->setItemText(4, tr("启停周期"));
    demandPlot->yAxis->setLabel(tr("区间平均 (A)"));
    showSource();
    if (result_) {
        showResult();
    } else {
        // With no result the message is rebuilt from the state: the last problem, else the cancel
        // notice, else nothing.
        messageLabel->setText(!problem_.isEmpty() ? problem_
                              : cancelled_        ? tr("分析已取消。")
                                                  : QString());
    }
}

void AnalysisView::showSource() {
    // What the figures shown are of; without any, what an analysis would take.
    const bool live = result_ ? result_->live : !trend_.isReviewing();
    const QString path = result_ ? result_->path : trend_.reviewPath();
    sourceLabel->setText(live ? tr("实时读数（自启动起）")
                              : tr("记录：%1").arg(QFileInfo(path).fileName()));
}

void AnalysisView::setRunning(bool running) {
    running_ = running;
    progressBar->setVisible(running);
    cancelButton->setEnabled(running);
    if (running) {
        // A range of 0 to 0 shows a busy bar until the first progress arrives.
        progressBar->setRange(0, 0);
        progressBar->setValue(0);
    }
}

void AnalysisView::analyse() {
    // The inputs are saved even when the analysis is then refused.
    keepInputs();
    if (running_) {
        // A running analysis is cancelled and waited for first, so its end cannot land on the new
        // run's state.
        watcher_.cancel();
        watcher_.waitForFinished();
    }
    clearResult();
    cancelled_ = false;
    problem_.clear();
    showSource();

    auto job = std::make_shared<AnalysisResult>();
    QStringList names;
    if (trend_.isReviewing()) {
        // The series the trend holds for the review: read where they are.
        job->path = trend_.reviewPath();
        job->rows = trend_.reviewRows();
        // The review brings its own UTC offsets; live readings use the current offset in minutes,
        // e.g. 28800 s east of UTC gives 480.
        job->readings.clock = LocalClock(trend_.reviewUtcOffsets());
        names = trend_.shownLineNames();
        if (names.isEmpty()) {
            // Without named lines the one series is named after the recording's base name, e.g.
            // "pump.csv" gives "pump". The pointers borrow the trend's series, hence
            // dropReviewWork.
            job->readings.meters.push_back(
                {QFileInfo(job->path).completeBaseName(), &trend_.shownSeries()});
        } else {
            for (int line = 0; line < names.size(); ++line)
                job->readings.meters.push_back({names[line], &trend_.shownLineSeries(line)});
        }
    } else {
        // The live readings grow while the worker reads: it gets a copy as they are now.
        job->live = true;
        job->readings.clock = LocalClock(QDateTime::currentDateTime().offsetFromUtc() / 60);
        // The copy is shared into job->liveCopy, so the pointers taken below stay valid for as
        // long as the result.
        auto copy = std::make_shared<std::vector<TrendSeries>>();
        names = trend_.shownLineNames();
        if (names.isEmpty()) {
            copy->push_back(trend_.liveSeries());
            // A single live series is named with the translated "实时".
            names << tr("实时");
        } else {
            for (int line = 0; line < names.size(); ++line)
                copy->push_back(trend_.liveLineSeries(line));
        }
        for (int line = 0; line < names.size(); ++line) {
            job->readings.meters.push_back({names[line], &(*copy)[std::size_t(line)]});
            // rows is the total of the copied series' sizes, e.g. 1200 and 1180 readings give
            // 2380.
            job->rows += qint64((*copy)[std::size_t(line)].size());
        }
        job->liveCopy = std::move(copy);
    }

    names.clear();
    // Names are taken again from the readings, so the phases check sees the base-name meter of an
    // unnamed review too.
    for (const MeterReadings& meter : job->readings.meters) names << meter.name;
    const std::variant<ReportOptions, QString> options = reportOptionsFrom(inputs(), names);
    if (const QString* problem = std::get_if<QString>(&options)) {
        // A refused form shows its reason and ends without a worker; the earlier result is already
        // cleared.
        problem_ = *problem;
        messageLabel->setText(problem_);
        Q_EMIT finished();
        return;
    }
    messageLabel->setText(tr("正在分析..."));
    // Records whether the worker reads borrowed series, which dropReviewWork must stop.
    runningOnReview_ = !job->live;
    setRunning(true);
    watcher_.setFuture(
        QtConcurrent::run(runAnalysis, std::move(job), std::get<ReportOptions>(options)));
}

void AnalysisView::cancel() {
    // cancel does not wait; onFinished still comes when the worker stops and shows nothing of that
    // run.
    if (!running_) return;
    watcher_.cancel();
    cancelled_ = true;
    messageLabel->setText(tr("分析已取消。"));
}

void AnalysisView::onFinished() {
    if (!watcher_.isFinished()) return;  // the end of a run replaced since
    setRunning(false);
    const QFuture<std::shared_ptr<AnalysisResult>> future = watcher_.future();
    // cancelled_ is set by cancel or dropReviewWork; a cancelled future or one with no result
    // counts the same.
    if (cancelled_ || future.isCanceled() || future.resultCount() == 0) {
        // Nothing of a cancelled analysis is shown; whoever cancelled it said why.
        if (!cancelled_) messageLabel->setText(tr("分析已取消。"));
        cancelled_ = true;
        Q_EMIT finished();
        return;
    }
    // The result is shared with the finished future; result_ keeps it after the watcher moves on.
    result_ = future.result();
    messageLabel->clear();
    showSource();
    showResult();
    Q_EMIT resultChanged(true);
    Q_EMIT finished();
}

void AnalysisView::dropReviewWork() {
    if (running_ && runningOnReview_) {
        // Waiting blocks the window's thread until the worker stops at its next part; it must,
        // because this slot runs directly as the trend is about to let the series go.
        watcher_.cancel();
        watcher_.waitForFinished();
        cancelled_ = true;
        messageLabel->setText(tr("所分析的记录已关闭。"));
    }
    // A live result keeps its own copy and survives; a review result points into the going series
    // and is cleared.
    if (result_ && !result_->live) {
        clearResult();
        messageLabel->setText(tr("所分析的记录已关闭。"));
    }
}

void AnalysisView::clearResult() {
    // resultChanged(false) is emitted only when a result was actually dropped.
    const bool had = result_ != nullptr;
    result_.reset();
    for (QTreeWidget* table : {demandTable, studyTable, energyTable, cyclesTable})
        clearTable(table);
    studyText->clear();
    phasesText->clear();
    meterBox->clear();
    demandBars_->data()->clear();
    peakBar_->data()->clear();
    ratingLine_->setVisible(false);
    peakText_->setText(QString());
    runsGraph_->data()->clear();
    demandPlot->replot(QCustomPlot::rpQueuedReplot);
    cyclesPlot->replot(QCustomPlot::rpQueuedReplot);
    if (had) Q_EMIT resultChanged(false);
}

ReportLanguage AnalysisView::reportLanguage() {
    // The window's language, as its translation says: the tables and the PDF speak it.
    return tr("zh", "the report's language: zh, or en where the window speaks English") ==
                   QLatin1String("en")
               ? ReportLanguage::English
               : ReportLanguage::Chinese;
}

// The tables as the PDF has them, in the same words and figures.
void AnalysisView::showResult() {
    const Report& report = result_->report;
    const LocalClock& clock = result_->readings.clock;
    const ReportWords& w = reportWords(reportLanguage());
    const auto at = [&clock](qint64 ms) { return clock.text(ms); };
    const QString none = QStringLiteral("-");

    std::vector<QStringList> rows;
    for (const MeterDemand& d : report.demand) {
        // A peak interval that went over the meter's range gets the "or more" words after its
        // figure.
        const bool peakOver = d.peak && d.intervals[*d.peak].overRange;
        rows.push_back({d.name, amps(d.peakA()) + (peakOver ? w.orMore : QString()),
                        d.peak ? at(d.intervals[*d.peak].startMs) : none, amps(d.percentile95A),
                        amps(d.meanA), QString::number(d.days.size()),
                        QString::number(d.intervals.size() - std::size_t(d.incomplete)),
                        QString::number(d.incomplete), QString::number(d.overRange),
                        percent(d.coverage.share())});
    }
    fillTable(demandTable, w.demandHeader, rows);

    rows.clear();
    QStringList header = w.studyHeader;
    if (report.study) {
        const LoadStudy& study = *report.study;
        const LoadStudyInputs& in = study.inputs;
        // The study header's third column carries the factor, e.g. 1.25.
        header[2] = header[2].arg(input(in.factor));
        for (const LoadStudyLine& line : study.lines) {
            // percent takes a share, so a margin of 12.5 % is passed as 0.125.
            rows.push_back({line.name, amps(line.peakA), amps(line.peakA * in.factor),
                            amps(study.newLoadA), amps(line.requiredA), amps(line.marginA),
                            percent(line.marginPercent / 100),
                            std::isnan(line.requiredA) ? w.noCompleteInterval
                            : line.fits                ? w.fits
                                                       : w.doesNotFit});
        }
        QStringList notes;
        if (study.highest) {
            const LoadStudyLine& line = study.lines[*study.highest];
            notes << w.studyVerdict.arg(line.name, amps(line.peakA), input(in.factor),
                                        amps(study.newLoadA), amps(line.requiredA),
                                        input(in.ratingA), line.fits ? w.fits : w.doesNotFit);
            if (line.peakOverRange) notes << w.peakOverRange;
        } else {
            notes << w.noVerdict;
        }
        if (study.fewDays) {
            // One day takes its own wording; more days fill in their count.
            const QString days =
                study.daysCovered == 1 ? w.oneDay : w.manyDays.arg(study.daysCovered);
            notes << w.fewDays.arg(days).arg(kStudyDays);
        }
        if (study.manyGaps)
            notes << w.manyGaps.arg(percent(study.gapShare), percent(kStudyGapShare));
        notes << w.studyNote;
        studyText->setText(notes.join(QLatin1Char('\n')));
    } else {
        // Without a study the factor placeholder is filled with nothing.
        header[2] = header[2].arg(QString());
        studyText->setText(tr("填写额定电流后做负荷校核。"));
    }
    fillTable(studyTable, header, rows);

    rows.clear();
    if (report.energy) {
        const Energy& energy = *report.energy;
        const EnergyInputs& in = energy.inputs;
        // A power factor range shows kWh as low-high: 100 kVAh with 0.8-1 gives the texts of 80
        // and 100 joined by a dash.
        const bool range = in.pfLow != in.pfHigh;
        const auto kwh = [&](double kvah) {
            return range ? figure_text::energy(kvah * in.pfLow) + QLatin1Char('-') +
                               figure_text::energy(kvah * in.pfHigh)
                         : figure_text::energy(kvah * in.pfLow);
        };
        for (const MeterEnergy& m : energy.meters) {
            rows.push_back({m.name + (m.overloads ? QStringLiteral(" (*)") : QString()),
                            kwh(m.kvah), figure_text::energy(m.kvah), percent(m.coverage.share()),
                            hours(m.coverage.coveredMs)});
        }
        // The total row is added only with more than one meter.
        if (energy.meters.size() > 1)
            rows.push_back({w.total, kwh(energy.kvah), figure_text::energy(energy.kvah), QString(),
                            QString()});
        energyTable->setToolTip(w.energyAssumed.arg(
            input(in.voltage), QString::number(in.voltage * std::sqrt(3.0), 'f', 0),
            range ? w.pfRange.arg(in.pfLow).arg(in.pfHigh) : input(in.pfLow)));
    } else {
        energyTable->setToolTip(tr("填写电压后估算电能。"));
    }
    fillTable(energyTable, w.energyHeader, rows);

    if (report.phases) {
        const Phases& phases = *report.phases;
        const QStringList& names = report.options.phases;
        QStringList lines;
        // The three names are those reportOptionsFrom accepted; the interval count follows them.
        lines << w.phasesOn.arg(names[0], names[1], names[2]).arg(phases.intervals.size());
        if (phases.highestImbalance) {
            const PhaseInterval& i = phases.intervals[*phases.highestImbalance];
            lines << w.imbalance.arg(percent(i.imbalancePercent / 100), at(i.startMs));
        }
        if (phases.highestNeutral) {
            const PhaseInterval& i = phases.intervals[*phases.highestNeutral];
            lines << w.neutral.arg(amps(i.neutralA), at(i.startMs));
        }
        phasesText->setText(lines.join(QStringLiteral("\n\n")));
    } else {
        phasesText->setText(
            tr("在“三相”中填写 L1、L2、L3 三个仪表的名称后计算不平衡度和中性线电流。"));
    }

    rows.clear();
    const CycleOptions& cycleOptions = report.options.cycles;
    header = w.cyclesHeader;
    // The sixth cycles column carries the seconds of the first part of a run from the options.
    header[5] = header[5].arg(cycleOptions.firstS);
    QStringList thresholds;
    for (const MeterCycles& c : report.cycles) {
        if (c.noThreshold) {
            rows.push_back({c.name, none, none, none, none, none, none, none, w.noClusters});
            continue;
        }
        // The first peak is the highest over runs whose start was seen; kNoFigure is tested with
        // isnan, so it works as "none yet".
        double firstPeak = kNoFigure;
        bool firstOver = false;
        for (const CycleRun& run : c.runs) {
            if (!run.startSeen) continue;
            firstOver = firstOver || run.firstPeakOverRange;
            if (std::isnan(firstPeak) || run.firstPeakA > firstPeak) firstPeak = run.firstPeakA;
        }
        // The busiest hour reads "start-end (starts)", the end being the start plus 3 600 000 ms
        // with the first 11 characters of its text left out.
        const QString busiest =
            c.busiestHourStarts
                ? QStringLiteral("%1-%2 (%3)")
                      .arg(at(c.busiestHourMs), at(c.busiestHourMs + 3600000).mid(11))
                      .arg(c.busiestHourStarts)
                : none;
        rows.push_back({c.name, amps(c.threshold.thresholdA), QString::number(c.starts), busiest,
                        hours(c.onMs), firstOver ? w.overRange : amps(firstPeak),
                        QString::number(c.shortRuns), QString::number(c.busyHours),
                        c.shortCycling() ? w.shortCycling : QString()});
        thresholds << (c.thresholdFound
                           ? w.thresholdFound.arg(c.name, amps(c.threshold.thresholdA),
                                                  amps(c.threshold.lowMeanA),
                                                  amps(c.threshold.highMeanA))
                           : w.thresholdGiven.arg(c.name, amps(c.threshold.thresholdA)));
    }
    fillTable(cyclesTable, header, rows);
    // The tooltip lists each meter's threshold, found or given, then the cycle rule and the inrush
    // note.
    cyclesTable->setToolTip((thresholds + QStringList{w.cyclesRule.arg(cycleOptions.minOnS)
                                                          .arg(cycleOptions.minOffS)
                                                          .arg(cycleOptions.shortRunMinutes)
                                                          .arg(cycleOptions.maxStartsPerHour),
                                                      w.inrush})
                                .join(QLatin1Char('\n')));

    // The chosen meter's name is kept across the refill; the blocker makes showCharts run once,
    // after it.
    const QString chosen = meterBox->currentText();
    {
        const QSignalBlocker blocker(meterBox);
        meterBox->clear();
        for (const MeterReadings& meter : result_->readings.meters) meterBox->addItem(meter.name);
        const int index = meterBox->findText(chosen);
        // A name no longer present falls back to the first meter.
        meterBox->setCurrentIndex(index >= 0 ? index : 0);
    }
    showCharts();
}

void AnalysisView::showCharts() {
    if (!result_) return;
    const int m = meterBox->currentIndex();
    const Report& report = result_->report;
    // An empty box (index -1) or an index past the demand list draws nothing.
    if (m < 0 || m >= int(report.demand.size())) return;
    const MeterDemand& d = report.demand[std::size_t(m)];
    // The interval in seconds: 15 minutes give bars 900 s wide.
    const double width = report.options.demand.intervalMinutes * 60.0;
    QVector<double> keys, values, peakKey, peakValue;
    double high = 0;
    for (std::size_t i = 0; i < d.intervals.size(); ++i) {
        const DemandInterval& interval = d.intervals[i];
        if (!interval.complete) continue;
        // Each bar is centred on its interval: a start at 0 s with 15 minutes gives a key of 450
        // s.
        const double key = double(interval.startMs) / 1000.0 + width / 2;
        high = std::max(high, interval.averageA);
        // The peak interval goes into the red bars, not the blue, so it is drawn once.
        if (d.peak && *d.peak == i) {
            peakKey << key;
            peakValue << interval.averageA;
        } else {
            keys << key;
            values << interval.averageA;
        }
    }
    demandBars_->setWidth(width);
    peakBar_->setWidth(width);
    demandBars_->setData(keys, values, true);
    peakBar_->setData(peakKey, peakValue, true);
    const ReportWords& w = reportWords(reportLanguage());
    peakText_->setText(d.peak ? w.peakLabel.arg(amps(d.peakA()), result_->readings.clock.text(
                                                                     d.intervals[*d.peak].startMs))
                              : QString());
    const bool rated = report.study.has_value();
    ratingLine_->setVisible(rated);
    if (rated) {
        const double rating = report.study->inputs.ratingA;
        // Two points at the same height make an endless horizontal line at the rating.
        ratingLine_->point1->setCoords(0, rating);
        ratingLine_->point2->setCoords(1, rating);
        high = std::max(high, rating);
    }
    const Coverage& span = d.coverage;
    const double from = double(span.firstMs) / 1000.0;
    // The span is at least 60 s, so a single reading still gets a usable axis.
    const double to = std::max(from + 60, double(span.lastMs) / 1000.0);
    // One interval of margin on each side keeps the end bars whole.
    demandPlot->xAxis->setRange(from - width, to + width);
    // 15 % headroom above the highest bar or rating; with nothing above 0 the axis runs 0 to 1.
    demandPlot->yAxis->setRange(0, high > 0 ? high * 1.15 : 1);
    demandPlot->replot(QCustomPlot::rpQueuedReplot);

    // The runs as a band: up while the equipment runs, down between.
    QVector<double> runKeys, runValues;
    // The cycles list may be shorter than the demand list; a missing meter leaves the band empty.
    if (m < int(report.cycles.size())) {
        for (const CycleRun& run : report.cycles[std::size_t(m)].runs) {
            runKeys << double(run.startMs) / 1000.0 << double(run.endMs) / 1000.0;
            runValues << 1 << 0;
        }
    }
    runsGraph_->setData(runKeys, runValues, true);
    cyclesPlot->xAxis->setRange(from, to);
    cyclesPlot->replot(QCustomPlot::rpQueuedReplot);
}
