#pragma once

#include "protocol/reading.h"
#include "present/segments.h"
#include "ui/controls.h"

#include <QRect>
#include <array>
#include <optional>

// The imitation of the meter's display in the frame "实时电流值": four seven-segment digits,
// three decimal points, the minus bar, the unit and AC/DC. Segments and points are boxes that
// take the window-frame colour when lit and the button face (the panel itself) when not.
//
// For screen readers the panel's accessible name (and value) is what it shows, as a sentence:
// "4.52 A AC", "overload"; it follows every reading and the language.
class ReadoutPanel : public FrameControl {
    Q_OBJECT
  public:
    explicit ReadoutPanel(QWidget* parent);

    void showReading(const Reading& reading);
    // The zero a view opens with: drawn as a reading, as the window has always done, but no
    // meter said it, so a screen reader hears "no reading" until a live one comes.
    void showOpeningReading(const Reading& reading);
    // No live reading to show (the meter is gone): four dashes, no point, no minus bar, so the
    // last reading is never taken for a live one.
    void showNoReading();
    // Lights the segments of one symbol code at a digit position 0..3; an unknown code or
    // position leaves the display as it is.
    void drawDigit(int position, int code);

    [[nodiscard]] PictureControl* segment(Segment segment, int position) const {
        return segments_[std::size_t(segment)][std::size_t(position)];
    }
    [[nodiscard]] PictureControl* decimalPoint(int k) const { return points_[std::size_t(k)]; }
    [[nodiscard]] PictureControl* minusBar() const { return minusBar_; }
    [[nodiscard]] PictureControl* spareBox() const { return spareBox_; }
    [[nodiscard]] LabelControl* unitLabel() const { return unitLabel_; }
    [[nodiscard]] LabelControl* acdcLabel() const { return acdcLabel_; }

    // Where the display's boxes sit in the panel, in twips, so a smaller readout (the overview's)
    // can draw the same figure to its own scale.
    [[nodiscard]] static QRect segmentTwips(Segment segment, int position);
    [[nodiscard]] static QRect pointTwips(int k);
    [[nodiscard]] static QRect minusBarTwips();

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void retranslate();
    // Larger than its place in twips (a grown window): the display scaled as a whole, centred.
    void scaleToSize();
    void nameReading();
    void draw(const Reading& reading);

    std::optional<Reading> shown_;  // the live reading on display; none before one or after a loss
    std::array<std::array<PictureControl*, 4>, 7> segments_{};  // [Segment][position]
    std::array<PictureControl*, 3> points_{};
    PictureControl* minusBar_ = nullptr;
    PictureControl* spareBox_ = nullptr;  // an unused box of the display's design
    LabelControl* unitLabel_ = nullptr;
    LabelControl* acdcLabel_ = nullptr;
    double scale_ = 1.0;
};
