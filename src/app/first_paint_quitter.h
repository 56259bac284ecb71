#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>

// Quits the application once the watched window has painted for the first time: the end of
// start-up as a user sees it (`--exit-after-shown`). It prints "first-paint NS" (the monotonic
// clock) first, so a benchmark stops its clock there and not after the teardown. Header-only, so
// the benchmark's baseline can time itself the same way without linking the program's library.
class FirstPaintQuitter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !quitting_) {
            quitting_ = true;
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("first-paint %lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);  // after this paint has finished
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool quitting_ = false;
};
