#include "ui/status_panel.h"

#include "ui/color_values.h"

namespace {

const QString kLinked = QStringLiteral("已连接");
const QString kUnlinked = QStringLiteral("未连接");

LabelControl* label(const QString& caption, QWidget* parent, int l, int t, int w, int h,
                    const char* name) {
    auto* lab = new LabelControl(caption, parent);
    lab->twips.place(l, t, w, h);
    lab->setObjectName(QString::fromLatin1(name));
    return lab;
}

}  // namespace

StatusPanel::StatusPanel(QWidget* parent) : FrameControl(QStringLiteral("信息显示"), parent) {
    linkCaption = label(QStringLiteral("连接情况:"), this, 240, 240, 855, 255, "linkCaption");
    linkLabel = label(kUnlinked, this, 1200, 240, 615, 255, "linkLabel");
    linkLamp = new OvalShape(this);
    linkLamp->twips.place(1900, 220, 255, 255);
    linkLamp->setFillColor(kColorBlack);
    linkLamp->setObjectName(QStringLiteral("linkLamp"));
    readStateLabel = label(QString(), this, 240, 600, 1935, 255, "readStateLabel");
    readCountLabel = label(QString(), this, 1440, 600, 855, 255, "readCountLabel");
    echoLabel = label(QString(), this, 120, 1440, 2175, 375, "echoLabel");
    // The last line of the frame's visible part, under the read state.
    recordingLabel = label(QString(), this, 120, 900, 2175, 255, "recordingLabel");
}

void StatusPanel::showLinked(bool linked) {
    const QString& text = linked ? kLinked : kUnlinked;
    if (linkLabel->text() != text) linkLabel->setText(text);
}

bool StatusPanel::showsLinked() const {
    return linkLabel->text() != kUnlinked;
}

void StatusPanel::blinkLamp() {
    const std::uint32_t lit = showsLinked() ? kColorGreen : kColorBlack;
    linkLamp->setFillColor(linkLamp->fillColor() == lit ? kColorButtonFace : lit);
}

void StatusPanel::showEcho(const QString& hexText) {
    if (echoLabel->text() != hexText) echoLabel->setText(hexText);  // a repeat repaints nothing
}

void StatusPanel::showReadProgress(int recordsRead) {
    readStateLabel->setText(QStringLiteral("正在读取...."));
    readCountLabel->setText(QStringLiteral("已读:%1组").arg(recordsRead));
}

void StatusPanel::clearReadState() {
    readStateLabel->setText(QString());
    readCountLabel->setText(QString());
}

void StatusPanel::showReadInterrupted(int recordsRead) {
    readStateLabel->setText(QStringLiteral("读取中断"));
    readCountLabel->setText(QStringLiteral("已读:%1组").arg(recordsRead));
}

void StatusPanel::showNoMeterToRead() {
    readStateLabel->setText(QStringLiteral("未连接仪表"));
    readCountLabel->setText(QString());
}

void StatusPanel::showListingShort(int listed, int recordsRead) {
    readStateLabel->setText(QStringLiteral("仅列出"));
    readCountLabel->setText(QStringLiteral("%1/%2组").arg(listed).arg(recordsRead));
}
