#include "ui/overview_panel.h"

#include "present/spoken_readout.h"
#include "ui/color_values.h"
#include "ui/readout_widget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The figure's extent in the big readout, in twips: from the minus bar's left edge to the right
// edge of the last digit, from the top bars to the points' bottom.
const QRect kFigureTwips(120, 1680, 7455 - 120, 4335 - 1680);

constexpr std::array<Segment, 7> kSegments{SegA, SegB, SegC, SegD, SegE, SegF, SegG};

// A font of the window's face at a size in pixels.
QFont pixelFont(int pixels, bool bold) {
    QFont font = songFont(9, bold);
    font.setPixelSize(pixels);
    return font;
}

QString amperesShown(std::optional<double> value) {
    return value ? QString::number(*value, 'g', 4) + QStringLiteral(" A") : QStringLiteral("-");
}

// Where a group box's children may go: below its caption (or an alarm's band, which is a little
// taller) and inside its frame.
QRect contentsOf(const QGroupBox* box, const QStyleOptionGroupBox& option) {
    QRect inside = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                QStyle::SC_GroupBoxContents, box);
    QFont bold = box->font();
    bold.setBold(true);
    const int border = std::max(2, TwipPlacement::toPixelsX(box, 30));
    int band = QFontMetrics(bold).height() + 2 * border;
    if (const auto* frame = dynamic_cast<const FrameControl*>(box))
        band = std::max(band, frame->alarmBandHeight());
    inside.setTop(std::max(inside.top(), band + 1));
    const int edge = std::max(3, border + 1);
    inside.setLeft(std::max(inside.left(), edge));
    inside.setRight(std::min(inside.right(), box->width() - 1 - edge));
    inside.setBottom(std::min(inside.bottom(), box->height() - 1 - edge));
    return inside;
}

}  // namespace

// --- the figure ---------------------------------------------------------------------------------

OverviewReadout::OverviewReadout(QWidget* parent) : QWidget(parent) {}

double OverviewReadout::aspectRatio() {
    return double(kFigureTwips.width()) / kFigureTwips.height();
}

void OverviewReadout::showPlan(const ReadoutPlan& plan) {
    if (plan.digitCodes == codes_ && plan.litPoint == litPoint_ && plan.minusVisible == minus_)
        return;  // the same reading again repaints nothing
    codes_ = plan.digitCodes;
    litPoint_ = plan.litPoint;
    minus_ = plan.minusVisible;
    update();
}

void OverviewReadout::showNoReading() {
    ReadoutPlan dashes;
    dashes.digitCodes = {kSymbolMinus, kSymbolMinus, kSymbolMinus, kSymbolMinus};
    showPlan(dashes);
}

QRect OverviewReadout::toPixels(const QRect& twips) const {
    const double sx = double(width()) / kFigureTwips.width();
    const double sy = double(height()) / kFigureTwips.height();
    // Edges are rounded, not sizes, so boxes that meet in the big readout meet here too.
    const int left = int(std::lround((twips.left() - kFigureTwips.left()) * sx));
    const int top = int(std::lround((twips.top() - kFigureTwips.top()) * sy));
    const int right = int(std::lround((twips.left() + twips.width() - kFigureTwips.left()) * sx));
    const int bottom = int(std::lround((twips.top() + twips.height() - kFigureTwips.top()) * sy));
    return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

QRect OverviewReadout::segmentRect(Segment segment, int position) const {
    return toPixels(ReadoutPanel::segmentTwips(segment, position));
}

QRect OverviewReadout::pointRect(int k) const {
    return toPixels(ReadoutPanel::pointTwips(k));
}

QRect OverviewReadout::minusBarRect() const {
    return toPixels(ReadoutPanel::minusBarTwips());
}

void OverviewReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor on = resolveColorValue(kSegmentOnColor, palette());
    // Unlit boxes are not drawn: the place's face shows through, as the big readout's unlit boxes
    // take the colour of its face. There the first digit's boxes lie over the minus bar's right
    // end, lit or not; so only its part left of them is drawn here.
    if (minus_) {
        QRegion bar(minusBarRect());
        for (const Segment s : kSegments) bar -= QRegion(segmentRect(s, 0));
        painter.setClipRegion(bar);
        painter.fillRect(minusBarRect(), resolveColorValue(kColorMenuText, palette()));
        painter.setClipping(false);
    }
    if (litPoint_ >= 0 && litPoint_ < 3) painter.fillRect(pointRect(litPoint_), on);
    for (int position = 0; position < 4; ++position) {
        const std::optional<std::uint8_t> mask = segmentMask(codes_[std::size_t(position)]);
        const std::array<bool, 7> bars = litSegments(mask.value_or(0));
        for (const Segment s : kSegments) {
            if (bars[std::size_t(s)]) painter.fillRect(segmentRect(s, position), on);
        }
    }
}

