/*
 * Keeps the least judged round trip and when one near it last came; start leaves it unconfirmed
 * until see or learn confirm it.
 */
#include "agent/link/RoundTripFloor.h"

namespace dovrel::agent {

void RoundTripFloor::start(Instant at, microseconds measured) {
    floor_ = measured;
    seen_ = at;
    confirmed_ = false;
}

void RoundTripFloor::see(Instant at, microseconds judged, microseconds near) {
    if (!floor_ || judged < *floor_) floor_ = judged;
    // One further off leaves seen_ as it was, so the floor ages.
    if (judged > *floor_ + near) return;
    seen_ = at;
    confirmed_ = true;
}

void RoundTripFloor::learn(Instant at, microseconds least) {
    floor_ = least;
    seen_ = at;
    confirmed_ = true;
}

} // namespace dovrel::agent
