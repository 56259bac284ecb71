/*
 * Keeps the deque split in two parts: the first inFlight_ entries carry message ids awaiting
 * acknowledgement, and the rest wait unsent. Each method here keeps that split intact.
 */
#include "publish/reading_queue.h"

#include <algorithm>

void ReadingQueue::push(QByteArray payload) {
    if (capacity_ == 0) {
        ++dropped_;
        return;
    }
    if (entries_.size() >= capacity_) {
        // Dropping the oldest entry while it is in flight shrinks the sent part too, so inFlight_
        // still counts exactly the front entries.
        if (entries_.front().messageId != 0) --inFlight_;
        entries_.pop_front();
        ++dropped_;
    }
    entries_.push_back({std::move(payload), 0});
}

std::optional<QByteArray> ReadingQueue::nextToSend(std::size_t maxInFlight) const {
    if (inFlight_ >= maxInFlight || inFlight_ >= entries_.size()) return std::nullopt;
    return entries_[inFlight_].payload;
}

void ReadingQueue::markSent(int messageId) {
    if (inFlight_ >= entries_.size()) return;
    entries_[inFlight_].messageId = messageId;
    ++inFlight_;
}

bool ReadingQueue::acknowledge(int messageId) {
    // Only the sent part is searched, so an acknowledgement for an entry that resendAll has
    // already reset to id 0 matches nothing.
    const auto end = entries_.begin() + std::ptrdiff_t(inFlight_);
    const auto found = std::find_if(
        entries_.begin(), end, [messageId](const Entry& e) { return e.messageId == messageId; });
    if (found == end) return false;
    entries_.erase(found);
    --inFlight_;
    return true;
}

void ReadingQueue::resendAll() {
    for (std::size_t i = 0; i < inFlight_; ++i) entries_[i].messageId = 0;
    inFlight_ = 0;
}
