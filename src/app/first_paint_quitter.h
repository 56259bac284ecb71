#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

// Quits the application once the watched window has painted for the first time: the end of
// start-up as a user sees it (`--exit-after-shown`). Header-only, so the benchmark's baseline
// can time itself the same way without linking the program's library.
class FirstPaintQuitter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !quitting_) {
            quitting_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);  // after this paint has finished
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool quitting_ = false;
};
