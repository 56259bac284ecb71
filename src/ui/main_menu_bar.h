#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>

// The window's menu bar: 文件 (publishing to MQTT there too), 记录, 视图, 报警 and 帮助. It only
// holds the menus and their actions; the window connects them to the same handlers its buttons
// use. helpMenu is where further help entries (the language choice) go.
class MainMenuBar : public QMenuBar {
    Q_OBJECT
  public:
    explicit MainMenuBar(QWidget* parent);

    QMenu* fileMenu = nullptr;
    QMenu* recordMenu = nullptr;
    QMenu* viewMenu = nullptr;
    // 视图 → 仪表: the meter the views show, by name and port (the window fills it).
    QMenu* meterMenu = nullptr;
    // 重命名...: names the meter in use; owned by the bar, the window puts it in meterMenu.
    QAction* renameMeterAction = nullptr;
    QMenu* alarmMenu = nullptr;
    QMenu* analysisMenu = nullptr;  // 分析: run it, export its report
    QMenu* helpMenu = nullptr;

    QAction* saveAction = nullptr;
    QAction* printAction = nullptr;
    QAction* publishAction = nullptr;  // 发布到 MQTT...
    // What publishing is doing, in words; never triggered (its text is the window's to set).
    QAction* publishStateAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* startRecordingAction = nullptr;
    QAction* stopRecordingAction = nullptr;
    QAction* openRecordingAction = nullptr;
    QAction* realtimeAction = nullptr;
    QAction* curveAction = nullptr;
    QAction* historyAction = nullptr;
    QAction* trendAction = nullptr;
    QAction* overviewAction = nullptr;       // 总览: every meter side by side
    QAction* analysisAction = nullptr;       // 分析: the analysis view
    QAction* severalMetersAction = nullptr;  // 多表: read every meter that answers (checkable)
    QAction* alarmSettingsAction = nullptr;  // 设置...
    QAction* alarmListAction = nullptr;      // 报警列表...
    QAction* analyseAction = nullptr;        // 开始分析
    QAction* exportReportAction = nullptr;   // 导出报告...: the analysis as a PDF
    QAction* aboutAction = nullptr;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    // The menu titles and entries in the current language.
    void retranslate();
};

// Keeps an action enabled exactly while a widget is, so a menu entry and its button agree.
void followEnabled(QAction* action, QWidget* widget);
