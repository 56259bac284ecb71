#pragma once

#include "link/port_map.h"
#include "session/meter_session.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

struct MeterFleetOptions {
    // The 10 ms timer drives tick() once start() is called; tests leave it off and call tick().
    bool runTimer = true;
};

// One place a meter may be linked on: a mapped device and the session that reads it.
struct FleetMeter {
    int port = 0;      // the port number it is mapped on (1..10)
    QString device;    // the mapped device path
    QString identity;  // its lasting identity: the by-id link of its adapter, else the device
    QString name;      // what the meter is called: its given name, else the port's short name
    std::unique_ptr<MeterSession> session;
};

// Several meters at once: one MeterSession per mapped device, each with its own link that probes
// only its own port, so a meter unplugged, silent or flooding its line never holds up or drops the
// others, and a port that holds no meter is probed again and again until one answers. All
// sessions step on one 10 ms timer.
//
// A device is read by one session only: two port numbers mapped to one device (the same path, a
// symlink to it, or its /dev/serial/by-id link) keep the lower number and say so in problems().
// What cannot be told apart from two meters is one meter whose line reaches two adapters (a
// splitter, a loop-back): two devices of their own, each answering, are two meters here.
//
// A meter is called by its port's short name (ttyUSB0, COM3) until it is given a name against its
// identity (setName); two meters never share a name: the later port's meter is then called by its
// name and its port number (L1-2), and problems() says why.
class MeterFleet : public QObject {
    Q_OBJECT
  public:
    explicit MeterFleet(const PortMap& ports, MeterFleetOptions options = {},
                        QObject* parent = nullptr);
    ~MeterFleet() override;

    // Starts every session's link, and unless told not to, the timer.
    void start();
    void stopTimer() { timer_.stop(); }
    // One 10 ms step of every session, then ticked().
    void tick();

    // Every mapped device, in port order, linked or not.
    [[nodiscard]] int size() const { return int(meters_.size()); }
    [[nodiscard]] const FleetMeter& meter(int index) const { return meters_[std::size_t(index)]; }
    [[nodiscard]] MeterSession& session(int index) { return *meters_[std::size_t(index)].session; }
    // The meters linked now, in port order.
    [[nodiscard]] std::vector<int> linkedMeters() const;
    [[nodiscard]] int linkedCount() const { return int(linkedMeters().size()); }

    // Names the meter of this identity (empty: back to its port's short name). Kept for an
    // identity that is not mapped now, should it come.
    void setName(const QString& identity, const QString& name);
    [[nodiscard]] const QHash<QString, QString>& names() const { return names_; }

    // What is wrong with the map and the names, in words, oldest first.
    [[nodiscard]] const QStringList& problems() const { return problems_; }

  Q_SIGNALS:
    void meterLinked(int index, const QString& name, const QString& identity);
    void meterLost(int index, const QString& name, const QString& identity);
    void meterRenamed(int index, const QString& name);
    void problemFound(const QString& text);
    void ticked();

  private:
    void nameMeters();
    void tellProblem(const QString& text);

    MeterFleetOptions options_;
    std::vector<FleetMeter> meters_;
    QHash<QString, QString> names_;  // identity -> given name
    QStringList problems_;
    QTimer timer_;
};
