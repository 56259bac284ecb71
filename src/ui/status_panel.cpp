#include "ui/status_panel.h"

#include "ui/color_values.h"

#include <QEvent>

namespace {

LabelControl* label(const QString& caption, QWidget* parent, int l, int t, int w, int h,
                    const char* name) {
    auto* lab = new LabelControl(caption, parent);
    lab->twips.place(l, t, w, h);
    lab->setObjectName(QString::fromLatin1(name));
    return lab;
}

}  // namespace

StatusPanel::StatusPanel(QWidget* parent) : FrameControl(QString(), parent) {
    linkCaption = label(QString(), this, 240, 240, 855, 255, "linkCaption");
    linkLabel = label(QString(), this, 1200, 240, 615, 255, "linkLabel");
    linkLamp = new OvalShape(this);
    linkLamp->twips.place(1900, 220, 255, 255);
    linkLamp->setFillColor(kColorBlack);
    linkLamp->setObjectName(QStringLiteral("linkLamp"));
    readStateLabel = label(QString(), this, 240, 600, 1935, 255, "readStateLabel");
    readCountLabel = label(QString(), this, 1440, 600, 855, 255, "readCountLabel");
    echoLabel = label(QString(), this, 120, 1440, 2175, 375, "echoLabel");
    retranslate();
}

void StatusPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    FrameControl::changeEvent(event);
}

// The English words are short on purpose: the link label holds six Latin letters at most.
void StatusPanel::retranslate() {
    setTitle(tr("信息显示"));
    linkCaption->setText(tr("连接情况:"));
    showLinked(linked_);
    if (recordsRead_) showReadProgress(*recordsRead_);
}

void StatusPanel::showLinked(bool linked) {
    linked_ = linked;
    const QString text = linked ? tr("已连接") : tr("未连接");
    if (linkLabel->text() != text) linkLabel->setText(text);
    // The lamp's colour says the same as the label: screen readers get it as the lamp's name.
    const QString lampName = linked ? tr("连接指示灯：已连接") : tr("连接指示灯：正在查找电表");
    if (linkLamp->accessibleName() != lampName) linkLamp->setAccessibleName(lampName);
}

bool StatusPanel::showsLinked() const {
    return linked_;
}

void StatusPanel::blinkLamp() {
    const std::uint32_t lit = showsLinked() ? kColorGreen : kColorBlack;
    linkLamp->setFillColor(linkLamp->fillColor() == lit ? kColorButtonFace : lit);
}

void StatusPanel::showEcho(const QString& hexText) {
    if (echoLabel->text() != hexText) echoLabel->setText(hexText);  // a repeat repaints nothing
}

void StatusPanel::showReadProgress(int recordsRead) {
    recordsRead_ = recordsRead;
    readStateLabel->setText(tr("正在读取...."));
    readCountLabel->setText(tr("已读:%1组").arg(recordsRead));
}

void StatusPanel::clearReadState() {
    recordsRead_.reset();
    readStateLabel->setText(QString());
    readCountLabel->setText(QString());
}
