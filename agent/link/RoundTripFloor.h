#pragma once

#include <chrono>
#include <optional>

#include "runtime/Scheduler.h"

namespace dovrel::agent {

// The way's own round trip: a windowed minimum of the round trips judged, refreshed by a short dip. It
// is the least judged, kept while round trips near it (within `near` of it) keep coming; none near it
// for `life` and it is old: the way may have got longer, or a queue of the agent's own stood all along,
// and only a moment at a lower rate, which empties that queue, shows the way again. A round trip
// below it is the floor at once. The first is the one the handshake's exchanges measured, before any
// video went out: it holds once an acknowledgement of the session comes near it (a client may hold each
// back for tens of milliseconds, and a queue above an unconfirmed floor may be only that).
class RoundTripFloor {
public:
    using microseconds = std::chrono::microseconds;

    // Longer than a few probes and their aftermath, so that a floor seen before them still holds after.
    static constexpr std::chrono::seconds life{10};
    // A couple of the client's acknowledgements (it acknowledges once or twice a second): the handshake's
    // floor is old once this many came and none came near it.
    static constexpr std::chrono::seconds span{2};

    // The round trip the handshake's exchanges measured.
    void start(Instant at, microseconds measured);
    void see(Instant at, microseconds judged, microseconds near);
    // What a dip showed: the way's round trip now.
    void learn(Instant at, microseconds least);
    std::optional<microseconds> value() const { return floor_; }
    bool old(Instant now) const { return floor_ && now - seen_ > (confirmed_ ? Duration(life) : Duration(span)); }
    bool confirmed() const { return confirmed_; }

private:
    std::optional<microseconds> floor_;
    bool confirmed_ = false;
    Instant seen_{};
};

} // namespace dovrel::agent