// --- one meter's place --------------------------------------------------------------------------

// A meter's place: its name as the caption, the lamp and the link's word, AC/DC, the figure and
// the unit, and the statistics in three lines. Everything is placed from the place's own size.
class OverviewPlace : public FrameControl {
  public:
    explicit OverviewPlace(const QString& name, QWidget* parent);

    void setName(const QString& name);
    void showLinked(bool linked);
    void showReading(const Reading& reading);
    void blinkLamp();
    void showStatistics(const ReadingStatistics& statistics);
    void showAlarm(const QString& text);
    void showDemand(const QString& text, const QString& tip);

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void retranslate();
    void layoutContents();
    void showTitle();
    void showStatisticsText();
    void nameForReaders();
    void placeDemand();

    QString name_;
    QString alarm_;
    bool linked_ = false;
    std::optional<Reading> shown_;  // the live reading on display
    std::optional<ReadingStatistics> statistics_;
    OvalShape* lamp_ = nullptr;
    LabelControl* linkLabel_ = nullptr;
    LabelControl* acdcLabel_ = nullptr;
    OverviewReadout* readout_ = nullptr;
    LabelControl* unitLabel_ = nullptr;
    LabelControl* statisticsLabel_ = nullptr;
    LabelControl* demandLabel_ = nullptr;
};

OverviewPlace::OverviewPlace(const QString& name, QWidget* parent)
    : FrameControl(QString(), parent), name_(name) {
    const auto label = [this](const char* objectName) {
        auto* l = new LabelControl(QString(), this);
        l->setObjectName(QString::fromLatin1(objectName));
        return l;
    };
    lamp_ = new OvalShape(this);
    lamp_->setObjectName(QStringLiteral("linkLamp"));
    lamp_->setFillColor(kColorBlack);
    linkLabel_ = label("linkLabel");
    acdcLabel_ = label("acdcLabel");
    acdcLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    readout_ = new OverviewReadout(this);
    readout_->setObjectName(QStringLiteral("readout"));
    unitLabel_ = label("unitLabel");
    unitLabel_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    statisticsLabel_ = label("statisticsLabel");
    statisticsLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    demandLabel_ = label("demandLabel");
    demandLabel_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // An alarm's text is read across a room: the whole of it, over as many lines as it takes.
    setAlarmWraps(true);
    setTitle(name_);
    retranslate();
}

void OverviewPlace::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    FrameControl::changeEvent(event);
}

void OverviewPlace::retranslate() {
    showLinked(linked_);
    showStatisticsText();
    showAlarm(alarm_);
}

void OverviewPlace::setName(const QString& name) {
    name_ = name;
    showTitle();
    showAlarm(alarm_);
    nameForReaders();
}

void OverviewPlace::showTitle() {
    // A name too long for the place is cut short with "…"; the whole name is the tip.
    const QFontMetrics metrics(font());
    const int room = width() - 6 * metrics.averageCharWidth();
    const QString shown = room > 0 ? metrics.elidedText(name_, Qt::ElideRight, room) : name_;
    if (title() != shown) setTitle(shown);
    setFrameToolTip(shown == name_ ? QString() : name_);
}

