#include "ui/main_window.h"

#include "ui/accessibility.h"
#include "ui/color_values.h"
#include "ui/curve_chart.h"
#include "ui/history_dialogs.h"
#include "ui/history_panel.h"
#include "ui/keyboard_access.h"
#include "ui/language.h"
#include "ui/main_menu_bar.h"
#include "ui/readout_widget.h"
#include "ui/recording_controller.h"
#include "ui/status_panel.h"
#include "ui/trend_view.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QScreen>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <algorithm>

QPoint placeFrameWithin(const QRect& frame, const QRect& available) {
    const int x =
        std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int y =
        std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    return {x, y};
}

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QWidget(parent),
      link_(std::move(options.ports)),
      dialogs_(std::move(options.dialogs)),
      languages_(options.languages) {
    installAccessibleInterfaces();
    if (!dialogs_) dialogs_ = std::make_shared<QtHistoryDialogs>();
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

    // Client area as designed, centred on the screen; the tick holds the outer size from then on.
    const int clientWidth = TwipPlacement::toPixelsX(this, 12345);
    const int clientHeight = TwipPlacement::toPixelsY(this, 10380) + menuBarHeight();
    resize(clientWidth, clientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(clientWidth / 2, clientHeight / 2));
    }

    connect(&link_, &MeterLink::periodEnded, status, &StatusPanel::blinkLamp);
    connect(&link_, &MeterLink::linkEstablished, this, [this] { status->showLinked(true); });
    connect(&link_, &MeterLink::linkLost, this, &MainWindow::onLinkLost);
    connect(&link_, &MeterLink::liveReading, this, &MainWindow::onLiveReading);
    connect(&link_, &MeterLink::storedRecord, this, &MainWindow::onStoredRecord);
    connect(&link_, &MeterLink::endOfRecords, this, &MainWindow::onEndOfRecords);
    connect(&link_, &MeterLink::storedReadCutOff, this, &MainWindow::onReadCutOff);
    connect(&link_, &MeterLink::frameEchoed, status, &StatusPanel::showEcho);

    tickTimer.setTimerType(Qt::PreciseTimer);
    tickTimer.setInterval(10);
    connect(&tickTimer, &QTimer::timeout, this, &MainWindow::tick);

    startUp();
    if (options.startTimer) tickTimer.start();
}

MainWindow::~MainWindow() = default;

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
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
}

