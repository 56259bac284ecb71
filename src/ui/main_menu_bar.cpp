#include "ui/main_menu_bar.h"

#include <QEvent>

namespace {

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
    EnabledFollower(QAction* action, QWidget* widget) : QObject(action), action_(action) {
        action->setEnabled(widget->isEnabled());
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            action_->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        return false;
    }

  private:
    QAction* action_;
};

}  // namespace

MainMenuBar::MainMenuBar(QWidget* parent) : QMenuBar(parent) {
    setObjectName(QStringLiteral("menuBar"));
    // The window draws its own native-looking frame; the bar stays inside it on every system.
    setNativeMenuBar(false);

    fileMenu = addMenu(tr("文件(&F)"));
    saveAction = menuEntry(fileMenu, tr("数据保存"), "saveAction", QKeySequence::Save);
    printAction = menuEntry(fileMenu, tr("数据打印"), "printAction", QKeySequence::Print);
    fileMenu->addSeparator();
    quitAction = menuEntry(fileMenu, tr("退出"), "quitAction", QKeySequence(tr("Ctrl+Q")));

    recordMenu = addMenu(tr("记录(&R)"));
    startRecordingAction = menuEntry(recordMenu, tr("开始记录..."), "startRecordingAction",
                                     QKeySequence(tr("Ctrl+R")));
    stopRecordingAction = menuEntry(recordMenu, tr("停止记录"), "stopRecordingAction",
                                    QKeySequence(tr("Ctrl+Shift+R")));
    stopRecordingAction->setEnabled(false);
    recordMenu->addSeparator();
    openRecordingAction =
        menuEntry(recordMenu, tr("打开记录..."), "openRecordingAction", QKeySequence::Open);

    viewMenu = addMenu(tr("视图(&V)"));
    realtimeAction = menuEntry(viewMenu, tr("实时电流"), "realtimeAction");
    curveAction = menuEntry(viewMenu, tr("曲线监测"), "curveAction");
    historyAction = menuEntry(viewMenu, tr("历史数据"), "historyAction");
    trendAction = menuEntry(viewMenu, tr("趋势"), "trendAction");

    helpMenu = addMenu(tr("帮助(&H)"));
    aboutAction = menuEntry(helpMenu, tr("关于"), "aboutAction");
}

void followEnabled(QAction* action, QWidget* widget) {
    new EnabledFollower(action, widget);
}