void OverviewPlace::showLinked(bool linked) {
    const bool changed = linked != linked_;
    linked_ = linked;
    const QString text = linked ? OverviewPanel::tr("已连接") : OverviewPanel::tr("未连接");
    if (linkLabel_->text() != text) linkLabel_->setText(text);
    // The lamp follows at once; period ends blink it.
    lamp_->setFillColor(linked ? kColorGreen : kColorBlack);
    if (!linked) {
        // The last reading is never taken for a live one: dashes until the meter answers again,
        // and no AC or DC of a reading that is gone.
        readout_->showNoReading();
        shown_.reset();
        acdcLabel_->clear();
    }
    // A meter that went away is greyed as a whole: its dashes, its name, its statistics.
    QPalette face = parentWidget() ? parentWidget()->palette() : palette();
    if (!linked) {
        const QColor grey = face.color(QPalette::Disabled, QPalette::WindowText);
        face.setColor(QPalette::WindowText, grey);
        face.setColor(QPalette::ButtonText, grey);
    }
    setPalette(face);
    // Its alarm, if it had one, is not shown in red beside 未连接: it comes back with the meter.
    if (changed) showAlarm(alarm_);
    nameForReaders();
}

void OverviewPlace::showReading(const Reading& reading) {
    const ReadoutPlan plan = planReadout(reading);
    // A reading that names no unit leaves the unit as it was, as on the big readout.
    if (plan.unitText && unitLabel_->text() != *plan.unitText) unitLabel_->setText(*plan.unitText);
    if (acdcLabel_->text() != plan.acdcText) acdcLabel_->setText(plan.acdcText);
    readout_->showPlan(plan);
    shown_ = reading;
    nameForReaders();
}

void OverviewPlace::blinkLamp() {
    const std::uint32_t lit = linked_ ? kColorGreen : kColorBlack;
    lamp_->setFillColor(lamp_->fillColor() == lit ? kColorButtonFace : lit);
}

void OverviewPlace::showStatistics(const ReadingStatistics& statistics) {
    statistics_ = statistics;
    showStatisticsText();
}

void OverviewPlace::showStatisticsText() {
    const ReadingStatistics none;
    const ReadingStatistics& s = statistics_ ? *statistics_ : none;
    const QString text =
        OverviewPanel::tr("最小 %1\n最大 %2\n平均 %3")
            .arg(amperesShown(s.minimum()), amperesShown(s.maximum()), amperesShown(s.mean()));
    if (statisticsLabel_->text() != text) statisticsLabel_->setText(text);
    QString tip = OverviewPanel::tr("读数 %1").arg(s.count());
    if (s.unmeasuredCount() > 0)
        tip += OverviewPanel::tr("（过载/无值 %1）").arg(s.unmeasuredCount());
    statisticsLabel_->setToolTip(tip);
}

void OverviewPlace::showAlarm(const QString& text) {
    alarm_ = text;
    // The band covers the caption: it names the meter itself.
    const QString shown =
        text.isEmpty() || !linked_ ? QString() : OverviewPanel::tr("%1：%2").arg(name_, text);
    if (shown == alarmText()) return;
    setAlarmText(shown);
    layoutContents();  // the band takes as many lines as its text needs
}

void OverviewPlace::showDemand(const QString& text, const QString& tip) {
    if (demandLabel_->text() != text) demandLabel_->setText(text);
    demandLabel_->setToolTip(tip);
}

void OverviewPlace::placeDemand() {
    // The last line of the place, under the statistics where there is room: nothing else moves.
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect inside = contentsOf(this, option);
    demandLabel_->setFont(statisticsLabel_->font());
    const int rowHeight = QFontMetrics(demandLabel_->font()).height();
    const int top =
        std::max(statisticsLabel_->geometry().bottom() + 1, inside.bottom() + 1 - rowHeight);
    // A place too small for it (ten meters on a small window) leaves it out.
    const bool room = top + rowHeight <= inside.bottom() + 1;
    demandLabel_->setGeometry(inside.left(), room ? top : inside.bottom() + 1 - rowHeight,
                              inside.width(), rowHeight);
    demandLabel_->setVisible(room);
}

