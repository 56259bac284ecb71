/*
 * Builds the main form. The constructor sets the title, icon, font and palette, creates every
 * child control at twip positions, sizes and centres the window, and wires the serial port's
 * OnComm signal and a 10 ms precise timer to their handlers. It then runs Form_Load to reset state
 * and scan ports, and only then starts the timer if asked. CreateControls lays out the button
 * column, the status frame, the content views and a 28-segment readout built from coloured
 * PictureControls. It names the controls so findChild can reach them and routes button clicks
 * through ConnectClick, which catches exceptions. PassOver runs a step and records its error
 * number instead of letting it propagate.
 */
#include "app/form1.h"

#include "app/color_values.h"
#include "display/curve_chart.h"
#include "history/history_dialogs.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>

// The icon and banner live in the core library, which is static: register them once.
static void initResources() {
    // Resources compiled into a static library must be registered explicitly, and Q_INIT_RESOURCE
    // cannot be used inside a namespace, hence this free function.
    Q_INIT_RESOURCE(resources);
}

namespace {

// 宋体 where it exists, a Song-style face on Linux, then whatever CJK face the system falls back
// to.
QFont songFont(double pointSize, bool bold) {
    // The families are tried in the listed order, so the first one installed is used.
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                   QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                   QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("WenQuanYi Zen Hei")});
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

}  // namespace

Form1::Form1(Form1Options options, QWidget* parent)
    : QWidget(parent), MSComm1(std::move(options.ports)), dialogs_(std::move(options.dialogs)) {
    initResources();
    // With no dialogs given, the real Qt dialogs are used; injected ones let their answers be
    // supplied without showing anything.
    if (!dialogs_) dialogs_ = std::make_shared<QtHistoryDialogs>();
    setWindowTitle(QStringLiteral("电流表"));
    setWindowIcon(QIcon(QStringLiteral(":/clampmeter/icon.png")));
    setFont(songFont(9, false));
    // The window's face is the button face, as the readout expects: a segment that is off
    // takes this colour and disappears into the panel.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    // The controls must exist before the sizing below and before Form_Load, which uses them.
    CreateControls();

    // Client area as designed, centred on the screen; the tick holds the outer size from then on.
    const int clientWidth = TwipPlacement::toPixelsX(this, 12345);
    const int clientHeight = TwipPlacement::toPixelsY(this, 10380);
    resize(clientWidth, clientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centred by half the client size, without the frame. With no primary screen the window
        // keeps its default position.
        move(area.center() - QPoint(clientWidth / 2, clientHeight / 2));
    }

    connect(&MSComm1, &SerialComm::OnComm, this, &Form1::MSComm1_OnComm);

    MainTimer1.setTimerType(Qt::PreciseTimer);
    // A 10 ms interval with a precise timer, so ticks are not merged into coarser ones.
    MainTimer1.setInterval(10);
    connect(&MainTimer1, &QTimer::timeout, this, &Form1::MainTimer1_Timer);

    // Form_Load runs before the timer starts, so the first tick sees the state it sets; with
    // startTimer false the timer stays stopped.
    Form_Load();
    if (options.startTimer) MainTimer1.start();
}

Form1::~Form1() = default;

