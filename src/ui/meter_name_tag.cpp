#include "ui/meter_name_tag.h"

#include <QApplication>
#include <QEvent>

namespace {

// Large enough to read from across a bench: half as large again as the window's text.
constexpr double kNameScale = 1.5;
constexpr int kEdge = 4;  // pixels from the view's top and right edges

}  // namespace

MeterNameTag::MeterNameTag(QWidget* view) : QLabel(view) {
    setObjectName(QStringLiteral("meterNameTag"));
    QFont large = QApplication::font();
    large.setPointSizeF(large.pointSizeF() * kNameScale);
    large.setBold(true);
    setFont(large);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentsMargins(6, 0, 6, 0);
    view->installEventFilter(this);
    hide();
}

void MeterNameTag::showName(const QString& name, const QColor& colour) {
    if (name.isEmpty()) {
        hide();
        return;
    }
    setText(name);
    // A white plate, so the name reads as well on an alarm's red band as on the view's face.
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: white; border: 1px solid %1; "
                                 "border-radius: 3px; }")
                      .arg(colour.name()));
    setAccessibleName(name);
    adjustSize();
    place();
    show();
    raise();
}

bool MeterNameTag::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
}

void MeterNameTag::place() {
    const QWidget* view = parentWidget();
    if (!view) return;
    move(std::max(0, view->width() - width() - kEdge), kEdge);
}