void OverviewPlace::nameForReaders() {
    const QString what = !linked_ ? OverviewPanel::tr("未连接")
                         : shown_ ? spokenReadout(*shown_, unitLabel_->text())
                                  : OverviewPanel::tr("无读数");
    const QString name = OverviewPanel::tr("%1：%2").arg(name_, what);
    if (accessibleName() != name) setAccessibleName(name);
}

void OverviewPlace::resizeEvent(QResizeEvent* event) {
    FrameControl::resizeEvent(event);
    layoutContents();
    placeDemand();
}

void OverviewPlace::layoutContents() {
    // The type grows with the place: a line is a tenth of the narrower side, 12 to 20 pixels;
    // the meter's name, the caption, twice that up to 40, to be read across a room.
    const int line = std::clamp(std::min(width(), height()) / 10, 12, 20);
    const int nameLine = std::clamp(std::min(width(), height()) / 8, 12, 40);
    setFont(pixelFont(nameLine, true));
    showTitle();
    const QFont plain = pixelFont(line, false);
    for (QLabel* l : {linkLabel_, statisticsLabel_}) l->setFont(plain);
    acdcLabel_->setFont(pixelFont(line, true));

    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const int gap = std::max(2, line / 4);
    const QRect inside = contentsOf(this, option).adjusted(gap, 0, -gap, 0);
    const int rowHeight = QFontMetrics(plain).height();

    // The top row: lamp, link word, AC/DC at the right.
    const int lampSize = rowHeight * 3 / 4;
    lamp_->setGeometry(inside.left(), inside.top() + (rowHeight - lampSize) / 2, lampSize,
                       lampSize);
    const int acdcWidth =
        QFontMetrics(acdcLabel_->font()).horizontalAdvance(QStringLiteral("AC")) + 2;
    acdcLabel_->setGeometry(inside.right() + 1 - acdcWidth, inside.top(), acdcWidth, rowHeight);
    const int linkLeft = inside.left() + lampSize + gap;
    linkLabel_->setGeometry(linkLeft, inside.top(),
                            std::max(0, inside.right() - acdcWidth - gap - linkLeft), rowHeight);

    // Below it, centred in what is left: the figure and its unit, then the statistics in three
    // lines. The figure is as large as it fits, up to the big readout's own size; the unit goes
    // under it at the right where the place is tall enough for that, else beside it at its foot.
    const QRect rest(inside.left(), inside.top() + rowHeight + gap, inside.width(),
                     inside.bottom() + 1 - (inside.top() + rowHeight + gap));
    const int statisticsHeight = 3 * QFontMetrics(plain).lineSpacing() + 2;
    const int room = std::max(1, rest.height() - statisticsHeight - gap);
    const double aspect = OverviewReadout::aspectRatio();
    // The figure fills what its place leaves it, larger than the big readout's where there is
    // room: the overview is read from across a room.
    const int largest = std::max(TwipPlacement::toPixelsX(this, kFigureTwips.width()),
                                 rest.width());
    int figureWidth = std::min(rest.width(), largest);
    QFont unitFont = pixelFont(std::clamp(int(figureWidth / aspect) * 2 / 5, 12, 96), false);
    int unitHeight = QFontMetrics(unitFont).height();
    const bool unitBelow = int(figureWidth / aspect) + unitHeight <= room;
    if (!unitBelow) {
        unitFont = pixelFont(std::clamp(room * 2 / 5, 12, 96), false);
        unitHeight = std::min(room, QFontMetrics(unitFont).height());
        const int unitWidth = QFontMetrics(unitFont).horizontalAdvance(QStringLiteral("mA")) + 2;
        figureWidth = std::min({rest.width() - unitWidth - gap, int(room * aspect), largest});
    }
    figureWidth = std::max(1, figureWidth);
    const int figureHeight = std::max(1, int(figureWidth / aspect));
    const int blockHeight = figureHeight + (unitBelow ? unitHeight : 0) + gap + statisticsHeight;
    const int top = rest.top() + std::max(0, (rest.height() - blockHeight) / 2);
    const int unitWidth =
        unitBelow ? 0 : QFontMetrics(unitFont).horizontalAdvance(QStringLiteral("mA")) + 2;
    const int blockWidth = figureWidth + (unitBelow ? 0 : gap + unitWidth);
    const int left = rest.left() + (rest.width() - blockWidth) / 2;
    readout_->setGeometry(left, top, figureWidth, figureHeight);
    unitLabel_->setFont(unitFont);
    if (unitBelow) {
        unitLabel_->setGeometry(left, top + figureHeight, figureWidth, unitHeight);
    } else {
        unitLabel_->setGeometry(left + figureWidth + gap, top + figureHeight - unitHeight,
                                unitWidth, unitHeight);
    }
    const int statisticsTop =
        std::max(unitLabel_->geometry().bottom(), readout_->geometry().bottom()) + 1 + gap;
    statisticsLabel_->setGeometry(
        left, statisticsTop, std::max(0, rest.right() + 1 - left),
        std::clamp(inside.bottom() + 1 - statisticsTop, 0, statisticsHeight));
}

