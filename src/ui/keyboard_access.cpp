#include "ui/keyboard_access.h"

#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>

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
                              window.curve};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }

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

bool KeyboardAccess::eventFilter(QObject* watched, QEvent* event) {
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
