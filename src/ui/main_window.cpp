#include "ui/main_window.h"

#include "storage/recording_row.h"

#include "ui/accessibility.h"
#include "ui/alarm_settings.h"
#include "ui/analysis_view.h"
#include "ui/color_values.h"
#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/keyboard_access.h"
#include "ui/language.h"
#include "ui/main_menu_bar.h"
#include "ui/meter_name_tag.h"
#include "ui/meter_names.h"
#include "ui/overview_panel.h"
#include "ui/readout_widget.h"
#include "ui/recording_controller.h"
#include "ui/status_panel.h"
#include "ui/trend_view.h"
#include "ui/window_alarms.h"
#include "ui/window_demand.h"
#include "ui/window_dialogs.h"
#include "ui/window_publishing.h"
#include "ui/window_sinks.h"
#include "ui/window_settings.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Where the frames and the views sit, in twips from the corner of the client area (the frames)
// or of the content frame (the views): placed once, when they are made.
struct TwipRect {
    int left, top, width, height;
};
constexpr TwipRect kOptionsFramePlace{120, 120, 2415, 7455};
constexpr TwipRect kContentFramePlace{2640, 120, 9615, 8775};
constexpr TwipRect kStatusPlace{120, 7680, 2415, 1215};
constexpr TwipRect kReadoutPlace{360, 1080, 8895, 6495};
constexpr TwipRect kViewPlace{120, 240, 9375, 8295};     // the curve, the records and the trend
constexpr TwipRect kPageBoxPlace{120, 240, 9135, 7335};  // inside the records' view

void placeAt(TwipPlacement& twips, const TwipRect& place) {
    twips.place(place.left, place.top, place.width, place.height);
}

}  // namespace

QPoint placeFrameWithin(const QRect& frame, const QRect& available) {
    const int x =
        std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int y =
        std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    return {x, y};
}

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QWidget(parent),
      ports_(options.ports),
      startTimer_(options.startTimer),
      makeSession_(std::move(options.makeSession)),
      dialogs_(std::move(options.dialogs)),
      languages_(options.languages),
      keepsWindow_(options.windowFromKeptSettings) {
    installAccessibleInterfaces();
    if (!dialogs_) dialogs_ = std::make_shared<QtWindowDialogs>();
    setWindowIcon(QIcon(QStringLiteral(":/clampmeter/icon.png")));
    setFont(songFont(9, false));
    // The window's face is the button face, as the readout expects: a segment that is off
    // takes this colour and disappears into the panel.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    createControls();
    createMenuBar();
    retranslate();
    new KeyboardAccess(*this);

    // Client area as designed, centred on the screen; the size keeper holds it at least that
    // large from then on, looking again after every event that may change what that is.
    recording->keepFilesInSettings(keepsWindow_);
    sizeKeeper_.setSingleShot(true);
    sizeKeeper_.setInterval(0);
    connect(&sizeKeeper_, &QTimer::timeout, this, &MainWindow::keepWindowSize);
    // A window manager that never tells the frame: the window is placed all the same.
    placingFallback_.setSingleShot(true);
    placingFallback_.setInterval(kFrameWaitMs);
    connect(&placingFallback_, &QTimer::timeout, this, &MainWindow::placeOnScreen);
    const int clientWidth = TwipPlacement::toPixelsX(this, 12345);
    const int clientHeight = TwipPlacement::toPixelsY(this, 10380) + menuBarHeight();
    resize(clientWidth, clientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(clientWidth / 2, clientHeight / 2));
    }
    if (keepsWindow_) {
        const QByteArray geometry = keptWindowGeometry();
        geometryRestored_ = !geometry.isEmpty() && restoreGeometry(geometry);
    }

    // The views that show live readings are the viewed session's sinks; the rest of what its
    // link says goes to the status panel and the stored records.
    readoutSink_ = std::make_unique<ReadoutSink>(*readout);
    readoutSink_->shown = [this] { Q_EMIT readingShown(); };
    curveSink_ = std::make_unique<CurveSink>(*curve);
    for (QWidget* view : std::initializer_list<QWidget*>{readout, curve, history})
        nameTags_.push_back(new MeterNameTag(view));

    // Each session's limits are set here; the alarm controller shows what they find.
    alarms =
        new WindowAlarms(*readout, *status, *trend, *dialogs_, std::move(options.alarmSound), this);
    connect(menus->alarmSettingsAction, &QAction::triggered, this, &MainWindow::editAlarms);
    connect(menus->alarmListAction, &QAction::triggered, alarms, &WindowAlarms::showList);
    connect(alarms, &WindowAlarms::meterAlarmChanged, overview, &OverviewPanel::showAlarm);
    if (options.alarmsFromKeptSettings) {
        if (const std::optional<QString> problem = alarms->apply(loadAlarmSettings())) {
            // Kept limits that cannot work (the settings file was edited): said once the window
            // is up, and no alarm is judged until they are set again.
            QTimer::singleShot(0, this, [this, text = *problem] {
                dialogs_->showError(
                    this, tr("报警"),
                    tr("保存的报警设置无法使用：%1 请在“报警 → 设置...”中重新设置。").arg(text));
            });
        }
    }
    publishing = new WindowPublishing(this);
    connect(publishing, &WindowPublishing::stateChanged, this, &MainWindow::showPublishingState);
    connect(menus->publishAction, &QAction::triggered, this, &MainWindow::editPublishing);
    // While a meter's limits are watched the broker has its alarm state, as from the reader.
    connect(alarms, &WindowAlarms::limitsChanged, publishing, &WindowPublishing::showAlarmsWatched);
    if (options.publishFromKeptSettings) publishing->apply(loadPublishSettings());
    demand = new WindowDemand(*status, *overview, this);

    const bool severalMeters = options.severalMeters.value_or(keptSeveralMeters());
    menus->severalMetersAction->setChecked(severalMeters);
    useFleet(severalMeters ? FleetMode::EachPort : FleetMode::FirstMeter);
    // Read before start-up shows its views.
    const KeptView openWith = keepsWindow_ ? keptView() : KeptView::Live;
    startUp();
    showKeptView(openWith);
}

