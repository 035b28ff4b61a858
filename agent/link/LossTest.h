#pragma once

#include <chrono>
#include <cstddef>

#include "runtime/Scheduler.h"

namespace dovrel::agent {

// Losses with no queue to show for them are load (a router that queues each flow apart drops what goes
// past its share, fewer at a lower rate) or the link's own (a radio link loses as many at any rate). A
// small estimate of loss against rate tells them apart: the share of pieces lost at the rate, and at
// half of it for a while. Losses that fell with the rate bound it; those that went on do not, and call
// for copies instead.
class LossTest {
public:
    enum class Verdict { undecided, load, theLinks, tooThick };
    // Fewer asks than this share of those the loss before would bring at half the rate: the losses fell
    // with the rate (half the pieces, and each picture half as likely to lose one: a quarter, with room
    // for the asks' coarseness).
    static constexpr double fellTo = 0.4;
    // A test that saw fewer goes on until the loss before would have brought this many asks: chance alone
    // leaves the link's own losses below `fellTo` of two asks one test in seven, of six one in sixteen.
    static constexpr double enoughAsks = 6;
    // And no longer than this: losses that bring an ask a second at half the rate bring that many.
    static constexpr std::chrono::seconds longest{6};
    // Asks this thick a second tell nothing: a client asks at most a few times a second however much it
    // loses.
    static constexpr double thickAsks = 3;
    // Tests this far apart at first, twice as far after each that found the losses the link's own.
    static constexpr std::chrono::seconds firstGap{20};
    static constexpr std::chrono::seconds longestGap{160};

    bool due(Instant now) const { return now >= next_; }
    // The last test found the losses the link's own, and the next is not due: a probe does not fail on them.
    bool linksOwn(Instant now) const { return own_ && !due(now); }
    // The share of pieces lost before the test, and the asks a second.
    void begin(double loss, double asksPerSecond) {
        before_ = loss;
        asksBefore_ = asksPerSecond;
    }
    // What `asks` for lost pictures at half the rate say, over `pictures` that went out in `pieces`, with
    // `asksPerSecond` (as thick as the client asks at all: the loss was at least that); too few to tell
    // are undecided until the `last` look.
    Verdict judge(Instant now, std::size_t asks, std::size_t pictures, std::size_t pieces, double asksPerSecond,
                  bool last);
    // A verdict of the link's own that copies proved wrong: the next test may come at once.
    void mistaken(Instant now) {
        own_ = false;
        gap_ = firstGap;
        next_ = now;
    }

private:
    double before_ = 0, asksBefore_ = 0;
    bool own_ = false;
    Duration gap_ = firstGap;
    Instant next_{};
};

} // namespace dovrel::agent
