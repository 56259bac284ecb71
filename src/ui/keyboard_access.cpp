#include "ui/keyboard_access.h"

#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_window.h"
#include "ui/trend_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>

namespace {

// Qt's focus frame follows its widget through moves, resizes and hiding; this one is drawn as a
// solid ring in the text colour, which stands out on any face the desktop style gives a button.
class FocusRing : public QFocusFrame {
  public:
    explicit FocusRing(QWidget* parent) : QFocusFrame(parent) {
        setObjectName(QStringLiteral("focusFrame"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The style masks the frame to a ring around the widget (2 px where it is not told
        // otherwise) and stacks it beneath the widget, so filling it draws only the ring.
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::WindowText));
    }
};

}  // namespace

KeyboardAccess::KeyboardAccess(MainWindow& window) : QObject(&window), window_(window) {
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        button->installEventFilter(this);
    }

    // A read-only page a keyboard user can move through, line by line.
    window.history->pageBox->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                                     Qt::TextSelectableByKeyboard);
    QWidget* const order[] = {window.realtimeButton,
                              window.curveButton,
                              window.historyButton,
                              window.deleteButton,
                              window.saveButton,
                              window.printButton,
                              window.aboutButton,
                              window.history->pageBox,
                              window.history->previousButton,
                              window.history->nextButton,
                              window.curve,
                              window.trend->plot,
                              window.trend->showAllButton,
                              window.trend->resetButton,
                              window.trend->linesBox,
                              window.trend->liveButton,
                              window.trend->cancelLoadingButton,
                              window.trend->exportPngButton,
                              window.trend->exportCsvButton};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }

    // Alt+letter presses a button. The English captions carry their letter as a mnemonic; the
    // Chinese captions are the meter program's own and stay as they are, so there the same
    // letters are shortcuts, enabled only while a caption has no mnemonic of its own (two claims
    // on one key would cancel each other).
    const std::pair<QAbstractButton*, Qt::Key> letters[] = {
        {window.realtimeButton, Qt::Key_L},
        {window.curveButton, Qt::Key_C},
        {window.historyButton, Qt::Key_T},
        {window.deleteButton, Qt::Key_D},
        {window.saveButton, Qt::Key_S},
        {window.printButton, Qt::Key_P},
        {window.history->previousButton, Qt::Key_E},
        {window.history->nextButton, Qt::Key_N}};
    for (const auto& letter : letters) {
        // A named pointer, not a structured binding: C++17 lambdas cannot capture those.
        QAbstractButton* const button = letter.first;
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | letter.second), &window);
        shortcut->setContext(Qt::WindowShortcut);
        // The pressed button takes the focus, so the focus frame moves to it rather than
        // staying on the button that had it.
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (!button->isEnabled() || !button->isVisible()) return;
            button->setFocus(Qt::ShortcutFocusReason);
            button->click();
        });
        shortcuts_.push_back({shortcut, button});
    }
    updateShortcuts();
    window.installEventFilter(this);

    frame_ = new FocusRing(&window);
    frame_->hide();  // until a control has the focus: a frame around nothing is a black box
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
    follow(QApplication::focusWidget());
}

void KeyboardAccess::follow(QWidget* focused) {
    if (!frame_) return;
    frame_->setWidget(focused && window_.isAncestorOf(focused) ? focused : nullptr);
}

void KeyboardAccess::updateShortcuts() {
    for (const auto& [shortcut, button] : shortcuts_) {
        shortcut->setEnabled(!button->text().contains(QLatin1Char('&')));
    }
}

bool KeyboardAccess::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::LanguageChange) {
        // The captions change in the same round of events: look once they have.
        QMetaObject::invokeMethod(
            this, [this] { updateShortcuts(); }, Qt::QueuedConnection);
        return false;
    }
    if (event->type() == QEvent::Shortcut) {
        // A caption's mnemonic presses its button without moving the focus; take the focus
        // there, so the focus frame does not stay on the button that had it.
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && button->isEnabled() && button->isVisible() && !button->hasFocus()) {
            button->setFocus(Qt::ShortcutFocusReason);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button) return false;
    // A held Enter presses once, as a held Space does.
    if (!key->isAutoRepeat()) button->click();
    return true;
}
