#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/Scheduler.h"

namespace dovrel::agent {

// When the rule asks whether the link carries more, and how much more: a quarter above the rate at first
// (the probing gain of congestion controllers that probe for room), then, while the link carries them,
// each with twice the excess of the one before (a half, then the rate again at most), so that a link
// three times as fast is found in three. After one it did not carry, the next goes half way there, and
// they come further apart each time, up to ten seconds, so that a link that got faster is found within
// about twenty.
class Probe {
public:
    // The model's gain: a quarter more (as congestion controllers that probe for room ask).
    static constexpr double firstExcess = 0.25;
    // A couple of the client's acknowledgements after a change, enough to judge it by.
    static constexpr std::chrono::seconds firstWait{2};
    // Measured: further apart than this, a link that got faster is found later than twenty seconds.
    static constexpr std::chrono::seconds longestWait{10};

    // From now on as at the start: after a change of the rate for the link. What a probe before it failed
    // at says nothing of the link now (one that got slower would be probed at twice and more what it carries).
    void restart(Instant now);
    bool due(Instant now) const { return now >= next_; }
    // What a probe from `bitRate` asks for.
    int64_t target(int64_t bitRate) const;
    // The link carried it; `from`: the rate it went from, where the probe asked that of the link.
    void carried(Instant now, std::optional<int64_t> from = {});
    // The rate the last probe the link carried went from, where that was after `since`: a queue now is the
    // probe's, which its round trips had not shown yet.
    std::optional<int64_t> carriedSince(Instant since) const {
        return from_ && from_->at >= since ? std::optional(from_->rate) : std::nullopt;
    }
    // Nothing went past the rate (a screen that fell quiet meanwhile): the link said nothing, so the next,
    // as this one, comes as soon as one after a change.
    void unasked(Instant now) { next_ = now + firstWait; }
    // The link did not carry `bitRate`.
    void failed(Instant now, int64_t bitRate);

private:
    double excess_ = firstExcess;
    int64_t bound_ = 0; // what the last probe the link did not carry asked for; 0: none
    Duration wait_ = firstWait;
    Instant next_{};
    struct From {
        Instant at;
        int64_t rate;
    };
    std::optional<From> from_; // the last carried probe's, where it asked that of the link
};

} // namespace dovrel::agent