void Form1::CreateControls() {
    // Controls placed directly in the window.
    Frame1 = new FrameControl(QStringLiteral("选项"), this);
    // The arguments are left, top, width and height in twips, in the same order as Box below.
    Frame1->twips.place(120, 120, 2415, 7455);
    Frame2 = new FrameControl(QString(), this);
    Frame2->twips.place(2640, 120, 9615, 10095);
    Frame3 = new FrameControl(QStringLiteral("信息显示"), this);
    Frame3->twips.place(120, 7680, 2415, 1935);
    RichTextBox2 = new TextControl(QStringLiteral("RichTextBox2"), this);
    RichTextBox2->twips.place(1680, 9840, 375, 375);
    RichTextBox2->setReadOnly(true);
    RichTextBox2->hide();  // holds the full listing; never shown

    // The button column.
    auto button = [this](const QString& caption, int top, int height) {
        auto* b = new ButtonControl(caption, Frame1);
        b->twips.place(120, top, 2055, height);
        return b;
    };
    Command1 = button(QStringLiteral("实时电流"), 360, 855);
    Command2 = button(QStringLiteral("曲线监测"), 1440, 855);
    Command3 = button(QStringLiteral("历史数据"), 2520, 855);
    Command4 = button(QStringLiteral("数据删除"), 3600, 975);
    Command5 = button(QStringLiteral("数据保存"), 4800, 975);
    Command6 = button(QStringLiteral("数据打印"), 6000, 975);
    Command7 = button(QStringLiteral("关于我们"), 6120, 735);
    // Command7 gets no click handler below, so it stays inert.
    Command7->setEnabled(false);
    // It lies inside the print button's rectangle; kept beneath it so the print button can be
    // pressed anywhere on its face.
    Command7->stackUnder(Command6);

    // The status frame.
    auto label = [](const QString& caption, QWidget* parent, int l, int t, int w, int h) {
        auto* lab = new LabelControl(caption, parent);
        lab->twips.place(l, t, w, h);
        return lab;
    };
    Label2 = label(QStringLiteral("连接情况:"), Frame3, 240, 240, 855, 255);
    Label3 = label(QStringLiteral("未连接"), Frame3, 1200, 240, 615, 255);
    Shape1 = new OvalShape(Frame3);
    // Starts black; the connection indicator's colour is set elsewhere.
    Shape1->twips.place(1900, 220, 255, 255);
    Shape1->setFillColor(kColorBlack);
    Label6 = label(QStringLiteral("显示状态"), Frame3, 240, 600, 1935, 255);
    Label7 = label(QStringLiteral("Label7"), Frame3, 1440, 600, 855, 255);
    Label1 = label(QStringLiteral("i"), Frame3, 120, 1440, 2175, 375);

    // The views inside the content frame.
    Text2 = new TextControl(QStringLiteral("Text2"), Frame2);
    Text2->twips.place(6720, 7920, 2415, 735);
    Text2->setEnabled(false);
    Text2->setBackColor(kColorButtonFace);

    Frame6 = new FrameControl(QStringLiteral("历史数据"), Frame2);
    Frame6->twips.place(1680, 9120, 735, 615);
    RichTextBox1 = new TextControl(QString(), Frame6);
    RichTextBox1->twips.place(240, 240, 9015, 7215);
    RichTextBox1->setReadOnly(true);
    RichTextBox1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichTextBox1->setFont(songFont(15.75, false));
    Command11 = new ButtonControl(QStringLiteral("上一页"), Frame6);
    Command11->twips.place(2040, 7680, 1215, 495);
    Command10 = new ButtonControl(QStringLiteral("下一页"), Frame6);
    Command10->twips.place(5160, 7680, 1215, 495);

    Frame5 = new FrameControl(QStringLiteral("实时电流值"), Frame2);
    Frame5->twips.place(1080, 1440, 4935, 6855);
    Frame5->hide();

    Frame4 = new FrameControl(QStringLiteral("读取"), Frame2);
    Frame4->twips.place(600, 9360, 495, 375);
    Frame4->hide();
    Text1 = new TextControl(QStringLiteral("Text1"), Frame4);
    Command8 = new ButtonControl(QStringLiteral("确认"), Frame4);
    Command9 = new ButtonControl(QStringLiteral("Command9"), Frame4);

    Picture1 = new PictureControl(Frame2);
    Picture1->twips.place(1800, 7080, 1695, 1695);
    Picture1->setPicture(QStringLiteral(":/clampmeter/banner.jpg"));
    Picture1->hide();

    MSChart1 = new CurveChart(Frame2);
    MSChart1->twips.place(2280, 9120, 615, 855);

    // The imitation of the meter's display.
    Label8 = label(QStringLiteral("AC"), Frame5, 120, 2040, 495, 495);
    Label8->setFont(songFont(15.75, true));
    UnitDisplay = label(QStringLiteral("mA"), Frame5, 7920, 3840, 855, 735);
    UnitDisplay->setFont(songFont(42, false));
    Label4 = label(QStringLiteral("00"), Frame5, 7680, 360, 735, 615);
    Label4->setFont(songFont(36, true));
    Label4->hide();
    Label5 = label(QStringLiteral("DH"), Frame5, 6360, 480, 615, 495);
    Label5->setFont(songFont(26.25, true));
    Label5->hide();
    Picture3 = new PictureControl(Frame5, kColorMenuText);
    Picture3->twips.place(120, 3000, 495, 255);
    const int pointLefts[3] = {1920, 3840, 5760};
    for (int k = 0; k < 3; ++k) {
        Picture2[std::size_t(k)] = new PictureControl(Frame5, kColorButtonFace);
        Picture2[std::size_t(k)]->twips.place(pointLefts[k], 4080, 255, 255);
    }
    Picture8[0] = new PictureControl(Frame5, kColorButtonFace);
    Picture8[0]->twips.place(5760, 4200, 255, 255);

    // The 28 segments: left, top, width, height of each, by digit position.
    struct Box {
        int l, t, w, h;
    };
    // Each of the seven arrays gets one segment per digit position, 7 × 4 = 28 in all. Each
    // segment starts in the button-face colour, which is the colour of a segment that is off.
    const auto makeSegments = [this](std::array<PictureControl*, 4>& arr,
                                     const std::array<Box, 4>& boxes) {
        for (std::size_t i = 0; i < 4; ++i) {
            arr[i] = new PictureControl(Frame5, kColorButtonFace);
            arr[i]->twips.place(boxes[i].l, boxes[i].t, boxes[i].w, boxes[i].h);
        }
    };
    // clang-format off
    makeSegments(lcd_a, {{{480, 1680, 1215, 255}, {2400, 1680, 1215, 255}, {4560, 1680, 735, 255}, {6480, 1680, 735, 255}}});
    makeSegments(lcd_b, {{{1440, 1680, 255, 1335}, {3360, 1680, 255, 1335}, {5280, 1680, 255, 1335}, {7200, 1680, 255, 1335}}});
    makeSegments(lcd_c, {{{1440, 3000, 255, 1335}, {3360, 3000, 255, 1335}, {5280, 3000, 255, 1335}, {7200, 3000, 255, 1335}}});
    makeSegments(lcd_d, {{{480, 4080, 1215, 255}, {2400, 4080, 1215, 255}, {4560, 4080, 735, 255}, {6480, 4080, 735, 255}}});
    makeSegments(lcd_e, {{{480, 3000, 255, 1335}, {2400, 3000, 255, 1335}, {4320, 3000, 255, 1335}, {6240, 3000, 255, 1335}}});
    makeSegments(lcd_f, {{{480, 1680, 255, 1335}, {2400, 1680, 255, 1335}, {4320, 1680, 255, 1335}, {6240, 1680, 255, 1335}}});
    makeSegments(lcd_g, {{{480, 2880, 1215, 255}, {2400, 2880, 1215, 255}, {4560, 2880, 735, 255}, {6480, 2880, 735, 255}}});
    // clang-format on

    // Names as the design gives them, so a control can be found by name (tests, automation).
    // clang-format off
    const std::pair<QWidget*, const char*> names[] = {
        {Frame1, "Frame1"}, {Frame2, "Frame2"}, {Frame3, "Frame3"}, {Frame4, "Frame4"},
        {Frame5, "Frame5"}, {Frame6, "Frame6"}, {Command1, "Command1"}, {Command2, "Command2"},
        {Command3, "Command3"}, {Command4, "Command4"}, {Command5, "Command5"}, {Command6, "Command6"},
        {Command7, "Command7"}, {Command8, "Command8"}, {Command9, "Command9"}, {Command10, "Command10"},
        {Command11, "Command11"}, {Label1, "Label1"}, {Label2, "Label2"}, {Label3, "Label3"},
        {Label4, "Label4"}, {Label5, "Label5"}, {Label6, "Label6"}, {Label7, "Label7"},
        {Label8, "Label8"}, {UnitDisplay, "UnitDisplay"}, {Shape1, "Shape1"}, {Text1, "Text1"},
        {Text2, "Text2"}, {RichTextBox1, "RichTextBox1"}, {RichTextBox2, "RichTextBox2"},
        {Picture1, "Picture1"}, {Picture3, "Picture3"}, {MSChart1, "MSChart1"}};
    // clang-format on
    for (const auto& [widget, name] : names) widget->setObjectName(QString::fromLatin1(name));

    // Stays null if the Windows style is not available, and the frames then keep the default
    // style. frameStyle_ keeps the style alive because a widget does not own a style set on it.
    frameStyle_.reset(QStyleFactory::create(QStringLiteral("Windows")));
    if (frameStyle_) {
        for (FrameControl* frame : {Frame1, Frame2, Frame3, Frame4, Frame5, Frame6}) {
            frame->setStyle(frameStyle_.get());
        }
    }

    // Command7, Command8 and Command9 get no click handler.
    ConnectClick(Command1, &Form1::Command1_Click);
    ConnectClick(Command2, &Form1::Command2_Click);
    ConnectClick(Command3, &Form1::Command3_Click);
    ConnectClick(Command4, &Form1::Command4_Click);
    ConnectClick(Command5, &Form1::Command5_Click);
    ConnectClick(Command6, &Form1::Command6_Click);
    ConnectClick(Command10, &Form1::Command10_Click);
    ConnectClick(Command11, &Form1::Command11_Click);
}

