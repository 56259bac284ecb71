#pragma once

#include <QFocusFrame>
#include <QObject>
#include <QPointer>
#include <utility>
#include <vector>

class QAbstractButton;
class QShortcut;

class MainWindow;

// The window from the keyboard: Enter presses the focused button as Space does, a 2 px frame in
// the text colour shows which control has the focus, and Tab walks the view buttons, the output
// buttons, the history page with its paging buttons, then the curve or the trend's plot and its
// buttons (Ctrl+T shows the trend with its plot focused). Alt+letter presses a button:
// through its caption's mnemonic in English, through a shortcut of its own in Chinese, whose
// captions stay exactly as the meter program has them.
class KeyboardAccess : public QObject {
  public:
    explicit KeyboardAccess(MainWindow& window);

    // The frame around the focused control (hidden when nothing in the window has the focus).
    [[nodiscard]] QFocusFrame* focusFrame() const { return frame_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow(QWidget* focused);
    void updateShortcuts();

    MainWindow& window_;
    QPointer<QFocusFrame> frame_;
    std::vector<std::pair<QShortcut*, QAbstractButton*>> shortcuts_;
};
