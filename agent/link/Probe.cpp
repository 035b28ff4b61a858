#include "agent/link/Probe.h"

#include <algorithm>

namespace dovrel::agent {

void Probe::restart(Instant now) {
    from_.reset();
    bound_ = 0;
    excess_ = firstExcess;
    wait_ = firstWait;
    next_ = now + wait_;
}

int64_t Probe::target(int64_t bitRate) const {
    if (bound_ > bitRate) return bitRate + (bound_ - bitRate) / 2;
    return static_cast<int64_t>(static_cast<double>(bitRate) * (1 + excess_));
}

void Probe::carried(Instant now, std::optional<int64_t> from) {
    from_ = from ? std::optional(From{now, *from}) : std::nullopt;
    // One that went only half way to where the last failed says nothing of going further.
    excess_ = bound_ ? firstExcess : std::min(excess_ * 2, 1.0);
    wait_ = firstWait;
    next_ = now;
    bound_ = 0;
}

void Probe::failed(Instant now, int64_t bitRate) {
    from_.reset();
    excess_ = firstExcess;
    wait_ = std::min<Duration>(wait_ * 2, longestWait);
    next_ = now + wait_;
    bound_ = bound_ ? 0 : bitRate; // half way to it, once
}

} // namespace dovrel::agent
