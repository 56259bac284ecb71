#include "ui/main_window.h"

#include "ui/accessibility.h"
#include "ui/color_values.h"
#include "ui/curve_chart.h"
#include "ui/history_dialogs.h"
#include "ui/history_panel.h"
#include "ui/keyboard_access.h"
#include "ui/readout_widget.h"
#include "ui/status_panel.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QScreen>
#include <QStyleFactory>

// The icon lives in a static library: register it once.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QWidget(parent),
      link_(std::move(options.ports)),
      dialogs_(std::move(options.dialogs)),
      languages_(options.languages) {
    initResources();
    installAccessibleInterfaces();
    if (!dialogs_) dialogs_ = std::make_shared<QtHistoryDialogs>();
    setWindowIcon(QIcon(QStringLiteral(":/clampmeter/icon.png")));
    setFont(songFont(9, false));
    // The window's face is the button face, as the readout expects: a segment that is off
    // takes this colour and disappears into the panel.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    createControls();
    retranslate();
    new KeyboardAccess(*this);

    // Client area as designed, centred on the screen; the tick holds the outer size from then on.
    const int clientWidth = TwipPlacement::toPixelsX(this, 12345);
    const int clientHeight = TwipPlacement::toPixelsY(this, 10380);
    resize(clientWidth, clientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(clientWidth / 2, clientHeight / 2));
    }

    connect(&link_, &MeterLink::periodEnded, status, &StatusPanel::blinkLamp);
    connect(&link_, &MeterLink::linkEstablished, this, [this] { status->showLinked(true); });
    connect(&link_, &MeterLink::linkLost, this, [this] { status->showLinked(false); });
    connect(&link_, &MeterLink::liveReading, this, &MainWindow::onLiveReading);
    connect(&link_, &MeterLink::storedRecord, this, &MainWindow::onStoredRecord);
    connect(&link_, &MeterLink::endOfRecords, this, &MainWindow::onEndOfRecords);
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
    setButtonCaption(realtimeButton, tr("实时电流(&L)"));
    setButtonCaption(curveButton, tr("曲线监测(&C)"));
    setButtonCaption(historyButton, tr("历史数据(&T)"));
    setButtonCaption(deleteButton, tr("数据删除(&D)"));
    setButtonCaption(saveButton, tr("数据保存(&S)"));
    setButtonCaption(printButton, tr("数据打印(&P)"));
    setButtonCaption(aboutButton, tr("关于我们"));
}

void MainWindow::createControls() {
    optionsFrame = new FrameControl(QString(), this);
    optionsFrame->twips.place(120, 120, 2415, 7455);
    contentFrame = new FrameControl(QString(), this);
    contentFrame->twips.place(2640, 120, 9615, 10095);
    status = new StatusPanel(this);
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

    // The views inside the content frame.
    history = new HistoryPanel(contentFrame);
    history->twips.place(1680, 9120, 735, 615);
    readout = new ReadoutPanel(contentFrame);
    readout->twips.place(1080, 1440, 4935, 6855);
    readout->hide();
    curve = new CurveChart(contentFrame);
    curve->twips.place(2280, 9120, 615, 855);

    optionsFrame->setObjectName(QStringLiteral("optionsFrame"));
    contentFrame->setObjectName(QStringLiteral("contentFrame"));
    status->setObjectName(QStringLiteral("statusPanel"));
    history->setObjectName(QStringLiteral("historyPanel"));
    readout->setObjectName(QStringLiteral("readoutPanel"));
    curve->setObjectName(QStringLiteral("curveChart"));

    frameStyle_.reset(QStyleFactory::create(QStringLiteral("Windows")));
    if (frameStyle_) {
        for (FrameControl* frame : std::initializer_list<FrameControl*>{optionsFrame, contentFrame,
                                                                        status, readout, history}) {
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
    const int outerHeight = TwipPlacement::toPixelsY(this, kOuterHeight);
    const QSize client(outerWidth - frameExtra.width(), outerHeight - frameExtra.height());
    if (size() != client) resize(client);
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
    readout->showReading(Reading::decode(0, lastStatusByte_));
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
    // A new read starts from an empty store (slot 200 included).
    history->startRead();
    link_.startStoredRead();
}

void MainWindow::deleteRecords() {
    history->deleteRecords();
}

void MainWindow::saveListing() {
    // A cancelled dialog writes nothing; a failed save keeps the old file and says why.
    (void)saveListingWithDialog(*dialogs_, this, history->listingText());
}

void MainWindow::printListing() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    (void)printListingWithDialog(*dialogs_, printer, this, history->listingText());
}

// --- what the link announces ---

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
}
