#pragma once

#include "link/port_map.h"
#include "protocol/reading.h"
#include "session/meter_fleet.h"
#include "session/meter_session.h"
#include "ui/controls.h"
#include "ui/window_settings.h"

#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class AlarmSound;
class AnalysisView;
class CurveChart;
class WindowDialogs;
class HistoryPanel;
class MainMenuBar;
class OverviewPanel;
class MeterViewSink;
class WindowDemand;
class QAction;
class QMenu;
class LanguageSwitcher;
class ReadoutPanel;
class RecordingController;
class StatusPanel;
class WindowAlarms;
class WindowPublishing;
class TrendView;
class ReadoutSink;
class CurveSink;
class MeterNameTag;

// Where a window's frame of the given size goes so that it lies on the available area, title bar
// included: where it is when it fits, else moved in; a frame larger than the area keeps its top
// left corner (the title bar) on it.
[[nodiscard]] QPoint placeFrameWithin(const QRect& frame, const QRect& available);

// What a window is built with: the port numbering, the dialogs of save and print (tests and the
// remote control answer them), whether the tick starts by itself (tests drive it by hand), the
// program's language switcher (its menu goes under 帮助; none in tests that need no menu), and
// whether it publishes to MQTT as kept from the last run.
struct MainWindowOptions {
    PortMap ports = PortMap::empty();
    std::shared_ptr<WindowDialogs> dialogs;
    bool startTimer = true;
    LanguageSwitcher* languages = nullptr;
    // Publishing as the kept settings say from the start (tests leave it off: a developer's own
    // broker must not get their readings).
    bool publishFromKeptSettings = true;
    // The alarm limits kept from the last run in force from the start (tests leave them off).
    bool alarmsFromKeptSettings = true;
    // How a starting alarm is heard; none: the system bell.
    std::shared_ptr<AlarmSound> alarmSound;
    // Every meter that answers (true) or the first one found (false); nullopt: as kept from the
    // last run (视图 → 多表).
    std::optional<bool> severalMeters;
    // Makes the meters' sessions; null: the serial ports of the map (tests give a fake line).
    SessionFactory makeSession;
    // The window's geometry and view, the folders of its file questions and the recent
    // recordings kept from the last run and for the next (tests leave them off: a developer's
    // own window must not take a test's size).
    bool windowFromKeptSettings = true;
};

