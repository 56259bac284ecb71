/*
 * Builds the window's basic controls on top of Qt widgets. Each control owns a TwipPlacement that
 * stores its geometry in twips and recomputes pixel geometry whenever a coordinate, stretch or
 * scale changes. FrameControl paints an alarm outline and band over the plain group box, and swaps
 * its tooltip while the alarm lasts. The colour controls keep raw colour values and resolve them
 * through resolveColorValue.
 */
#include "ui/controls.h"

#include "ui/color_values.h"

#include <QFontDatabase>
#include <QPainter>
#include <algorithm>
#include <cmath>

// The families are tried in list order, so the first installed one wins.
QFont songFont(double pointSize, bool bold) {
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                   QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                   QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("WenQuanYi Zen Hei")});
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

bool hasChineseFont() {
    return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
}

namespace {
constexpr double kTwipsPerInch = 1440.0;
}

int TwipPlacement::toPixelsX(const QWidget* w, int twips) {
    // At 96 dpi, 1440 twips give 96 pixels and 240 twips give 16.
    return int(std::lround(twips * w->logicalDpiX() / kTwipsPerInch));
}

int TwipPlacement::toPixelsY(const QWidget* w, int twips) {
    return int(std::lround(twips * w->logicalDpiY() / kTwipsPerInch));
}

// All four values are stored before one apply, so the widget is moved only once.
void TwipPlacement::place(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    apply();
}

void TwipPlacement::setLeft(int twips) {
    left_ = twips;
    apply();
}

void TwipPlacement::setTop(int twips) {
    top_ = twips;
    apply();
}

void TwipPlacement::setWidth(int twips) {
    width_ = twips;
    apply();
}

void TwipPlacement::setHeight(int twips) {
    height_ = twips;
    apply();
}

void TwipPlacement::setStretch(QPoint shift, QSize grow) {
    // Returns early so an unchanged stretch costs no setGeometry; a stretch always turns scaling
    // off.
    if (shift == shift_ && grow == grow_ && scale_ == 1.0) return;
    shift_ = shift;
    grow_ = grow;
    scale_ = 1.0;
    apply();
}

void TwipPlacement::setScale(double scale, QPoint shift) {
    // Scaling and growth exclude each other: setting a scale clears grow_.
    if (scale == scale_ && shift == shift_ && grow_.isNull()) return;
    scale_ = scale;
    shift_ = shift;
    grow_ = QSize(0, 0);
    apply();
}

void TwipPlacement::apply() {
    // Unscaled, the twips are converted first and shift and grow are added in pixels.
    if (scale_ == 1.0) {
        self_->setGeometry(toPixelsX(self_, left_) + shift_.x(), toPixelsY(self_, top_) + shift_.y(),
                           toPixelsX(self_, width_) + grow_.width(),
                           toPixelsY(self_, height_) + grow_.height());
        return;
    }
    // Edges are scaled, not sizes, so boxes that meet at the designed size meet here too.
    const auto x = [this](double twips) {
        return int(std::lround(twips * scale_ * self_->logicalDpiX() / kTwipsPerInch));
    };
    const auto y = [this](double twips) {
        return int(std::lround(twips * scale_ * self_->logicalDpiY() / kTwipsPerInch));
    };
    const int left = x(left_), top = y(top_);
    // Width and height come from the scaled right and bottom edges minus the scaled left and top,
    // kept at one pixel or more. At 96 dpi and scale 1.2, left 10 gives lround(0.8) = 1 and
    // left+width 15 gives lround(1.2) = 1. The difference of 0 is raised to 1.
    self_->setGeometry(left + shift_.x(), top + shift_.y(), std::max(1, x(left_ + width_) - left),
                       std::max(1, y(top_ + height_) - top));
}

void FrameControl::setAlarmText(const QString& text) {
    if (text == alarmText_) return;
    // The frame's own tip is saved only when an alarm starts, so changing from one alarm text to
    // another keeps the tip from before the first.
    if (alarmText_.isEmpty()) toolTipBeforeAlarm_ = toolTip();
    alarmText_ = text;
    // An empty text ends the alarm and brings the saved tip back.
    setToolTip(text.isEmpty() ? toolTipBeforeAlarm_ : text);
    update();
}

void FrameControl::setFrameToolTip(const QString& text) {
    if (alarmText_.isEmpty()) {
        setToolTip(text);
    } else {
        // While the alarm holds the tooltip, a new frame tip is kept for when the alarm ends.
        toolTipBeforeAlarm_ = text;
    }
}

