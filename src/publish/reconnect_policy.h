#pragma once

#include <chrono>
#include <optional>

// When the publisher tries a broker again, and when a client id is being taken over. Pure: the
// publisher's thread tells it how each connection ended and sleeps for what it says.
//
// Waits double from 1 s up to 15 s while the broker stays away (a broker back after a restart is
// used within 15 s). A connection that lasted at least 5 s was steady: the next wait starts at
// 1 s again. Connections that end sooner than that do not reset the waits, and three of them in a
// row, or a broker that says so, mean another client is using the same id.
class ReconnectPolicy {
  public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kFirstWait = std::chrono::seconds(1);
    static constexpr Duration kLongestWait = std::chrono::seconds(15);
    static constexpr Duration kSteadyConnection = std::chrono::seconds(5);
    static constexpr int kShortConnectionsForTakeover = 3;
    // A certificate that is not trusted is not mended in seconds: a renewal on the broker's side.
    static constexpr Duration kUntrustedCertificateWait = std::chrono::minutes(5);

    // A connection that came up lasted this long; tookOver when the broker said another client
    // took the session over. Returns true when a takeover should be told now (once a run of them).
    [[nodiscard]] bool connectionEnded(Duration lasted, bool tookOver);
    // How long to wait before the next attempt; each call doubles the one after, up to the cap.
    [[nodiscard]] Duration nextWait();

  private:
    Duration wait_ = kFirstWait;
    int shortConnections_ = 0;
    bool takeoverTold_ = false;
};
