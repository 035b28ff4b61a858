#pragma once

#include <cstdint>
#include <deque>

#include "agent/link/RoundTripFloor.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// What the link carries: a windowed maximum of the rates it carried whole (what went out while no queue
// grew and nothing was lost, or a probe it carried), cut down at once where a queue says it carries
// less now. A sample older than the window goes, unless no newer one came: a screen that sends less
// than the link carries (a still one) says nothing of the link, and leaves what is known as it was.
class CarriedRate {
public:
    // As long as the round trip's floor lives: a few probes' worth.
    static constexpr std::chrono::seconds window = RoundTripFloor::life;

    void add(Instant at, int64_t bitRate);
    // The link carried `bitRate` now, where it had carried more.
    void cut(Instant at, int64_t bitRate);
    // 0 while nothing is known.
    int64_t value() const { return samples_.empty() ? 0 : samples_.front().bitRate; }

private:
    struct Sample {
        Instant at;
        int64_t bitRate;
    };
    // Falling rates from the oldest on: the front is the most of the window.
    std::deque<Sample> samples_;
};

} // namespace dovrel::agent
