#include "ui/status_panel.h"

#include "ui/color_values.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <algorithm>

namespace {

constexpr std::uint32_t kLampAmber = 0x00A5FF;  // as colour values are written: blue, green, red
constexpr std::uint32_t kLampRed = 0x0000D0;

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
    // The caption line's right-hand part; both hidden while there is nothing to say.
    recordingMark = label(QString(), this, 1005, 0, 1110, 225, "recordingMark");
    recordingMark->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    recordingMark->setAutoFillBackground(true);  // over the frame's line
    QPalette red = recordingMark->palette();
    red.setColor(QPalette::WindowText, QColor(0xd0, 0x00, 0x00));
    recordingMark->setPalette(red);
    QFont bold = recordingMark->font();
    bold.setBold(true);
    recordingMark->setFont(bold);
    recordingMark->hide();
    publishLamp = new OvalShape(this);
    publishLamp->twips.place(2160, 30, 165, 165);
    publishLamp->setObjectName(QStringLiteral("publishLamp"));
    publishLamp->hide();
    // Below the visible part of the frame at its designed size, under the demand line.
    publishLabel = label(QString(), this, 240, 1425, 2055, 255, "publishLabel");
    publishLabel->hide();
    retranslate();
}

void StatusPanel::resizeEvent(QResizeEvent* event) {
    FrameControl::resizeEvent(event);
    // Taller than designed (a grown window): the echo stays below the part that is seen.
    const int extra = std::max(0, height() - TwipPlacement::toPixelsY(this, twips.height()));
    echoLabel->twips.setStretch(QPoint(0, extra), QSize(0, 0));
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
    showPublishingState();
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

QString StatusPanel::recordingMarkText(qint64 elapsedMs) {
    const qint64 seconds = std::max<qint64>(0, elapsedMs) / 1000;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const QString time = seconds >= 3600
                             ? QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(two(seconds / 60 % 60), two(seconds % 60))
                             : QStringLiteral("%1:%2").arg(two(seconds / 60), two(seconds % 60));
    return QStringLiteral("\u25CF REC %1").arg(time);
}

void StatusPanel::showPublishing(Publishing state, const QString& detail) {
    publishing_ = state;
    publishingDetail_ = detail;
    showPublishingState();
}

void StatusPanel::showPublishingState() {
    QString word;
    std::uint32_t colour = kColorBlack;
    switch (publishing_) {
        case Publishing::Off:
            break;
        case Publishing::Connecting:
            word = tr("连接中");
            colour = kLampAmber;
            break;
        case Publishing::Publishing:
            word = tr("发布中");
            colour = kColorGreen;
            break;
        case Publishing::Retrying:
            word = tr("重试中");
            colour = kLampAmber;
            break;
        case Publishing::Refused:
            word = tr("被拒绝");
            colour = kLampRed;
            break;
        case Publishing::Unusable:
            word = tr("设置有误");
            colour = kLampRed;
            break;
        case Publishing::Waiting:
            word = tr("等待仪表");
            colour = kColorButtonFace;
            break;
    }
    const bool on = publishing_ != Publishing::Off;
    publishLamp->setVisible(on);
    publishLabel->setVisible(on);
    if (!on) return;
    publishLamp->setFillColor(colour);
    const QString text = tr("MQTT：%1").arg(word);
    if (publishLabel->text() != text) publishLabel->setText(text);
    publishLamp->setAccessibleName(text);
    publishLamp->setToolTip(publishingDetail_);
    publishLabel->setToolTip(publishingDetail_);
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
    // The rows in the tip are the label's, said in the same step.
    tip += tr("已写入 %1 行").arg(recording.rows) + QLatin1Char('\n');
    recordingLabel->setToolTip(tip + recording.details);
    recordingMark->setVisible(recording.running);
    if (recording.running) {
        const QString mark = recordingMarkText(recording.elapsedMs);
        if (recordingMark->text() != mark) recordingMark->setText(mark);
        recordingMark->setToolTip(recordingLabel->toolTip());
    }
}

void StatusPanel::showRecordingInterrupted(qint64 rows) {
    recordingMark->hide();
    recordingLabel->setText(tr("记录中断:%1行").arg(rows));
}

void StatusPanel::showRecordingEndedByMeterChange(qint64 rows) {
    recordingMark->hide();
    recordingLabel->setText(tr("换表停止:%1行").arg(rows));
}
