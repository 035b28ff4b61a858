#pragma once

#include <chrono>

#include "runtime/Scheduler.h"

namespace dovrel::agent {

// Losses with no queue to show for them are load (a router that queues each flow apart drops what goes
// past its share, fewer at a lower rate) or the link's own (a radio link loses as many at any rate). A
// small estimate of loss against rate tells them apart: the share of pieces lost at the rate, and at
// half of it for a while. Losses that fell with the rate bound it; those that went on do not, and call
// for copies instead.
class LossTest {
public:
    enum class Verdict { load, theLinks, tooThick };
    // Losses that fell below this share of what they were fell with the rate (half the pieces, and each
    // picture half as likely to lose one: a quarter, with room for the asks' coarseness); so did asks
    // that thinned below it (losses of the link's own thin to half with half the pieces).
    static constexpr double fellTo = 0.4;
    // Asks this thick a second tell nothing: a client asks at most a few times a second however much it
    // loses.
    static constexpr double thickAsks = 3;
    // Tests this far apart at first, twice as far after each that found the losses the link's own.
    static constexpr std::chrono::seconds firstGap{20};
    static constexpr std::chrono::seconds longestGap{160};

    bool due(Instant now) const { return now >= next_; }
    void begin(double loss, double asksPerSecond) {
        before_ = loss;
        asksBefore_ = asksPerSecond;
    }
    // What the losses at half the rate, `loss` and `asksPerSecond`, say, and whether they came in each
    // second of the test (`persisted`): losses of load stop once the rate is below the link, and asks as
    // thick as the client asks at all tell only that the loss was at least that.
    Verdict judge(Instant now, double loss, double asksPerSecond, bool persisted);
    // A verdict of the link's own that copies proved wrong: the next test may come at once.
    void mistaken(Instant now) {
        gap_ = firstGap;
        next_ = now;
    }

private:
    double before_ = 0, asksBefore_ = 0;
    Duration gap_ = firstGap;
    Instant next_{};
};

} // namespace dovrel::agent