void Form1::Form_Load() {
    state.probeIndex = 1;
    state.linkUp = false;
    state.frameReady = false;
    Label1->setText(QString());
    Label6->setText(QString());
    state.requestArg = 0;
    // Height 8775 replaces the 10095 given at creation; the other three values repeat the creation
    // values.
    Frame2->twips.setWidth(9615);
    Frame2->twips.setLeft(2640);
    Frame2->twips.setTop(120);
    Frame2->twips.setHeight(8775);
    // These are called directly, not through ConnectClick, so an exception from either one
    // propagates out of Form_Load and the constructor.
    Command2_Click();
    Command1_Click();
    state.statusByte = 34;
    state.displayValue = 0;
    ShowReading(state.displayValue);
    state.viewActive = false;
    Frame3->twips.setLeft(120);
    // Height 1215 replaces the 1935 given at creation.
    Frame3->twips.setHeight(1215);
    Frame3->twips.setTop(7680);
    Frame3->twips.setWidth(2415);
    Frame1->twips.setLeft(120);
    Frame1->twips.setHeight(7455);
    Frame1->twips.setTop(120);
    Frame1->twips.setWidth(2415);
    Label7->setText(QString());
    // Clears entries 0 through 49 inclusive, fifty in all, before the scan fills them.
    for (int i = 0; i <= 49; ++i) state.portList[i] = 0;
    // Scanning comes last, after every field above has been reset.
    ScanPorts();
}

