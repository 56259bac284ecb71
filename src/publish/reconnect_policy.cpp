/*
 * Tracks the back-off and runs of short connections; the publisher's thread reports each ended
 * connection and then asks how long to wait.
 */
#include "publish/reconnect_policy.h"

#include <algorithm>

bool ReconnectPolicy::connectionEnded(Duration lasted, bool tookOver) {
    const bool steady = lasted >= kSteadyConnection;
    shortConnections_ = steady ? 0 : shortConnections_ + 1;
    if (steady && !tookOver) {
        wait_ = kFirstWait;
        takeoverTold_ = false;
    }
    // A takeover is told once per run: takeoverTold_ stays set until a steady connection without a
    // takeover clears it.
    if (!takeoverTold_ && (tookOver || shortConnections_ >= kShortConnectionsForTakeover)) {
        takeoverTold_ = true;
        return true;
    }
    return false;
}

ReconnectPolicy::Duration ReconnectPolicy::nextWait() {
    const Duration now = wait_;
    wait_ = std::min<Duration>(wait_ * 2, kLongestWait);
    return now;
}
