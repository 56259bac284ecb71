#pragma once

#include "protocol/reading.h"
#include "link/meter_link.h"
#include "link/port_map.h"
#include "ui/controls.h"

#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class CurveChart;
class HistoryDialogs;
class HistoryPanel;
class MainMenuBar;
class QAction;
class QMenu;
class LanguageSwitcher;
class ReadoutPanel;
class RecordingController;
class StatusPanel;
class TrendView;

// Where a window's frame of the given size goes so that it lies on the available area, title bar
// included: where it is when it fits, else moved in; a frame larger than the area keeps its top
// left corner (the title bar) on it.
[[nodiscard]] QPoint placeFrameWithin(const QRect& frame, const QRect& available);

// What a window is built with: the port numbering, the dialogs of save and print (tests and the
// remote control answer them), whether the tick starts by itself (tests drive it by hand), and
// the program's language switcher (its menu goes under 帮助; none in tests that need no menu).
struct MainWindowOptions {
    PortMap ports = PortMap::empty();
    std::shared_ptr<HistoryDialogs> dialogs;
    bool startTimer = true;
    LanguageSwitcher* languages = nullptr;
};

// The program's one window, "电流表": a column of view buttons on the left with the status
// panel under it, and the content frame that shows one view at a time (the live readout, the
// curve or the stored records). It owns the meter link and drives it from its 10 ms tick; the
// link's signals feed the widgets.
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    explicit MainWindow(MainWindowOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Window size the tick holds, in twips (outer size).
    static constexpr int kOuterWidth = 12435;
    static constexpr int kOuterHeight = 9540;

    [[nodiscard]] MeterLink& link() { return link_; }
    [[nodiscard]] const MeterLink& link() const { return link_; }
    // The switcher whose createLanguageMenu() the 帮助 menu takes in; may be null.
    [[nodiscard]] LanguageSwitcher* languages() const { return languages_; }
    QTimer tickTimer;
    // Status byte of the last live reading (the readout shows 0 under it when its view opens).
    [[nodiscard]] int lastStatusByte() const { return lastStatusByte_; }

    // One 10 ms tick: the link's turn, then the window held at its size. A step that fails ends
    // the tick; the next one runs as usual.
    void tick();

    // The views and the buttons' actions.
    void showRealtimeView();
    void showCurveView();
    void showHistoryView();
    void showTrendView();
    void deleteRecords();
    void saveListing();
    void printListing();

    // --- the window's parts ---
    FrameControl* optionsFrame = nullptr;  // the button column "选项"
    FrameControl* contentFrame = nullptr;  // where the views show
    StatusPanel* status = nullptr;
    ButtonControl* realtimeButton = nullptr;
    ButtonControl* curveButton = nullptr;
    ButtonControl* historyButton = nullptr;
    ButtonControl* deleteButton = nullptr;
    ButtonControl* saveButton = nullptr;
    ButtonControl* printButton = nullptr;
    ButtonControl* aboutButton = nullptr;  // disabled; lies beneath the print button
    ReadoutPanel* readout = nullptr;
    CurveChart* curve = nullptr;
    HistoryPanel* history = nullptr;
    TrendView* trend = nullptr;

    // The menu bar above the client area, and its help menu (more help entries go there).
    MainMenuBar* menus = nullptr;
    QMenu* helpMenu = nullptr;
    // Everything under the menu bar: the frames keep their places in twips from its corner.
    QWidget* clientArea = nullptr;
    RecordingController* recording = nullptr;
    // Pixels the menu bar adds to the window's height.
    [[nodiscard]] int menuBarHeight() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void createControls();
    // Every caption of the window itself in the current language; the panels do their own.
    void retranslate();
    void startUp();
    void hideAllPanels();
    void setListingButtonsEnabled(bool on);
    void holdWindowSize();
    // Connects a button to an action that must never let an error escape into Qt.
    void connectClick(ButtonControl* button, void (MainWindow::*action)());
    void createMenuBar();
    // Runs an action from the menu bar as the buttons do: no error escapes into Qt.
    void connectMenu(QAction* menuAction, const std::function<void()>& action);
    void showAbout();

    void onLinkLost();
    void onReadCutOff();
    void onLiveReading(const Reading& reading);
    void onStoredRecord(int slot, int count, int statusByte);
    void onEndOfRecords();

    MeterLink link_;
    std::shared_ptr<HistoryDialogs> dialogs_;
    LanguageSwitcher* languages_ = nullptr;
    int lastStatusByte_ = 0x22;
    // Ticks since the window was shown, until it has been placed on the screen once its frame
    // (title bar and borders) is known.
    int ticksUntilPlaced_ = kTicksToWaitForFrame;
    static constexpr int kTicksToWaitForFrame = 50;
    // Frames are drawn as etched outlines on the window's face, never as filled panels, so the
    // unlit segments of the readout (button face) disappear into them whatever the desktop style.
    std::unique_ptr<QStyle> frameStyle_;
};