// The program's one window, "电流表": a column of view buttons on the left with the status
// panel under it, and the content frame that shows one view at a time (the live readout, the
// curve or the stored records). It holds the meters as one MeterFleet (a fleet of one reads the
// first meter that answers; with 多表 every meter that answers); the views, the recording, the
// alarms and the publishing are given that fleet and the meter the views show, and talk to its
// sessions only.
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    explicit MainWindow(MainWindowOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's designed size, in twips (outer size): it opens at it and is never smaller.
    static constexpr int kOuterWidth = 12435;
    static constexpr int kOuterHeight = 9540;

    // The session of the meter the views show.
    [[nodiscard]] MeterSession& session() { return fleet_->session(viewed_); }
    [[nodiscard]] const MeterSession& session() const { return fleet_->session(viewed_); }

    // --- the meters ---
    // On: every mapped port is read by a session of its own and each meter that answers is
    // linked; off: the first meter the probe finds, as always. Refused (and said) while a
    // recording runs. keep: the choice is kept for the next start.
    bool setSeveralMeters(bool on, bool keep = true);
    [[nodiscard]] bool readsSeveralMeters() const { return fleet_->namesMeters(); }
    // The meters read: one, or with several meters on every mapped port's.
    [[nodiscard]] MeterFleet* fleet() { return fleet_.get(); }
    // The fleet index of the meter the views show (0 for a fleet of one).
    [[nodiscard]] int viewedMeter() const { return viewed_; }
    // The live, curve and stored-records views show this meter of the fleet from now.
    void viewMeter(int index);
    // Every device of every meter's ports found unusable so far (portUnusable says new ones).
    [[nodiscard]] std::vector<PortProblem> portProblems() const;
    // The switcher whose createLanguageMenu() the 帮助 menu takes in; may be null.
    [[nodiscard]] LanguageSwitcher* languages() const { return languages_; }
    // Status byte of the last live reading (the readout shows 0 under it when its view opens).
    [[nodiscard]] int lastStatusByte() const;

    // One 10 ms tick of the session (tests call it by hand; the session's timer otherwise).
    void tick();

    // The views and the buttons' actions.
    void showRealtimeView();
    void showCurveView();
    void showHistoryView();
    void showTrendView();
    // Every meter's place side by side (several meters only).
    void showOverviewView();
    // The analysis of the recording under review, or of the live readings.
    void showAnalysisView();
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
    OverviewPanel* overview = nullptr;
    AnalysisView* analysis = nullptr;

    // The menu bar above the client area, and its help menu (more help entries go there).
    MainMenuBar* menus = nullptr;
    QMenu* helpMenu = nullptr;
    // Everything under the menu bar: the frames keep their places in twips from its corner.
    QWidget* clientArea = nullptr;
    RecordingController* recording = nullptr;
    // Publishing the readings to an MQTT broker, from the kept settings (文件 → 发布到 MQTT...).
    WindowPublishing* publishing = nullptr;
    // Each meter's rolling 15-minute demand, in the status frame and the overview.
    WindowDemand* demand = nullptr;
    // Asks for the publishing settings, keeps them and publishes as they say.
    void editPublishing();
    // The alarms: their settings, the list, what the frames and the bell do (报警 menu).
    WindowAlarms* alarms = nullptr;
    // Asks for the alarm settings, keeps them and puts them in force.
    void editAlarms();
    // Pixels the menu bar adds to the window's height.
    [[nodiscard]] int menuBarHeight() const;
    // 文件 → 最近的记录: the recordings made or opened lately, each opened for review.
    QMenu* recentMenu = nullptr;

  Q_SIGNALS:
    // A device of a meter's ports cannot be used (said once per device and reason).
    void portUnusable(int port, const QString& device, const QString& reason);
    // The readout has shown a live reading.
    void readingShown();

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void createControls();
    // Every caption of the window itself in the current language; the panels do their own.
    void retranslate();
    // The views' first run, then the meters' start.
    void startUp();
    // A fleet of the mode in place of the one read so far, given to everything built over it.
    void useFleet(FleetMode mode);
    // The fleet's links started, its problems said once the window is up.
    void startFleet();
    void hideAllPanels();
    void setListingButtonsEnabled(bool on);
    void keepWindowSize();
    void holdWindowSize();
    // Every frame and view placed for the window's size: at the designed size each is where its
    // twips say; larger, the view area takes the extra room and what lies right of or under it
    // moves along.
    void layOutForSize();
    // Brought onto the screen once, title bar first, when the frame is known (or has had time
    // to be).
    void placeOnScreen();
    // The geometry and the view kept for the next run.
    void keepLayout();
    void showKeptView(KeptView view);
    void fillRecentMenu();
    // The size is looked at again once the events of this turn have been handled.
    void sizeMayHaveChanged();
    void connectClick(ButtonControl* button, void (MainWindow::*action)());
    void createMenuBar();
    void showAbout();
    void showPublishingState();
    // The meter in use (or none) on the status frame's tip and in 视图 → 仪表.
    void showMeterInUse(const QString& device);
    // Asks for a name for the meter in use and keeps it against its port's identity.
    void renameMeter();

    // The viewed session's signals and sinks to the views, and back.
    void attachViews(MeterSession& session);
    void detachViews(MeterSession& session);
    // Each meter's trend line, overview place and lamp; undone with the fleet.
    void attachFleetViews();
    void detachFleetViews();
    void onFleetMeterLinked(int index);
    // The names kept for the fleet's meters, given to it.
    void giveKeptNames();
    // 视图 → 仪表: every linked meter, the viewed one checked.
    void fillMeterMenu();
    [[nodiscard]] QString viewedMeterName() const;

    void onLinkLost();
    void onReadCutOff();
    void onStoredRecord(int slot, int count, int statusByte);
    void onEndOfRecords();

    PortMap ports_;
    bool startTimer_ = true;
    SessionFactory makeSession_;
    std::unique_ptr<MeterFleet> fleet_;
    int viewed_ = 0;
    bool meterChosen_ = false;  // the user chose the viewed meter: a new one does not take over
    std::vector<QMetaObject::Connection> viewedConnections_;
    std::vector<std::unique_ptr<MeterViewSink>> meterSinks_;  // by the fleet's index
    std::shared_ptr<WindowDialogs> dialogs_;
    QString meterDevice_;  // the device of the meter in use; empty while none is linked
    // The viewed meter's name on the readout, the curve and the records, with several meters.
    std::vector<MeterNameTag*> nameTags_;
    void showViewedMeterName();
    LanguageSwitcher* languages_ = nullptr;
    std::unique_ptr<ReadoutSink> readoutSink_;
    std::unique_ptr<CurveSink> curveSink_;
    // Whether the window was brought onto the screen since it was first shown; until then the
    // first move or resize that knows the frame (title bar and borders) places it, or the
    // fallback once the frame has had time to come.
    bool placed_ = false;
    QTimer placingFallback_;
    static constexpr int kFrameWaitMs = 500;
    // The designed client size (the window's least), and whether an event may have changed it
    // since; the size keeper looks at it once after such events.
    QSize heldSize_;
    bool heldSizeStale_ = true;
    QTimer sizeKeeper_;
    bool keepsWindow_ = true;
    // The geometry kept from the last run was given back: the window is not put at its designed
    // size when its frame shows.
    bool geometryRestored_ = false;
    // Frames are drawn as etched outlines on the window's face, never as filled panels, so the
    // unlit segments of the readout (button face) disappear into them whatever the desktop style.
    std::unique_ptr<QStyle> frameStyle_;
};