MainWindow::~MainWindow() {
    keepLayout();
    // Before the trend: an analysis under way reads the review's series there.
    delete analysis;
    analysis = nullptr;
    // The sinks go before the sessions that call them; what waits for the broker goes out.
    delete demand;
    delete publishing;
    delete alarms;
    delete recording;
    detachViews(session());
    detachFleetViews();
}

void MainWindow::useFleet(FleetMode mode) {
    if (fleet_) {
        onReadCutOff();  // a read of stored records ends with the meter it was reading
        detachViews(session());
        recording->useFleet(nullptr);
        alarms->useFleet(nullptr);
        publishing->useFleet(nullptr);
        demand->useFleet(nullptr);
        detachFleetViews();
        fleet_.reset();
    }
    fleet_ = std::make_unique<MeterFleet>(
        ports_, mode, MeterFleetOptions{startTimer_, makeSession_, nullptr, nullptr});
    viewed_ = 0;
    meterChosen_ = false;
    giveKeptNames();
    connect(fleet_.get(), &MeterFleet::meterLinked, this,
            [this](int index) { onFleetMeterLinked(index); });
    connect(fleet_.get(), &MeterFleet::meterLost, this, [this] { fillMeterMenu(); });
    connect(fleet_.get(), &MeterFleet::problemFound, this,
            [this](const QString& text) { dialogs_->showError(this, tr("多表"), text); });
    for (int index = 0; index < fleet_->size(); ++index) {
        connect(&fleet_->session(index), &MeterSession::portUnusable, this,
                &MainWindow::portUnusable);
    }
    attachFleetViews();
    attachViews(session());
    showViewedMeterName();
    // After the views: the alarms show an event with the reading that caused it shown, and the
    // broker gets each reading once the window has shown it.
    recording->useFleet(fleet_.get());
    alarms->useFleet(fleet_.get());
    publishing->useFleet(fleet_.get());
    demand->useFleet(fleet_.get());
}

void MainWindow::startFleet() {
    for (int index = 0; index < fleet_->size(); ++index) fleet_->session(index).releaseRequests();
    fleet_->start();
    // Said once the window is up: a map that reads one device twice, a name taken twice.
    const QStringList problems = fleet_->problems();
    if (!problems.isEmpty()) {
        QTimer::singleShot(0, this, [this, problems] {
            dialogs_->showError(this, tr("多表"), problems.join(QLatin1Char('\n')));
        });
    }
}

std::vector<PortProblem> MainWindow::portProblems() const {
    std::vector<PortProblem> problems;
    for (int index = 0; index < fleet_->size(); ++index) {
        const std::vector<PortProblem>& found = fleet_->session(index).portProblems();
        problems.insert(problems.end(), found.begin(), found.end());
    }
    return problems;
}

void MainWindow::giveKeptNames() {
    for (int index = 0; index < fleet_->size(); ++index) {
        const QString& identity = fleet_->meter(index).identity;
        if (identity.isEmpty()) continue;
        const QString kept = keptMeterName(identity);
        if (!kept.isEmpty() && fleet_->names().value(identity) != kept)
            fleet_->setName(identity, kept);
    }
}

