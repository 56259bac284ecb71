#pragma once

#include "app/controls.h"
#include "app/form_state.h"
#include "link/port_map.h"
#include "link/serial_comm.h"

#include <QElapsedTimer>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class CurveChart;
class HistoryDialogs;

// What a window is built with: the port numbering, the dialogs of save and print (tests answer
// them), and whether the tick starts by itself (tests drive it by hand).
struct Form1Options {
    PortMap ports = PortMap::empty();
    std::shared_ptr<HistoryDialogs> dialogs;
    bool startTimer = true;
};

// The program's one window. It owns the shared state, every control and the serial component;
// its procedures are defined in the folder of their subsystem (link/, display/, history/), the
// shell's own (start-up, tick, views) in app/.
class Form1 : public QWidget {
    Q_OBJECT
  public:
    explicit Form1(Form1Options options, QWidget* parent = nullptr);
    ~Form1() override;

    FormState state;
    QTimer MainTimer1;
    SerialComm MSComm1;

    // Window size the tick holds, in twips (outer size).
    static constexpr int kOuterWidth = 12435;
    static constexpr int kOuterHeight = 9540;

    // --- controls (names as the window's design gives them) ---
    FrameControl* Frame1 = nullptr;
    FrameControl* Frame2 = nullptr;
    FrameControl* Frame3 = nullptr;
    FrameControl* Frame4 = nullptr;
    FrameControl* Frame5 = nullptr;
    FrameControl* Frame6 = nullptr;
    ButtonControl* Command1 = nullptr;
    ButtonControl* Command2 = nullptr;
    ButtonControl* Command3 = nullptr;
    ButtonControl* Command4 = nullptr;
    ButtonControl* Command5 = nullptr;
    ButtonControl* Command6 = nullptr;
    ButtonControl* Command7 = nullptr;
    ButtonControl* Command8 = nullptr;
    ButtonControl* Command9 = nullptr;
    ButtonControl* Command10 = nullptr;
    ButtonControl* Command11 = nullptr;
    LabelControl* Label1 = nullptr;
    LabelControl* Label2 = nullptr;
    LabelControl* Label3 = nullptr;
    LabelControl* Label4 = nullptr;
    LabelControl* Label5 = nullptr;
    LabelControl* Label6 = nullptr;
    LabelControl* Label7 = nullptr;
    LabelControl* Label8 = nullptr;
    LabelControl* UnitDisplay = nullptr;
    OvalShape* Shape1 = nullptr;
    TextControl* Text1 = nullptr;
    TextControl* Text2 = nullptr;
    TextControl* RichTextBox1 = nullptr;
    TextControl* RichTextBox2 = nullptr;
    PictureControl* Picture1 = nullptr;
    PictureControl* Picture3 = nullptr;
    std::array<PictureControl*, 3> Picture2{};
    std::array<PictureControl*, 1> Picture8{};
    std::array<PictureControl*, 4> lcd_a{}, lcd_b{}, lcd_c{}, lcd_d{}, lcd_e{}, lcd_f{}, lcd_g{};
    CurveChart* MSChart1 = nullptr;

    // --- application shell ---
    void Form_Load();
    void MainTimer1_Timer();
    void PollTick();
    void BlinkLinkLamp();
    void HideAllPanels();
    void Command1_Click();
    void Command3_Click();

    // --- meter link ---
    void ScanPorts();
    void ProbeNextPort();
    void MSComm1_OnComm();
    void ProcessFrame();
    void SendHandshake();
    void SendLiveRequest();
    void SendReadRequest();

    // --- measurement display ---
    void HandleFrame();  // the frame handling half of ProcessFrame
    void ShowReading(double value);
    void DrawDigit(int position, int code);
    void Command2_Click();
    void UpdateCurve(double reading);

    // --- stored readings ---
    void ShowHistoryPage(Int16& start);
    void Command10_Click();
    void Command11_Click();
    void Command4_Click();
    void FillHistoryListing();
    void Command5_Click();
    void Command6_Click();

    // Number of the last failure a passed-over step raised (0 when none).
    [[nodiscard]] int lastPassedOverError() const { return lastPassedOverError_; }

    // Hook for the latency trace: called when a live reading reached the readout.
    std::function<void()> onReadingShown;

  private:
    void CreateControls();
    // Runs one step whose failure is passed over; remembers the failure's number.
    void PassOver(const std::function<void()>& step);
    // Connects a button to a handler that must never let an error escape into Qt.
    void ConnectClick(ButtonControl* button, void (Form1::*handler)());
    void HoldWindowSize();

    // Frames are drawn as etched outlines on the window's face, never as filled panels, so the
    // unlit segments of the readout (button face) disappear into them whatever the desktop style.
    std::unique_ptr<QStyle> frameStyle_;
    std::shared_ptr<HistoryDialogs> dialogs_;
    int lastPassedOverError_ = 0;
};
