#include "ui/accessibility.h"

#include "ui/readout_widget.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QRegularExpression>

namespace {

// The readout as one static text: name and value are what it shows, the description is the
// frame's caption. Its segments, points and labels are not offered as children: they only repeat
// the sentence in pieces.
class ReadoutAccessible : public QAccessibleWidget {
  public:
    explicit ReadoutAccessible(ReadoutPanel* panel)
        : QAccessibleWidget(panel, QAccessible::StaticText) {}

    [[nodiscard]] QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
            case QAccessible::Value:
                return widget()->accessibleName();
            case QAccessible::Description:
                return static_cast<const ReadoutPanel*>(widget())->title();
            default:
                return QAccessibleWidget::text(t);
        }
    }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* windowAccessibleFactory(const QString&, QObject* object) {
    if (auto* readout = qobject_cast<ReadoutPanel*>(object)) return new ReadoutAccessible(readout);
    return nullptr;
}

}  // namespace

QString withoutMnemonic(const QString& caption) {
    // The Chinese form names the key in brackets after the caption: drop the brackets too.
    static const QRegularExpression bracketed(QStringLiteral("\\(&[^&]\\)$"));
    QString name = caption;
    name.remove(bracketed);
    QString plain;
    plain.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i) == QLatin1Char('&')) {
            if (i + 1 < name.size() && name.at(i + 1) == QLatin1Char('&')) plain += name.at(++i);
            continue;
        }
        plain += name.at(i);
    }
    return plain;
}

void setButtonCaption(QAbstractButton* button, const QString& caption) {
    button->setText(caption);
    button->setAccessibleName(withoutMnemonic(caption));
}

void installAccessibleInterfaces() {
    QAccessible::removeFactory(windowAccessibleFactory);
    QAccessible::installFactory(windowAccessibleFactory);
}
