#pragma once

#include <QByteArray>
#include <cstddef>
#include <deque>
#include <optional>

// The readings waiting for the broker, oldest first, each kept until the broker has acknowledged
// it (QoS 1). Bounded: when full, the oldest reading goes to make room and is counted as dropped.
// Entries are sent in order and at most maxInFlight wait for their acknowledgement at a time; when
// the connection is lost every unacknowledged entry is sent again on the next one (QoS 1 means at
// least once: a reading whose acknowledgement was lost arrives twice).
class ReadingQueue {
  public:
    explicit ReadingQueue(std::size_t capacity) : capacity_(capacity) {}

    void push(QByteArray payload);
    // The oldest entry not yet sent on this connection, when fewer than maxInFlight wait for
    // their acknowledgement.
    [[nodiscard]] std::optional<QByteArray> nextToSend(std::size_t maxInFlight) const;
    // The entry nextToSend gave went out as message id.
    void markSent(int messageId);
    // The broker acknowledged message id; false when it is not one of ours (or was dropped).
    bool acknowledge(int messageId);
    // The connection is gone: everything unacknowledged is to be sent again.
    void resendAll();

    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] bool isEmpty() const { return entries_.empty(); }
    [[nodiscard]] std::size_t inFlight() const { return inFlight_; }
    [[nodiscard]] qint64 droppedTotal() const { return dropped_; }

  private:
    struct Entry {
        QByteArray payload;
        int messageId = 0;  // 0: not sent on this connection
    };

    std::size_t capacity_;
    std::deque<Entry> entries_;
    std::size_t inFlight_ = 0;  // the first inFlight_ entries have been sent
    qint64 dropped_ = 0;
};
