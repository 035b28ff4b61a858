#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/Scheduler.h"

namespace dovrel::agent {

// A moment at a lower rate, and what the round trips of its second half show: a queue of the picture's
// own drains in it. It learns the way's own round trip again (the floor), drains what a failed probe
// queued, or tells whether a queue that stood through a lowering is the picture's or another flow's (or
// the client's held acknowledgements, which stand whatever the picture does).
class Dip {
public:
    using microseconds = std::chrono::microseconds;
    enum class Kind { floor, drain, trial };

    // `back`: the rate to go back to; `carried`, for a trial: what the link carries if the queue drains.
    void begin(Kind kind, Instant at, Duration length, int64_t back, int64_t carried = 0) {
        kind_ = kind;
        at_ = at;
        length_ = length;
        back_ = back;
        carried_ = carried;
    }
    Kind kind() const { return kind_; }
    int64_t back() const { return back_; }
    int64_t carried() const { return carried_; }
    bool over(Instant now) const { return now - at_ >= length_; }
    Instant secondHalf() const { return at_ + length_ / 2; }
    // Whether `least`, the least round trip of the second half, shows the queue drained: near `floor`
    // (where a round trip confirmed it), or below `queued` above it by the threshold at least (another
    // flow keeps the queue as full as it was).
    static bool drained(std::optional<microseconds> least, microseconds floor, bool confirmed, microseconds threshold,
                        std::optional<microseconds> queued) {
        if (!least) return false;
        return (confirmed && *least <= floor + threshold / 2) || (queued && *least + threshold <= floor + *queued);
    }

private:
    Kind kind_ = Kind::floor;
    Instant at_{};
    Duration length_{};
    int64_t back_ = 0;
    int64_t carried_ = 0;
};

} // namespace dovrel::agent
