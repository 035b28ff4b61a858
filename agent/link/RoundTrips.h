#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "agent/core/ControlLinkReading.h"
#include "agent/link/RoundTripFloor.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// The control connection's round trips, out of what the kernel keeps of its socket: each acknowledgement
// of the agent's own data moves the smoothed estimate an eighth of the way towards its round trip, so a
// move, with the count of acknowledgements it holds, gives what they measured; the client's own messages
// (keyframe asks, input, files) move nothing. The round trip judged is the least of the last two (one
// alone may have been held back); the floor (RoundTripFloor) is what the judged ones come down to. Each
// queue of the video's shows above the floor; segments sent again say it overflowed.
class RoundTrips {
public:
    using microseconds = std::chrono::microseconds;
    struct Sample {
        Instant at;
        microseconds value; // for a judged one, the least of the last two
    };
    // A queue counts this far above the floor, and a quarter of the floor more (a longer way jitters
    // more): above what a calm link shows (the pictures' own bursts in front of a few Mbit/s), well within
    // a router's 50 ms.
    static constexpr std::chrono::milliseconds queueMargin{20};
    // Linux holds an acknowledgement back this long at least (its delayed acknowledgement's shortest).
    static constexpr std::chrono::milliseconds heldBack{40};
    // The two judged together come within this long; one judged longer ago says nothing of the queue now.
    static constexpr std::chrono::seconds fresh{3};

    void reading(Instant at, const ControlLinkReading& reading);
    void forgetBefore(Instant t);

    RoundTripFloor& floor() { return floor_; }
    const RoundTripFloor& floor() const { return floor_; }
    microseconds queueThreshold() const { return queueMargin + floor_.value().value_or(microseconds{}) / 4; }
    const std::deque<Sample>& samples() const { return samples_; }
    const std::deque<Sample>& judged() const { return judged_; }
    const std::deque<Instant>& sentAgain() const { return sentAgain_; }
    // The least judged in [from, to]; nothing when none was.
    std::optional<microseconds> leastJudged(Instant from, Instant to) const;

private:
    void sample(Instant at, microseconds value);

    std::deque<Sample> samples_, judged_;
    std::deque<Instant> sentAgain_;
    std::optional<ControlLinkReading> last_;
    int heldUp_ = 0; // readings still to leave out
    RoundTripFloor floor_;
};

} // namespace dovrel::agent