void MainWindow::attachFleetViews() {
    // Several meters: a trend line and an overview place each; one meter: the trend's one line.
    QStringList names;
    if (fleet_->namesMeters()) {
        for (int index = 0; index < fleet_->size(); ++index) names << fleet_->meter(index).name;
    }
    trend->setLiveLines(names);
    overview->setMeters(names);
    for (int index = 0; index < fleet_->size(); ++index) {
        MeterSession& meter = fleet_->session(index);
        const int line = fleet_->namesMeters() ? index : TrendView::kOneLine;
        meterSinks_.push_back(
            std::make_unique<MeterViewSink>(*trend, *overview, meter, index, line));
        meter.attach(meterSinks_.back().get());
        connect(&meter, &MeterSession::periodEnded, overview,
                [this, index] { overview->blinkLamp(index); });
    }
    connect(fleet_.get(), &MeterFleet::meterRenamed, this, [this](int index, const QString& name) {
        trend->renameLiveLine(index, name);
        overview->renameMeter(index, name);
        showMeterInUse(meterDevice_);
    });
    menus->overviewAction->setEnabled(!names.isEmpty());
}

void MainWindow::detachFleetViews() {
    if (!fleet_) return;
    for (int index = 0; index < fleet_->size() && index < int(meterSinks_.size()); ++index) {
        fleet_->session(index).detach(meterSinks_[std::size_t(index)].get());
        disconnect(&fleet_->session(index), &MeterSession::periodEnded, overview, nullptr);
    }
    meterSinks_.clear();
    trend->setLiveLines({});
    overview->setMeters({});
    menus->overviewAction->setEnabled(false);
    if (overview->isVisible()) showRealtimeView();
}

void MainWindow::attachViews(MeterSession& session) {
    session.attach(readoutSink_.get());
    session.attach(curveSink_.get());
    viewedConnections_ = {
        connect(&session, &MeterSession::periodEnded, status, &StatusPanel::blinkLamp),
        connect(&session, &MeterSession::linked, this,
                [this](const QString& device) {
                    status->showLinked(true);
                    showMeterInUse(device);
                }),
        connect(&session, &MeterSession::lost, this, &MainWindow::onLinkLost),
        connect(&session, &MeterSession::storedRecord, this, &MainWindow::onStoredRecord),
        connect(&session, &MeterSession::endOfRecords, this, &MainWindow::onEndOfRecords),
        connect(&session, &MeterSession::storedReadCutOff, this, &MainWindow::onReadCutOff),
        connect(&session, &MeterSession::frameEchoed, status, &StatusPanel::showEcho),
        // Besides the size keeper's events, each step of the viewed meter that ran whole holds
        // the size; one that ended early (a port that could not be opened, a record dropped)
        // leaves it to the next.
        connect(&session, &MeterSession::ticked, this, &MainWindow::keepWindowSize),
    };
}

void MainWindow::detachViews(MeterSession& session) {
    for (const QMetaObject::Connection& connection : viewedConnections_) disconnect(connection);
    viewedConnections_.clear();
    session.detach(readoutSink_.get());
    session.detach(curveSink_.get());
}

bool MainWindow::setSeveralMeters(bool on, bool keep) {
    if (on != readsSeveralMeters()) {
        if (recording->isRecording()) {
            // A recording holds one meter or several: it is never carried across.
            menus->severalMetersAction->setChecked(readsSeveralMeters());
            dialogs_->showError(this, tr("多表"), tr("正在记录。请先停止记录，再切换多表。"));
            return false;
        }
        useFleet(on ? FleetMode::EachPort : FleetMode::FirstMeter);
        readout->showNoReading();
        status->showLinked(false);
        showMeterInUse(QString());
        startFleet();
    }
    menus->severalMetersAction->setChecked(on);
    if (keep) keepSeveralMeters(on);
    return true;
}

void MainWindow::viewMeter(int index) {
    if (index < 0 || index >= fleet_->size() || index == viewed_) return;
    onReadCutOff();  // the records being read were the other meter's
    detachViews(session());
    viewed_ = index;
    attachViews(session());
    recording->setViewedMeter(index);
    alarms->setViewedMeter(index);
    demand->setViewedMeter(index);
    // The views start again with this meter: no reading until its next one, a fresh curve.
    readout->showNoReading();
    if (curve->isVisible()) curve->open();
    status->showLinked(session().isLinked());
    showMeterInUse(session().linkedDevice());
}