void FrameControl::setAlarmWraps(bool on) {
    if (on == alarmWraps_) return;
    alarmWraps_ = on;
    update();
}

namespace {

[[nodiscard]] QFont boldOf(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

[[nodiscard]] int alarmBorder(const QWidget* frame) {
    // 30 twips is 2 pixels at 96 dpi and 4 at 192 dpi; it is never below 2.
    return std::max(2, TwipPlacement::toPixelsX(frame, 30));
}

}  // namespace

int FrameControl::alarmTextFlags() const {
    return Qt::AlignLeft | Qt::AlignVCenter | (alarmWraps_ ? Qt::TextWordWrap : 0);
}

QRect FrameControl::alarmTextRect(int bandHeight) const {
    const int border = alarmBorder(this);
    // The text is inset by twice the border on the left and right, and keeps the band's full
    // height.
    return QRect(0, 0, width(), bandHeight).adjusted(2 * border, 0, -2 * border, 0);
}

int FrameControl::alarmBandHeight() const {
    if (alarmText_.isEmpty()) return 0;
    const QFontMetrics metrics(boldOf(font()));
    const int border = alarmBorder(this);
    // Unwrapped, the band is one bold line plus a border above and below.
    if (!alarmWraps_) return metrics.height() + 2 * border;
    // The rect is made very tall so boundingRect measures every wrapped line at the band's text
    // width.
    const QRect room = alarmTextRect(metrics.height()).adjusted(0, 0, 0, 10000);
    const QRect needed = metrics.boundingRect(room, alarmTextFlags(), alarmText_);
    return std::max(metrics.height(), needed.height()) + 2 * border;
}

void FrameControl::paintEvent(QPaintEvent* event) {
    // The group box is painted first so the outline and band cover its caption.
    QGroupBox::paintEvent(event);
    if (alarmText_.isEmpty()) return;
    QPainter painter(this);
    const QColor red(0xd0, 0x00, 0x00);
    const int border = alarmBorder(this);
    painter.setPen(QPen(red, border));
    painter.setBrush(Qt::NoBrush);
    const int half = border / 2;
    // The pen is centred on the rectangle, so it is inset by half the border to keep the stroke
    // inside the widget. For an even border, one more pixel comes off the right and bottom. Border
    // 2 gives an adjustment of (1, 1, -2, -2).
    painter.drawRect(rect().adjusted(half, half, -half - (border % 2 == 0 ? 1 : 0),
                                     -half - (border % 2 == 0 ? 1 : 0)));
    // The band covers the caption; its text is the frame's font in bold, white on red.
    const QFont bold = boldOf(font());
    painter.setFont(bold);
    const QFontMetrics metrics(bold);
    const QRect band(0, 0, width(), alarmBandHeight());
    painter.fillRect(band, red);
    painter.setPen(Qt::white);
    const QRect text = alarmTextRect(band.height());
    // With wrapping on, the whole text is drawn; otherwise it is elided at the right to the text
    // width.
    painter.drawText(text, alarmTextFlags(),
                     alarmWraps_ ? alarmText_
                                 : metrics.elidedText(alarmText_, Qt::ElideRight, text.width()));
}

PictureControl::PictureControl(QWidget* parent, std::uint32_t backColor)
    : QWidget(parent), backColor_(backColor) {}

void PictureControl::setBackColor(std::uint32_t value) {
    if (value == backColor_) return;
    backColor_ = value;
    update();
}

void PictureControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The value is resolved at each paint, so a system-colour reference follows palette changes.
    painter.fillRect(rect(), resolveColorValue(backColor_, palette()));
}

void OvalShape::setFillColor(std::uint32_t value) {
    if (value == fillColor_) return;
    fillColor_ = value;
    update();
}

void OvalShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(resolveColorValue(fillColor_, palette()));
    // The rect is shrunk by one pixel so the right and bottom of the outline stay inside the
    // widget.
    painter.drawEllipse(rect().adjusted(0, 0, -1, -1));
}

TextControl::TextControl(const QString& text, QWidget* parent) : QPlainTextEdit(parent) {
    setText(text);
}

void TextControl::setText(const QString& text) {
    text_ = text;
    QString shown = text;
    // Only the shown copy loses its CR, so text() still returns CR LF pairs.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(shown);
}

void TextControl::setBackColor(std::uint32_t value) {
    QPalette p = palette();
    // Resolved once here against the current palette, so a later palette change does not update a
    // system colour.
    p.setColor(QPalette::Base, resolveColorValue(value, p));
    setPalette(p);
}