// A RuntimeError records its number and any other std::exception records -1; an exception of
// another type still propagates to the caller.
void Form1::PassOver(const std::function<void()>& step) {
    try {
        step();
    } catch (const RuntimeError& e) {
        lastPassedOverError_ = e.number();
    } catch (const std::exception&) {
        lastPassedOverError_ = -1;
    }
}

// The handler is bound through a member pointer, so any Form1 method taking no arguments can be
// wired to a button this way.
void Form1::ConnectClick(ButtonControl* button, void (Form1::*handler)()) {
    connect(button, &QPushButton::clicked, this, [this, handler] {
        // A handler that fails ends there; nothing reaches Qt.
        try {
            (this->*handler)();
        } catch (...) {
        }
    });
}

void Form1::HoldWindowSize() {
    // frameExtra is what the border and title bar add. For example, an outer width of 831 px with
    // a 16 px frame gives a client width of 815. resize() is called only when the size differs, so
    // a tick that finds the size already right causes no resize.
    const QSize frameExtra = frameGeometry().size() - size();
    const int outerWidth = TwipPlacement::toPixelsX(this, kOuterWidth);
    const int outerHeight = TwipPlacement::toPixelsY(this, kOuterHeight);
    const QSize client(outerWidth - frameExtra.width(), outerHeight - frameExtra.height());
    if (size() != client) resize(client);
}