void MainWindow::onFleetMeterLinked(int index) {
    // A meter's adapter may tell its lasting identity only once it is plugged in.
    giveKeptNames();
    // The first meter linked is shown until the user chooses one.
    if (!meterChosen_ && !session().isLinked()) viewMeter(index);
    fillMeterMenu();
}

QString MainWindow::viewedMeterName() const {
    if (meterDevice_.isEmpty()) return {};
    return fleet_->meter(viewed_).name;
}

void MainWindow::fillMeterMenu() {
    QMenu* menu = menus->meterMenu;
    menu->clear();  // the rename entry is the bar's and stays
    if (fleet_) {
        for (int index : fleet_->linkedMeters()) {
            const FleetMeter& meter = fleet_->meter(index);
            QAction* entry = menu->addAction(StatusPanel::meterText(meter.name, meter.device));
            entry->setCheckable(true);
            entry->setChecked(index == viewed_);
            connect(entry, &QAction::triggered, this, [this, index] {
                meterChosen_ = true;
                viewMeter(index);
                fillMeterMenu();
            });
        }
    }
    if (!fleet_ || fleet_->linkedCount() == 0) menu->addAction(tr("未连接"))->setEnabled(false);
    menu->addSeparator();
    menu->addAction(menus->renameMeterAction);
    menus->renameMeterAction->setEnabled(!meterDevice_.isEmpty());
}

int MainWindow::lastStatusByte() const {
    return readoutSink_->lastStatusByte();
}

void MainWindow::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::LanguageChange:
            retranslate();
            sizeMayHaveChanged();  // the menu bar's height may differ
            break;
        case QEvent::FontChange:
        case QEvent::StyleChange:
            sizeMayHaveChanged();
            break;
        default:
            break;
    }
    QWidget::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    keepLayout();
    QWidget::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    sizeMayHaveChanged();  // the frame, and perhaps the screen, is new
    if (!placed_ && !placingFallback_.isActive()) placingFallback_.start();
    QWidget::showEvent(event);
}

// The first move or resize that knows the window's frame places it; every move may bring another
// screen (another DPI) or a frame the window manager redrew.
void MainWindow::moveEvent(QMoveEvent* event) {
    if (!placed_ && isVisible() && frameGeometry().size() != size()) placeOnScreen();
    sizeMayHaveChanged();
    QWidget::moveEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    if (!placed_ && isVisible() && frameGeometry().size() != size()) placeOnScreen();
    if (size().width() < heldSize_.width() || size().height() < heldSize_.height())
        sizeKeeper_.start();  // someone else made it smaller than designed: back it grows
    layOutForSize();
    QWidget::resizeEvent(event);
}

void MainWindow::sizeMayHaveChanged() {
    heldSizeStale_ = true;
    sizeKeeper_.start();
}

// The same key for a view in both languages; the Chinese captions name it in brackets, as
// Chinese programs do. The disabled about button takes no key.
void MainWindow::retranslate() {
    setWindowTitle(tr("电流表"));
    optionsFrame->setTitle(tr("选项"));
    setButtonCaption(realtimeButton, tr("实时电流"));
    setButtonCaption(curveButton, tr("曲线监测"));
    setButtonCaption(historyButton, tr("历史数据"));
    setButtonCaption(deleteButton, tr("数据删除"));
    setButtonCaption(saveButton, tr("数据保存"));
    setButtonCaption(printButton, tr("数据打印"));
    setButtonCaption(aboutButton, tr("关于我们"));
    recentMenu->setTitle(tr("最近的记录"));
    fillRecentMenu();
    showPublishingState();
    if (alarms) alarms->retranslate();
    showMeterInUse(meterDevice_);
}

void MainWindow::showMeterInUse(const QString& device) {
    meterDevice_ = device;
    status->showMeter(viewedMeterName(), device);
    showViewedMeterName();
    fillMeterMenu();
}

// With several meters the views name the meter they show, in its trend line's colour.
void MainWindow::showViewedMeterName() {
    const bool several = fleet_ && fleet_->namesMeters();
    const QString name = several ? fleet_->meter(viewed_).name : QString();
    for (MeterNameTag* tag : nameTags_) tag->showName(name, TrendView::lineColour(viewed_));
}

