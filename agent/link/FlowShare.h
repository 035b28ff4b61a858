#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/Scheduler.h"

namespace dovrel::agent {

// The picture's share of a link another flow fills: half of what the link carried before the trouble
// began, as two flows that share a link evenly take. A queue alone takes the picture no lower; a moment
// below it (Dip) tells a queue of the picture's own, which lifts the share, from another flow's, which
// the picture then lives beside until the round trips come back near the floor without it.
class FlowShare {
public:
    using microseconds = std::chrono::microseconds;

    // The rate comes down for the link at `at`: the first lowering in `memory` begins the trouble, the
    // link having carried `carried` before.
    void lowering(Instant at, int64_t carried, Duration memory) {
        if (at - lastLowering_ > memory) share_ = carried / 2;
        lastLowering_ = at;
    }
    int64_t share() const { return share_; } // 0: none
    void ours() { share_ = 0; }
    bool beside() const { return floorWithout_.has_value(); }
    // Another flow keeps the queue; the floor was `floor` without it.
    void anotherFlow(microseconds floor) { floorWithout_ = floor; }
    // Whether the flow has gone: round trips no further above the floor without it than `near`, all of
    // them for `quiet` (a flow that fills the link empties the queue now and then, for a moment).
    bool gone(Instant at, microseconds judged, microseconds near, Duration quiet) {
        if (!floorWithout_) return false;
        if (judged > *floorWithout_ + near) {
            nearSince_.reset();
            return false;
        }
        if (!nearSince_) nearSince_ = at;
        if (at - *nearSince_ < quiet) return false;
        floorWithout_.reset();
        nearSince_.reset();
        share_ = 0;
        return true;
    }

private:
    int64_t share_ = 0;
    Instant lastLowering_{};
    std::optional<microseconds> floorWithout_;
    std::optional<Instant> nearSince_;
};

} // namespace dovrel::agent