// --- the panel ----------------------------------------------------------------------------------

OverviewPanel::OverviewPanel(QWidget* parent) : FrameControl(QString(), parent) {
    setTitle(tr("总览"));
}

void OverviewPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) setTitle(tr("总览"));
    FrameControl::changeEvent(event);
}

void OverviewPanel::setMeters(const QStringList& names) {
    for (OverviewPlace* p : places_) delete p;
    places_.clear();
    for (const QString& name : names) {
        auto* p = new OverviewPlace(name, this);
        p->setObjectName(QStringLiteral("place%1").arg(places_.size()));
        places_.push_back(p);
    }
    layoutPlaces();
    for (OverviewPlace* p : places_) p->show();
}

OverviewPlace* OverviewPanel::place(int index) const {
    if (index < 0 || index >= int(places_.size())) return nullptr;
    return places_[std::size_t(index)];
}

void OverviewPanel::renameMeter(int index, const QString& name) {
    if (OverviewPlace* p = place(index)) p->setName(name);
}

void OverviewPanel::showLinked(int index, bool linked) {
    if (OverviewPlace* p = place(index)) p->showLinked(linked);
}

void OverviewPanel::showReading(int index, const Reading& reading) {
    if (OverviewPlace* p = place(index)) p->showReading(reading);
}

void OverviewPanel::blinkLamp(int index) {
    if (OverviewPlace* p = place(index)) p->blinkLamp();
}

void OverviewPanel::showStatistics(int index, const ReadingStatistics& statistics) {
    if (OverviewPlace* p = place(index)) p->showStatistics(statistics);
}

void OverviewPanel::showAlarm(int index, const QString& text) {
    if (OverviewPlace* p = place(index)) p->showAlarm(text);
}

void OverviewPanel::showDemand(int index, const QString& text, const QString& tip) {
    if (OverviewPlace* p = place(index)) p->showDemand(text, tip);
}

int OverviewPanel::meterCount() const {
    return int(places_.size());
}

QWidget* OverviewPanel::placeOf(int index) const {
    return place(index);
}

std::pair<int, int> OverviewPanel::gridFor(int count) {
    if (count <= 3) return {std::max(count, 1), 1};
    if (count == 4) return {2, 2};
    if (count <= 6) return {3, 2};
    if (count <= 8) return {4, 2};
    return {4, (count + 3) / 4};
}

void OverviewPanel::resizeEvent(QResizeEvent* event) {
    FrameControl::resizeEvent(event);
    layoutPlaces();
}

void OverviewPanel::layoutPlaces() {
    if (places_.empty()) return;
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect inside = contentsOf(this, option);
    const auto [columns, rows] = gridFor(int(places_.size()));
    const int gap = 4;
    const int cellWidth = (inside.width() - (columns - 1) * gap) / columns;
    const int cellHeight = (inside.height() - (rows - 1) * gap) / rows;
    for (std::size_t i = 0; i < places_.size(); ++i) {
        const int column = int(i) % columns;
        const int row = int(i) / columns;
        places_[i]->setGeometry(inside.left() + column * (cellWidth + gap),
                                inside.top() + row * (cellHeight + gap), std::max(1, cellWidth),
                                std::max(1, cellHeight));
    }
}
