#include "ui/status_panel.h"

#include "ui/color_values.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <algorithm>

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
    // The last line of the frame's visible part, under the read state.
    recordingLabel = label(QString(), this, 120, 900, 2175, 255, "recordingLabel");
    // Between the recording line and the frame's echo.
    demandLabel = label(QString(), this, 120, 1170, 2175, 255, "demandLabel");
    retranslate();
}

void StatusPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    FrameControl::changeEvent(event);
}

// The English words are short on purpose: the link label holds six Latin letters at most.
void StatusPanel::retranslate() {
    setTitle(tr("信息显示"));
    // The raw frame changes with every reading; a named label keeps its name when its text
    // changes, so a screen reader is not told of a new frame twice a second. The frame itself
    // stays readable as the label's value.
    echoLabel->setAccessibleName(tr("收到的数据帧"));
    linkCaption->setText(tr("连接情况:"));
    showLinked(linked_);
    showMeter(meterName_, meterDevice_);
    showReadState(readState_, recordsRead_, listed_);
}

void StatusPanel::showLinked(bool linked) {
    linked_ = linked;
    const QString text = linked ? tr("已连接") : tr("未连接");
    if (linkLabel->text() != text) linkLabel->setText(text);
    // The lamp's colour says the same as the label: screen readers get it as the lamp's name.
    const QString lampName = linked ? tr("连接指示灯：已连接") : tr("连接指示灯：正在查找电表");
    if (linkLamp->accessibleName() != lampName) linkLamp->setAccessibleName(lampName);
}

QString StatusPanel::meterText(const QString& name, const QString& device) {
    if (device.isEmpty()) return {};
    return QStringLiteral("%1 (%2)").arg(name, device);
}

void StatusPanel::showMeter(const QString& name, const QString& device) {
    meterName_ = name;
    meterDevice_ = device;
    setFrameToolTip(device.isEmpty() ? tr("仪表：未连接")
                                     : tr("仪表：%1").arg(meterText(name, device)));
}

bool StatusPanel::showsLinked() const {
    return linked_;
}

void StatusPanel::blinkLamp() {
    const std::uint32_t lit = showsLinked() ? kColorGreen : kColorBlack;
    linkLamp->setFillColor(linkLamp->fillColor() == lit ? kColorButtonFace : lit);
}

void StatusPanel::showDemand(const QString& text) {
    if (demandLabel->text() != text) demandLabel->setText(text);
}

void StatusPanel::showEcho(const QString& hexText) {
    if (echoLabel->text() != hexText) echoLabel->setText(hexText);  // a repeat repaints nothing
}

void StatusPanel::showReadProgress(int recordsRead) {
    showReadState(ReadState::Reading, recordsRead);
}

void StatusPanel::clearReadState() {
    showReadState(ReadState::None);
}

void StatusPanel::showReadInterrupted(int recordsRead) {
    showReadState(ReadState::Interrupted, recordsRead);
}

void StatusPanel::showNoMeterToRead() {
    showReadState(ReadState::NoMeter);
}

void StatusPanel::showListingShort(int listed, int recordsRead) {
    showReadState(ReadState::ListingShort, recordsRead, listed);
}

void StatusPanel::showNoRecords() {
    showReadState(ReadState::NoRecords);
}

void StatusPanel::showReadState(ReadState state, int recordsRead, int listed) {
    readState_ = state;
    recordsRead_ = recordsRead;
    listed_ = listed;
    QString what;
    QString count;
    switch (state) {
        case ReadState::None:
            break;
        case ReadState::Reading:
            what = tr("正在读取....");
            count = tr("已读:%1组").arg(recordsRead);
            break;
        case ReadState::Interrupted:
            what = tr("读取中断");
            count = tr("已读:%1组").arg(recordsRead);
            break;
        case ReadState::NoMeter:
            what = tr("未连接仪表");
            break;
        case ReadState::ListingShort:
            what = tr("仅列出");
            count = tr("%1/%2组").arg(listed).arg(recordsRead);
            break;
        case ReadState::NoRecords:
            what = tr("没有记录");
            break;
    }
    readStateLabel->setText(what);
    readCountLabel->setText(count);
}

void StatusPanel::showRecording(const RecordingShown& recording) {
    const QString lead = recording.running ? tr("记录:%1行 ").arg(recording.rows)
                                           : tr("已存:%1行 ").arg(recording.rows);
    // Someone emptied the file while it was recorded (logrotate, ": > file"): said in place of
    // the file's name (still in the tooltip) for as long as the recording is shown, since the
    // file now holds fewer rows than counted.
    const QString what =
        recording.restarts > 0 ? tr("文件曾被清空") : QFileInfo(recording.path).fileName();
    const QFontMetrics metrics(recordingLabel->font());
    const int room = std::max(0, recordingLabel->width() - metrics.horizontalAdvance(lead));
    const QString text = lead + metrics.elidedText(what, Qt::ElideMiddle, room);
    if (recordingLabel->text() != text) recordingLabel->setText(text);
    QString tip = recording.path + QLatin1Char('\n');
    if (recording.restarts > 0) {
        tip +=
            tr("记录文件被其他程序清空过 %1 次，每次都重新写入了表头；清空之后的每一行都在文件中。")
                .arg(recording.restarts) +
            QLatin1Char('\n');
    }
    recordingLabel->setToolTip(tip + recording.details);
}

void StatusPanel::showRecordingInterrupted(qint64 rows) {
    recordingLabel->setText(tr("记录中断:%1行").arg(rows));
}

void StatusPanel::showRecordingEndedByMeterChange(qint64 rows) {
    recordingLabel->setText(tr("换表停止:%1行").arg(rows));
}
