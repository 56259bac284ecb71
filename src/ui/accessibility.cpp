#include "ui/accessibility.h"

#include "ui/controls.h"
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

// One of the window's labels. Its name is its own text, or the name given to it, never the
// caption of the frame around it (Qt's fallback for a label without text, which made every empty
// label of the status frame say "Status"). A label with nothing to say is not shown to a screen
// reader at all.
class LabelAccessible : public QAccessibleWidget {
  public:
    explicit LabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    [[nodiscard]] QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const QLabel*>(widget());
        switch (t) {
            case QAccessible::Name:
                return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
            case QAccessible::Value:
                return label->accessibleName().isEmpty() ? QString() : label->text();
            default:
                return QAccessibleWidget::text(t);
        }
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (text(QAccessible::Name).isEmpty()) s.invisible = true;
        return s;
    }
};

QAccessibleInterface* windowAccessibleFactory(const QString&, QObject* object) {
    if (auto* readout = qobject_cast<ReadoutPanel*>(object)) return new ReadoutAccessible(readout);
    if (auto* label = dynamic_cast<LabelControl*>(object)) return new LabelAccessible(label);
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
