#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM as a Qt signal on the event loop, so a program ends between two events with
// its output complete and its files and sockets closed. The handler only writes the signal's number
// into a pipe that a socket notifier reads; a second signal of the same kind gets the default
// action, so a run that hangs can still be ended. Elsewhere than Unix it does nothing.
class StopSignals : public QObject {
    Q_OBJECT
  public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

  Q_SIGNALS:
    void stopRequested(int signalNumber);

  private:
    void takeSignal();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};
