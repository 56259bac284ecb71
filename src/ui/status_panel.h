#pragma once

#include "ui/controls.h"

#include <optional>

// The status frame "信息显示" under the buttons: whether a meter is linked (a caption and a
// blinking lamp), how a read of stored records goes, and the last frame as hexadecimal text.
class StatusPanel : public FrameControl {
    Q_OBJECT
  public:
    explicit StatusPanel(QWidget* parent);

    void showLinked(bool linked);
    [[nodiscard]] bool showsLinked() const;
    // One blink of the lamp at a period end: black while searching, green while linked.
    void blinkLamp();
    void showEcho(const QString& hexText);
    void showReadProgress(int recordsRead);
    void clearReadState();

    LabelControl* linkCaption = nullptr;  // "连接情况:"
    LabelControl* linkLabel = nullptr;    // "已连接" / "未连接"
    OvalShape* linkLamp = nullptr;
    LabelControl* readStateLabel = nullptr;  // "正在读取...." during a read
    LabelControl* readCountLabel = nullptr;  // "已读:N组"
    LabelControl* echoLabel = nullptr;       // the last frame in hexadecimal

  protected:
    void changeEvent(QEvent* event) override;

  private:
    // The captions, the link state and the read's progress in the current language.
    void retranslate();

    bool linked_ = false;
    std::optional<int> recordsRead_;  // during a read
};
