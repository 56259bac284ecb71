#pragma once

#include <QLabel>
#include <QString>

class QEvent;

// The name of the meter a view shows, in large type at the top right of the view, beside its
// title (and over an alarm's band): with several meters there is never a doubt whose readout,
// curve or records are on screen. Hidden while the window reads one meter.
class MeterNameTag : public QLabel {
  public:
    explicit MeterNameTag(QWidget* view);

    // The meter's name, drawn in its colour; an empty name hides the tag.
    void showName(const QString& name, const QColor& colour);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Top right of the view, whatever its size.
    void place();
};
