/*
 * Builds the window's menu bar. Every menu and action is made once, with an empty text and an
 * object name, and retranslate() then gives each title and entry its words in the current
 * language, again on each LanguageChange. Some actions start disabled: stopping a recording, the
 * publishing state line and exporting a report. The window turns them on later. followEnabled ties
 * an action to a widget's enabled state through a small event filter that the action owns. The
 * rename action belongs to the bar but sits in no menu of its own.
 */
#include "ui/main_menu_bar.h"

#include <QEvent>

namespace {

// Adds an entry to the menu and sets its object name from the Latin-1 name. The default empty key
// sequence leaves the action without a shortcut.
QAction* menuEntry(QMenu* menu, const QString& text, const char* name,
                   const QKeySequence& shortcut = {}) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

// Copies the widget's enabled state to the action whenever it changes.
class EnabledFollower : public QObject {
  public:
    // Owned by the action, so it lives exactly as long as the action. It copies the widget's state
    // at once because only later changes send EnabledChange.
    EnabledFollower(QAction* action, QWidget* widget) : QObject(action), action_(action) {
        action->setEnabled(widget->isEnabled());
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false below lets the widget still receive every event, this one included.
        if (event->type() == QEvent::EnabledChange)
            action_->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        return false;
    }

  private:
    // Not owned here: it is this object's parent.
    QAction* action_;
};

}  // namespace

MainMenuBar::MainMenuBar(QWidget* parent) : QMenuBar(parent) {
    setObjectName(QStringLiteral("menuBar"));
    // The window draws its own native-looking frame; the bar stays inside it on every system.
    setNativeMenuBar(false);

    // Titles stay empty until retranslate() runs at the end of the constructor.
    fileMenu = addMenu(QString());
    saveAction = menuEntry(fileMenu, QString(), "saveAction", QKeySequence::Save);
    printAction = menuEntry(fileMenu, QString(), "printAction", QKeySequence::Print);
    fileMenu->addSeparator();
    publishAction = menuEntry(fileMenu, QString(), "publishAction");
    publishStateAction = menuEntry(fileMenu, QString(), "publishStateAction");
    // Disabled because it only shows words and is never meant to be triggered.
    publishStateAction->setEnabled(false);
    fileMenu->addSeparator();
    quitAction = menuEntry(fileMenu, QString(), "quitAction", QKeySequence(Qt::CTRL | Qt::Key_Q));

    recordMenu = addMenu(QString());
    startRecordingAction = menuEntry(recordMenu, QString(), "startRecordingAction",
                                     QKeySequence(Qt::CTRL | Qt::Key_R));
    stopRecordingAction = menuEntry(recordMenu, QString(), "stopRecordingAction",
                                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    // Disabled until the window's recordingChanged handler reports that a recording is running.
    stopRecordingAction->setEnabled(false);
    recordMenu->addSeparator();
    openRecordingAction =
        menuEntry(recordMenu, QString(), "openRecordingAction", QKeySequence::Open);

    viewMenu = addMenu(QString());
    realtimeAction = menuEntry(viewMenu, QString(), "realtimeAction");
    curveAction = menuEntry(viewMenu, QString(), "curveAction");
    historyAction = menuEntry(viewMenu, QString(), "historyAction");
    // The trend has no button on the meter's face; its key is here.
    trendAction = menuEntry(viewMenu, QString(), "trendAction", QKeySequence(Qt::CTRL | Qt::Key_T));
    overviewAction = menuEntry(viewMenu, QString(), "overviewAction");
    analysisAction =
        menuEntry(viewMenu, QString(), "analysisAction", QKeySequence(Qt::CTRL | Qt::Key_E));
    viewMenu->addSeparator();
    // The submenu sits in 视图, ahead of the several-meters entry. The window fills it.
    meterMenu = viewMenu->addMenu(QString());
    meterMenu->setObjectName(QStringLiteral("meterMenu"));
    severalMetersAction = menuEntry(viewMenu, QString(), "severalMetersAction");
    severalMetersAction->setCheckable(true);
    // It is parented to the bar rather than to meterMenu. When the window calls clear() on that
    // menu to refill it, this action is therefore not deleted.
    renameMeterAction = new QAction(this);
    renameMeterAction->setObjectName(QStringLiteral("renameMeterAction"));

    alarmMenu = addMenu(QString());
    alarmSettingsAction = menuEntry(alarmMenu, QString(), "alarmSettingsAction");
    alarmListAction = menuEntry(alarmMenu, QString(), "alarmListAction");

    analysisMenu = addMenu(QString());
    analyseAction = menuEntry(analysisMenu, QString(), "analyseAction", QKeySequence(Qt::Key_F5));
    exportReportAction = menuEntry(analysisMenu, QString(), "exportReportAction",
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    exportReportAction->setEnabled(false);  // until an analysis has run

    helpMenu = addMenu(QString());
    aboutAction = menuEntry(helpMenu, QString(), "aboutAction");
    // Must come after every member above exists, since it writes to each one.
    retranslate();
}

void MainMenuBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    // The base class still sees the event after the texts are set.
    QMenuBar::changeEvent(event);
}

void MainMenuBar::retranslate() {
    fileMenu->setTitle(tr("文件(&F)"));
    saveAction->setText(tr("数据保存"));
    printAction->setText(tr("数据打印"));
    // publishStateAction gets no text here. The window sets it in showPublishingState.
    publishAction->setText(tr("发布到 MQTT..."));
    quitAction->setText(tr("退出"));
    recordMenu->setTitle(tr("记录(&R)"));
    startRecordingAction->setText(tr("开始记录..."));
    stopRecordingAction->setText(tr("停止记录"));
    openRecordingAction->setText(tr("打开记录..."));
    viewMenu->setTitle(tr("视图(&V)"));
    realtimeAction->setText(tr("实时电流"));
    curveAction->setText(tr("曲线监测"));
    historyAction->setText(tr("历史数据"));
    trendAction->setText(tr("趋势"));
    overviewAction->setText(tr("总览"));
    analysisAction->setText(tr("分析"));
    meterMenu->setTitle(tr("仪表"));
    severalMetersAction->setText(tr("多表"));
    renameMeterAction->setText(tr("重命名..."));
    alarmMenu->setTitle(tr("报警(&A)"));
    alarmSettingsAction->setText(tr("设置..."));
    alarmListAction->setText(tr("报警列表..."));
    analysisMenu->setTitle(tr("分析(&Y)"));
    analyseAction->setText(tr("开始分析"));
    exportReportAction->setText(tr("导出报告..."));
    helpMenu->setTitle(tr("帮助(&H)"));
    aboutAction->setText(tr("关于"));
}

// Nothing keeps the returned pointer: the action owns the follower and deletes it along with
// itself.
void followEnabled(QAction* action, QWidget* widget) {
    new EnabledFollower(action, widget);
}