void MainWindow::renameMeter() {
    if (meterDevice_.isEmpty()) return;
    const QString device = meterDevice_;
    const QString identity = fleet_->meter(viewed_).identity;
    const std::optional<QString> name = dialogs_->askMeterName(this, viewedMeterName());
    if (!name) return;
    // The name goes into each row of a recording of several meters: a row must stay readable.
    if (name->trimmed().size() > kMaxMeterNameLength) {
        dialogs_->showError(this, tr("重命名仪表"),
                            tr("名称太长：最多 %1 个字符（现有 %2 个）。")
                                .arg(kMaxMeterNameLength)
                                .arg(name->trimmed().size()));
        return;
    }
    keepMeterName(identity, *name);
    // The fleet says the new name (meterRenamed), which shows it.
    fleet_->setName(identity, keptMeterName(identity));
    if (meterDevice_ == device) showMeterInUse(device);
}

void MainWindow::showPublishingState() {
    const QString state = publishing ? publishing->stateText() : WindowPublishing::offText();
    menus->publishStateAction->setText(tr("发布状态：%1").arg(state));
    using Phase = WindowPublishing::Phase;
    using Shown = StatusPanel::Publishing;
    Shown shown = Shown::Off;
    switch (publishing ? publishing->phase() : Phase::Off) {
        case Phase::Off:
            break;
        case Phase::Connecting:
            shown = Shown::Connecting;
            break;
        case Phase::Publishing:
            shown = Shown::Publishing;
            break;
        case Phase::Retrying:
            shown = Shown::Retrying;
            break;
        case Phase::Refused:
            shown = Shown::Refused;
            break;
        case Phase::Unusable:
            shown = Shown::Unusable;
            break;
        case Phase::Waiting:
            shown = Shown::Waiting;
            break;
    }
    status->showPublishing(shown, state);
}

void MainWindow::editPublishing() {
    const PublishSettings current = loadPublishSettings();
    const bool passwordKept = !readPublishPassword().password.isEmpty();
    const std::optional<WindowDialogs::PublishAnswer> answer =
        dialogs_->askPublishSettings(this, current, passwordKept);
    if (!answer) return;
    savePublishSettings(answer->settings);
    if (answer->newPassword) {
        if (const std::optional<QString> why = keepPublishPassword(*answer->newPassword)) {
            dialogs_->showError(this, tr("发布到 MQTT"),
                                tr("无法保存密码文件“%1”：%2。").arg(publishPasswordPath(), *why));
        }
    }
    publishing->apply(answer->settings);
}

void MainWindow::editAlarms() {
    // With several meters: the settings of the meter the views show, named in the title.
    const std::optional<AlarmSettings> answer =
        dialogs_->askAlarmSettings(this, alarms->settings(), alarms->settingsSubject());
    if (!answer) return;
    if (const std::optional<QString> problem = alarms->applyAndKeep(*answer)) {
        // The dialog refuses these; an answer from elsewhere is held to the same rule.
        dialogs_->showError(this, tr("报警"), *problem);
    }
}

