#pragma once

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>

// 宋体 where it exists, a Song-style face on Linux, then whatever CJK face the system has.
[[nodiscard]] QFont songFont(double pointSize, bool bold);
// Whether any installed face can show the window's Chinese texts.
[[nodiscard]] bool hasChineseFont();

// The window's controls keep their place and size in twips (1/1440 inch) and convert to pixels
// through the screen's logical DPI whenever one of them changes, so the layout scales with the
// desktop's font scaling. Each property can be set on its own, in the order a handler sets them.
class TwipPlacement {
  public:
    explicit TwipPlacement(QWidget* self) : self_(self) {}
    void place(int left, int top, int width, int height);
    void setLeft(int twips);
    void setTop(int twips);
    void setWidth(int twips);
    void setHeight(int twips);
    [[nodiscard]] int left() const { return left_; }
    [[nodiscard]] int top() const { return top_; }
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    // The control's own visibility flag, whatever its containers show.
    [[nodiscard]] bool visibleFlag() const { return !self_->isHidden(); }

    // A grown window moves and stretches some controls past their places in twips: shift moves
    // the control, grow widens and heightens it, both in pixels; scale enlarges every length in
    // twips first (the readout's boxes). None of them: the control is exactly where its twips say.
    void setStretch(QPoint shift, QSize grow);
    void setScale(double scale, QPoint shift);

    // Pixels for a length in twips on the given widget's screen.
    [[nodiscard]] static int toPixelsX(const QWidget* w, int twips);
    [[nodiscard]] static int toPixelsY(const QWidget* w, int twips);

  private:
    void apply();
    QWidget* self_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    QPoint shift_;
    QSize grow_{0, 0};
    double scale_ = 1.0;
};

// A frame with an optional caption; its children are placed from its top-left corner.
//
// While an alarm is on, the frame is outlined in red and a red band across its top says the
// alarm in place of the caption (cut short with "…" where the frame is narrow; the whole text is
// the tip). An empty text puts the frame back as it was.
class FrameControl : public QGroupBox {
  public:
    FrameControl(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}
    TwipPlacement twips{this};

    void setAlarmText(const QString& text);
    [[nodiscard]] const QString& alarmText() const { return alarmText_; }
    // The band grows to as many lines as the text takes, in place of cutting it short.
    void setAlarmWraps(bool on);
    // Pixels the alarm's band takes from the top; 0 without an alarm.
    [[nodiscard]] int alarmBandHeight() const;
    // The frame's own tip: shown at once, or once the alarm's text is gone.
    void setFrameToolTip(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Where the band's text goes, and its flags.
    [[nodiscard]] QRect alarmTextRect(int bandHeight) const;
    [[nodiscard]] int alarmTextFlags() const;

    QString alarmText_;
    QString toolTipBeforeAlarm_;
    bool alarmWraps_ = false;
};

class LabelControl : public QLabel {
  public:
    LabelControl(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}
    TwipPlacement twips{this};
};

class ButtonControl : public QPushButton {
  public:
    ButtonControl(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}
    TwipPlacement twips{this};
};

// A rectangle filled with its colour value: segments, decimal points, the minus bar.
class PictureControl : public QWidget {
  public:
    explicit PictureControl(QWidget* parent, std::uint32_t backColor = 0x8000000F);
    TwipPlacement twips{this};
    [[nodiscard]] std::uint32_t backColor() const { return backColor_; }
    void setBackColor(std::uint32_t value);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::uint32_t backColor_;
};

// A filled oval: the link lamp.
class OvalShape : public QWidget {
  public:
    explicit OvalShape(QWidget* parent) : QWidget(parent) {}
    TwipPlacement twips{this};
    [[nodiscard]] std::uint32_t fillColor() const { return fillColor_; }
    void setFillColor(std::uint32_t value);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::uint32_t fillColor_ = 0;
};

// A text box that gives back exactly the text it was given, CR LF included; it shows the text
// with the line ends the display understands.
class TextControl : public QPlainTextEdit {
  public:
    TextControl(const QString& text, QWidget* parent);
    TwipPlacement twips{this};
    [[nodiscard]] const QString& text() const { return text_; }
    void setText(const QString& text);
    void setBackColor(std::uint32_t value);

  private:
    QString text_;
};