void MainWindow::createControls() {
    optionsFrame = new FrameControl(QString(), clientArea);
    optionsFrame->twips.place(120, 120, 2415, 7455);
    contentFrame = new FrameControl(QString(), clientArea);
    contentFrame->twips.place(2640, 120, 9615, 10095);
    status = new StatusPanel(clientArea);
    status->twips.place(120, 7680, 2415, 1935);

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
    history->twips.place(1680, 9120, 735, 615);
    readout = new ReadoutPanel(contentFrame);
    readout->twips.place(1080, 1440, 4935, 6855);
    readout->hide();
    curve = new CurveChart(contentFrame);
    curve->twips.place(2280, 9120, 615, 855);
    trend = new TrendView(contentFrame);
    trend->twips.place(120, 240, 9375, 8295);
    trend->hide();

    optionsFrame->setObjectName(QStringLiteral("optionsFrame"));
    contentFrame->setObjectName(QStringLiteral("contentFrame"));
    status->setObjectName(QStringLiteral("statusPanel"));
    history->setObjectName(QStringLiteral("historyPanel"));
    readout->setObjectName(QStringLiteral("readoutPanel"));
    curve->setObjectName(QStringLiteral("curveChart"));
    trend->setObjectName(QStringLiteral("trendView"));

    frameStyle_.reset(QStyleFactory::create(QStringLiteral("Windows")));
    if (frameStyle_) {
        for (FrameControl* frame : std::initializer_list<FrameControl*>{
                 optionsFrame, contentFrame, status, readout, history, trend}) {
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

// Start-up: the content frame placed, both live views run once so the curve starts from zeros and
// the readout shows 0, the side frames placed, then the first port scan.
void MainWindow::startUp() {
    status->showEcho(QString());
    status->clearReadState();
    contentFrame->twips.setWidth(9615);
    contentFrame->twips.setLeft(2640);
    contentFrame->twips.setTop(120);
    contentFrame->twips.setHeight(8775);
    showCurveView();
    showRealtimeView();
    link_.releaseRequests();
    status->twips.setLeft(120);
    status->twips.setHeight(1215);
    status->twips.setTop(7680);
    status->twips.setWidth(2415);
    optionsFrame->twips.setLeft(120);
    optionsFrame->twips.setHeight(7455);
    optionsFrame->twips.setTop(120);
    optionsFrame->twips.setWidth(2415);
    link_.start();
}

void MainWindow::tick() {
    try {
        link_.tick();
        holdWindowSize();
    } catch (...) {
        // The tick ends here; the next one runs as usual.
    }
}

void MainWindow::holdWindowSize() {
    const QSize frameExtra = frameGeometry().size() - size();
    const int outerWidth = TwipPlacement::toPixelsX(this, kOuterWidth);
    const int outerHeight = TwipPlacement::toPixelsY(this, kOuterHeight) + menuBarHeight();
    const QSize client(outerWidth - frameExtra.width(), outerHeight - frameExtra.height());
    // A fixed size tells the window manager too: no maximize button, no resize handles.
    if (size() != client || minimumSize() != client || maximumSize() != client) {
        setFixedSize(client);
    }
    // Once the frame is known (or has had time to be), the whole window is brought onto the screen,
    // title bar first; after that it goes wherever the user puts it.
    if (ticksUntilPlaced_ > 0 && isVisible()) {
        --ticksUntilPlaced_;
        if (frameExtra != QSize(0, 0) || ticksUntilPlaced_ == 0) {
            ticksUntilPlaced_ = 0;
            if (const QScreen* s = screen()) {
                const QRect frame(frameGeometry().topLeft(), client + frameExtra);
                const QPoint place = placeFrameWithin(frame, s->availableGeometry());
                if (place != frame.topLeft()) move(place);
            }
        }
    }
}

void MainWindow::connectClick(ButtonControl* button, void (MainWindow::*action)()) {
    connect(button, &QPushButton::clicked, this, [this, action] {
        // An action that fails ends there; nothing reaches Qt.
        try {
            (this->*action)();
        } catch (...) {
        }
    });
}

// --- views ---

void MainWindow::hideAllPanels() {
    readout->hide();
    history->hide();
    curve->hide();
    curve->close();
    trend->hide();
}

void MainWindow::setListingButtonsEnabled(bool on) {
    deleteButton->setEnabled(on);
    saveButton->setEnabled(on);
    printButton->setEnabled(on);
}

void MainWindow::showRealtimeView() {
    hideAllPanels();
    setListingButtonsEnabled(false);
    link_.holdRequests();
    readout->show();
    readout->twips.setTop(1080);
    readout->twips.setWidth(8895);
    readout->twips.setLeft(360);
    readout->twips.setHeight(6495);
    readout->showOpeningReading(Reading::decode(0, lastStatusByte_));
}

void MainWindow::showCurveView() {
    setListingButtonsEnabled(false);
    hideAllPanels();
    link_.holdRequests();
    curve->show();
    curve->twips.setHeight(8295);
    curve->twips.setLeft(120);
    curve->twips.setTop(240);
    curve->twips.setWidth(9375);
    curve->open();
}

void MainWindow::showHistoryView() {
    hideAllPanels();
    history->show();
    history->twips.setLeft(120);
    history->twips.setHeight(8295);
    history->twips.setTop(240);
    history->twips.setWidth(9375);
    history->pageBox->twips.setLeft(120);
    history->pageBox->twips.setHeight(7335);
    history->pageBox->twips.setTop(240);
    history->pageBox->twips.setWidth(9135);
    if (!link_.isLinked()) {
        // Nothing to read from: keep what is held and say why nothing happens.
        history->showPage(1);
        status->showNoMeterToRead();
        if (history->records().recordCount() > 0) setListingButtonsEnabled(true);
        return;
    }
    // A new read starts from an empty store (slot 200 included).
    history->startRead();
    link_.startStoredRead();
}

// The trend of every reading since start-up (or of a recording under review). Requests are not
// held: the trend wants every reading, and nothing needs the line quiet.
void MainWindow::showTrendView() {
    hideAllPanels();
    setListingButtonsEnabled(false);
    trend->show();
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
    readout->showNoReading();
    onReadCutOff();
}

void MainWindow::onReadCutOff() {
    if (history->isReading()) {
        // Records stop coming, or the meter sends more than its store holds: list what arrived
        // and let it be saved.
        history->finishRead();
        setListingButtonsEnabled(true);
        status->showReadInterrupted(history->recordsRead());
    }
}

void MainWindow::onLiveReading(const Reading& reading) {
    lastStatusByte_ = reading.statusByte;
    readout->showReading(reading);
    if (curve->isCollecting()) curve->addReading(reading);
}

void MainWindow::onStoredRecord(int slot, int count, int statusByte) {
    try {
        status->showReadProgress(history->addRecord(slot, count, statusByte));
    } catch (...) {
        // A count past 32767 records in one read: the record is kept, the count stops.
    }
}

void MainWindow::onEndOfRecords() {
    status->clearReadState();
    history->finishRead();
    setListingButtonsEnabled(true);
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

    recording = new RecordingController(link_, *trend, *status, *dialogs_, this);

    // Save and print only while their buttons could be pressed.
    followEnabled(menus->saveAction, saveButton);
    followEnabled(menus->printAction, printButton);
    connectMenu(menus->saveAction, [this] {
        if (saveButton->isEnabled()) saveListing();
    });
    connectMenu(menus->printAction, [this] {
        if (printButton->isEnabled()) printListing();
    });
    connectMenu(menus->quitAction, [this] { close(); });
    connectMenu(menus->startRecordingAction, [this] { (void)recording->startRecording(); });
    connectMenu(menus->stopRecordingAction, [this] { recording->stopRecording(); });
    connectMenu(menus->openRecordingAction, [this] {
        showTrendView();
        recording->openRecording();
    });
    connect(recording, &RecordingController::recordingChanged, this, [this](bool on) {
        menus->startRecordingAction->setEnabled(!on);
        menus->stopRecordingAction->setEnabled(on);
    });
    connectMenu(menus->realtimeAction, [this] { showRealtimeView(); });
    connectMenu(menus->curveAction, [this] { showCurveView(); });
    connectMenu(menus->historyAction, [this] { showHistoryView(); });
    connectMenu(menus->trendAction, [this] {
        showTrendView();
        trend->plot->setFocus(Qt::ShortcutFocusReason);  // arrows, + and - work at once
    });
    connectMenu(menus->aboutAction, [this] { showAbout(); });
}

int MainWindow::menuBarHeight() const {
    return menus ? menus->sizeHint().height() : 0;
}

void MainWindow::connectMenu(QAction* menuAction, const std::function<void()>& action) {
    connect(menuAction, &QAction::triggered, this, [action] {
        try {
            action();
        } catch (...) {
        }
    });
}

void MainWindow::showAbout() {
    dialogs_->showAbout(this, tr("关于"),
                        tr("电流表 clampmeter %1\n\n手持交直流钳形电流表的桌面伴侣程序。\n\n"
                           "许可证：GPL-3.0-or-later")
                            .arg(QStringLiteral(CLAMPMETER_VERSION)));
}