void MainWindow::createControls() {
    optionsFrame = new FrameControl(QString(), clientArea);
    placeAt(optionsFrame->twips, kOptionsFramePlace);
    contentFrame = new FrameControl(QString(), clientArea);
    placeAt(contentFrame->twips, kContentFramePlace);
    status = new StatusPanel(clientArea);
    placeAt(status->twips, kStatusPlace);

    // The button column; retranslate() gives the captions.
    auto button = [this](int top, int height, const char* name) {
        auto* b = new ButtonControl(QString(), optionsFrame);
        b->twips.place(120, top, 2055, height);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    realtimeButton = button(360, 855, "realtimeButton");
    curveButton = button(1440, 855, "curveButton");
    historyButton = button(2520, 855, "historyButton");
    deleteButton = button(3600, 975, "deleteButton");
    saveButton = button(4800, 975, "saveButton");
    printButton = button(6000, 975, "printButton");
    aboutButton = button(6120, 735, "aboutButton");
    aboutButton->setEnabled(false);
    // It lies inside the print button's rectangle; kept beneath it so the print button can be
    // pressed anywhere on its face.
    aboutButton->stackUnder(printButton);
    // Never seen and never pressed, so not there for a screen reader either: hidden, it is
    // passed over as Tab passes over it.
    aboutButton->hide();

    // The views inside the content frame.
    history = new HistoryPanel(contentFrame);
    placeAt(history->twips, kViewPlace);
    placeAt(history->pageBox->twips, kPageBoxPlace);
    readout = new ReadoutPanel(contentFrame);
    placeAt(readout->twips, kReadoutPlace);
    readout->hide();
    curve = new CurveChart(contentFrame);
    placeAt(curve->twips, kViewPlace);
    trend = new TrendView(contentFrame);
    placeAt(trend->twips, kViewPlace);
    trend->hide();
    overview = new OverviewPanel(contentFrame);
    placeAt(overview->twips, kViewPlace);
    overview->hide();
    analysis = new AnalysisView(*trend, contentFrame);
    placeAt(analysis->twips, kViewPlace);
    analysis->hide();

    optionsFrame->setObjectName(QStringLiteral("optionsFrame"));
    contentFrame->setObjectName(QStringLiteral("contentFrame"));
    status->setObjectName(QStringLiteral("statusPanel"));
    history->setObjectName(QStringLiteral("historyPanel"));
    readout->setObjectName(QStringLiteral("readoutPanel"));
    curve->setObjectName(QStringLiteral("curveChart"));
    trend->setObjectName(QStringLiteral("trendView"));
    overview->setObjectName(QStringLiteral("overviewPanel"));
    analysis->setObjectName(QStringLiteral("analysisView"));

    frameStyle_.reset(QStyleFactory::create(QStringLiteral("Windows")));
    if (frameStyle_) {
        for (FrameControl* frame : std::initializer_list<FrameControl*>{
                 optionsFrame, contentFrame, status, readout, history, trend, overview, analysis}) {
            frame->setStyle(frameStyle_.get());
        }
    }

    connectClick(realtimeButton, &MainWindow::showRealtimeView);
    connectClick(curveButton, &MainWindow::showCurveView);
    connectClick(historyButton, &MainWindow::showHistoryView);
    connectClick(deleteButton, &MainWindow::deleteRecords);
    connectClick(saveButton, &MainWindow::saveListing);
    connectClick(printButton, &MainWindow::printListing);
    connect(history->nextButton, &QPushButton::clicked, this, [this] { history->nextPage(); });
    connect(history->previousButton, &QPushButton::clicked, this,
            [this] { history->previousPage(); });
}

// Start-up: both live views run once so the curve starts from zeros and the readout shows 0, then
// the first port scan.
void MainWindow::startUp() {
    status->showEcho(QString());
    status->clearReadState();
    showCurveView();
    showRealtimeView();
    startFleet();
}

void MainWindow::tick() {
    fleet_->tick();
}

// What the size keeper does: nothing while the window is at least its designed size and nothing
// could have changed what that is; the size worked out again (twips, DPI, menu bar, frame) only
// after an event that may change it.
void MainWindow::keepWindowSize() {
    const bool atLeastHeld = size().width() >= heldSize_.width() &&
                             size().height() >= heldSize_.height() && minimumSize() == heldSize_;
    if (!heldSizeStale_ && atLeastHeld) return;
    holdWindowSize();
}

void MainWindow::holdWindowSize() {
    heldSizeStale_ = false;
    const QSize frameExtra = frameGeometry().size() - size();
    const int outerWidth = TwipPlacement::toPixelsX(this, kOuterWidth);
    const int outerHeight = TwipPlacement::toPixelsY(this, kOuterHeight) + menuBarHeight();
    const QSize client(outerWidth - frameExtra.width(), outerHeight - frameExtra.height());
    heldSize_ = client;
    // The designed size is the least the window takes: every place at it is the form's own, and
    // a smaller window would cut the frames off. Larger is the user's choice, maximized too.
    if (maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (minimumSize() != client) setMinimumSize(client);
    // Until it is placed the window opens at the designed size (unless the last run's geometry
    // was given back); after that only a window smaller than designed is changed.
    const bool opening = !placed_ && !geometryRestored_ && !isMaximized() && !isFullScreen();
    const QSize wanted = opening ? client : size().expandedTo(client);
    if (size() != wanted) resize(wanted);
    layOutForSize();
}

void MainWindow::layOutForSize() {
    if (heldSize_.isEmpty()) return;
    const QSize extra = (size() - heldSize_).expandedTo(QSize(0, 0));
    const QPoint still;
    // The button column stays; the status frame under it takes the extra height; the content
    // frame and every view in it take all the extra room.
    status->twips.setStretch(still, QSize(0, extra.height()));
    contentFrame->twips.setStretch(still, extra);
    history->twips.setStretch(still, extra);
    history->pageBox->twips.setStretch(still, extra);
    // The page buttons stay under the page, in the middle as designed.
    for (ButtonControl* button : {history->previousButton, history->nextButton})
        button->twips.setStretch(QPoint(extra.width() / 2, extra.height()), QSize(0, 0));
    readout->twips.setStretch(still, extra);
    curve->twips.setStretch(still, extra);
    trend->twips.setStretch(still, extra);
    overview->twips.setStretch(still, extra);
}

void MainWindow::placeOnScreen() {
    if (placed_ || !isVisible()) return;
    placingFallback_.stop();
    holdWindowSize();  // still opening: the designed size, with the frame known now
    placed_ = true;
    if (isMaximized() || isFullScreen()) return;
    if (const QScreen* s = screen()) {
        const QRect frame = frameGeometry();
        const QPoint place = placeFrameWithin(frame, s->availableGeometry());
        if (place != frame.topLeft()) move(place);
    }
}

void MainWindow::keepLayout() {
    if (!keepsWindow_) return;
    keepWindowGeometry(saveGeometry());
}

void MainWindow::showKeptView(KeptView view) {
    switch (view) {
        case KeptView::Live:
            break;  // start-up shows it
        case KeptView::Curve:
            showCurveView();
            break;
        case KeptView::Trend:
            showTrendView();
            break;
        case KeptView::Overview:
            showOverviewView();  // several meters only; else the live view stays
            break;
    }
}

void MainWindow::fillRecentMenu() {
    recentMenu->clear();
    const QStringList paths = keepsWindow_ ? keptRecentRecordings() : QStringList();
    for (const QString& path : paths) {
        QAction* entry = recentMenu->addAction(QDir::toNativeSeparators(path));
        connect(entry, &QAction::triggered, this, [this, path] {
            showTrendView();
            recording->openRecordingFile(path);
        });
    }
    if (paths.isEmpty()) recentMenu->addAction(tr("（无）"))->setEnabled(false);
}

void MainWindow::connectClick(ButtonControl* button, void (MainWindow::*action)()) {
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
}

// --- views ---

void MainWindow::hideAllPanels() {
    readout->hide();
    history->hide();
    curve->hide();
    curve->close();
    trend->hide();
    overview->hide();
    if (analysis) analysis->hide();
}

void MainWindow::setListingButtonsEnabled(bool on) {
    deleteButton->setEnabled(on);
    saveButton->setEnabled(on);
    printButton->setEnabled(on);
}

void MainWindow::showRealtimeView() {
    if (keepsWindow_) keepView(KeptView::Live);
    hideAllPanels();
    setListingButtonsEnabled(false);
    session().holdRequests();
    readout->show();
    readout->showOpeningReading(session().model().decodeReading(0, lastStatusByte()));
}

void MainWindow::showCurveView() {
    if (keepsWindow_) keepView(KeptView::Curve);
    setListingButtonsEnabled(false);
    hideAllPanels();
    session().holdRequests();
    curve->show();
    curve->open();
}

void MainWindow::showHistoryView() {
    hideAllPanels();
    history->show();
    if (!session().isLinked()) {
        // Nothing to read from: keep what is held and say why nothing happens.
        history->showPage(1);
        status->showNoMeterToRead();
        if (history->records().recordCount() > 0) setListingButtonsEnabled(true);
        return;
    }
    // A new read starts from an empty store (slot 200 included).
    history->startRead();
    session().startStoredRead();
}

// The trend of every reading since start-up (or of a recording under review). Requests are not
// held: the trend wants every reading, and nothing needs the line quiet.
void MainWindow::showTrendView() {
    if (keepsWindow_) keepView(KeptView::Trend);
    hideAllPanels();
    setListingButtonsEnabled(false);
    trend->show();
}

void MainWindow::showOverviewView() {
    if (!fleet_->namesMeters()) return;  // a fleet of one has no overview
    if (keepsWindow_) keepView(KeptView::Overview);
    hideAllPanels();
    setListingButtonsEnabled(false);
    overview->show();
}

void MainWindow::showAnalysisView() {
    hideAllPanels();
    setListingButtonsEnabled(false);
    analysis->show();
}

void MainWindow::deleteRecords() {
    history->deleteRecords();
}

void MainWindow::saveListing() {
    // A cancelled dialog writes nothing; a failed save keeps the old file and says why.
    (void)saveRecordsWithDialog(*dialogs_, this, history->listingText(), history->records());
}

void MainWindow::printListing() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    (void)printListingWithDialog(*dialogs_, printer, this, history->listingText());
}

// --- what the link announces ---

void MainWindow::onLinkLost() {
    status->showLinked(false);
    showMeterInUse(QString());
    onReadCutOff();
}

void MainWindow::onReadCutOff() {
    if (history->isReading()) {
        // Records stop coming, or the meter sends more than its store holds: list what arrived
        // and let it be saved.
        history->finishRead();
        // Nothing arrived: nothing to save, print or delete.
        setListingButtonsEnabled(history->records().recordCount() > 0);
        status->showReadInterrupted(history->recordsRead());
    }
}

void MainWindow::onStoredRecord(int slot, int count, int statusByte) {
    status->showReadProgress(history->addRecord(slot, count, statusByte));
}

void MainWindow::onEndOfRecords() {
    status->clearReadState();
    history->finishRead();
    // A meter whose store is empty: said, and there is nothing to save, print or delete.
    const bool any = history->records().recordCount() > 0;
    setListingButtonsEnabled(any);
    if (!any) {
        status->showNoRecords();
        return;
    }
    const int listed = listedRecordCount(history->records());
    if (listed != history->recordsRead()) status->showListingShort(listed, history->recordsRead());
}

// --- the menu bar ---

void MainWindow::createMenuBar() {
    menus = new MainMenuBar(this);
    helpMenu = menus->helpMenu;
    if (languages_) helpMenu->addMenu(languages_->createLanguageMenu(this));
    // The bar on top, the client area under it at the size the frames were placed for.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menus);
    layout->addWidget(clientArea);

    recording = new RecordingController(*trend, *status, *dialogs_, this);

    // Save and print only while their buttons could be pressed.
    followEnabled(menus->saveAction, saveButton);
    followEnabled(menus->printAction, printButton);
    connect(menus->saveAction, &QAction::triggered, this, [this] {
        if (saveButton->isEnabled()) saveListing();
    });
    connect(menus->printAction, &QAction::triggered, this, [this] {
        if (printButton->isEnabled()) printListing();
    });
    connect(menus->quitAction, &QAction::triggered, this, [this] { close(); });
    recentMenu = new QMenu(menus->fileMenu);
    recentMenu->setObjectName(QStringLiteral("recentMenu"));
    menus->fileMenu->insertMenu(menus->quitAction, recentMenu);
    menus->fileMenu->insertSeparator(menus->quitAction);
    connect(menus->startRecordingAction, &QAction::triggered, this,
            [this] { (void)recording->startRecording(); });
    connect(menus->stopRecordingAction, &QAction::triggered, this,
            [this] { recording->stopRecording(); });
    connect(menus->openRecordingAction, &QAction::triggered, this, [this] {
        showTrendView();
        recording->openRecording();
    });
    connect(recording, &RecordingController::recentRecordingsChanged, this,
            &MainWindow::fillRecentMenu);
    connect(recording, &RecordingController::recordingChanged, this, [this](bool on) {
        menus->startRecordingAction->setEnabled(!on);
        menus->stopRecordingAction->setEnabled(on);
    });
    connect(menus->realtimeAction, &QAction::triggered, this, [this] { showRealtimeView(); });
    connect(menus->curveAction, &QAction::triggered, this, [this] { showCurveView(); });
    connect(menus->historyAction, &QAction::triggered, this, [this] { showHistoryView(); });
    connect(menus->trendAction, &QAction::triggered, this, [this] {
        showTrendView();
        trend->plot->setFocus(Qt::ShortcutFocusReason);  // arrows, + and - work at once
    });
    connect(menus->aboutAction, &QAction::triggered, this, [this] { showAbout(); });
    connect(menus->overviewAction, &QAction::triggered, this, [this] { showOverviewView(); });
    menus->overviewAction->setEnabled(false);  // with several meters only
    connect(menus->analysisAction, &QAction::triggered, this, [this] {
        showAnalysisView();
        analysis->analyseButton->setFocus(Qt::ShortcutFocusReason);
    });
    connect(menus->analyseAction, &QAction::triggered, this, [this] {
        showAnalysisView();
        analysis->analyse();
    });
    connect(menus->exportReportAction, &QAction::triggered, this,
            [this] { (void)analysis->exportReport(*dialogs_, this); });
    connect(analysis, &AnalysisView::resultChanged, menus->exportReportAction,
            &QAction::setEnabled);
    connect(menus->renameMeterAction, &QAction::triggered, this, [this] { renameMeter(); });
    connect(menus->severalMetersAction, &QAction::triggered, this,
            [this](bool on) { (void)setSeveralMeters(on); });
}

int MainWindow::menuBarHeight() const {
    return menus ? menus->sizeHint().height() : 0;
}

void MainWindow::showAbout() {
    dialogs_->showAbout(this, tr("关于"),
                        tr("电流表 clampmeter %1\n\n手持交直流钳形电流表的桌面伴侣程序。\n\n"
                           "许可证：GPL-3.0-or-later")
                            .arg(QStringLiteral(CLAMPMETER_VERSION)));
}
