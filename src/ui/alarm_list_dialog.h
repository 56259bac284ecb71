#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;
class WindowAlarms;

// 报警列表: every alarm since start-up, newest last (time, meter, limit, peak, duration; one that
// still runs says so), those not yet acknowledged marked in red. 确认 acknowledges the selected
// rows, 全部确认 all of them; 导出 CSV... writes the events with the columns of the events file.
// A window of its own that follows the alarms as they come; closing it only hides it.
class AlarmListDialog : public QDialog {
    Q_OBJECT
  public:
    AlarmListDialog(WindowAlarms& alarms, QWidget* parent);

    QTableWidget* table = nullptr;
    QLabel* summaryLabel = nullptr;  // "2 次报警，1 次未确认"
    QPushButton* acknowledgeButton = nullptr;
    QPushButton* acknowledgeAllButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* closeButton = nullptr;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void refresh();
    void retranslate();
    void acknowledgeSelected();

    WindowAlarms& alarms_;
};
