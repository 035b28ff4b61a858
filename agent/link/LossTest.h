#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "agent/link/LinkSignals.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// Losses with no queue to show for them are load (a router that queues each flow apart drops what goes
// past its share, fewer at a lower rate) or the link's own (a radio link loses as many at any rate). A
// small estimate of loss against rate tells them apart: the share of pieces lost at the rate, and at
// half of it for a while. Losses that fell with the rate bound it; those that went on do not, and call
// for copies instead.
class LossTest {
public:
    enum class Verdict { undecided, load, theLinks, halfAgain };
    // Fewer asks than this share of those the loss before would bring at half the rate: the losses fell
    // with the rate (half the pieces, and each picture half as likely to lose one: a quarter, with room
    // for the asks' coarseness).
    static constexpr double fellTo = 0.4;
    // A test that saw fewer goes on until the loss before would have brought this many asks: chance alone
    // leaves the link's own losses below `fellTo` of two asks one test in seven, of six one in sixteen.
    static constexpr double enoughAsks = 6;
    // And no longer than this: losses that bring an ask a second at half the rate bring that many.
    static constexpr std::chrono::seconds longest{6};
    // Asks this thick a second tell nothing: the client's spacing leaves three quarters of the time blind,
    // and they may stand for a few broken pictures a second or for all of them.
    static constexpr double thickAsks = 3;
    // Tests this far apart at first, twice as far after each that found the losses the link's own.
    static constexpr std::chrono::seconds firstGap{20};
    static constexpr std::chrono::seconds longestGap{160};

    // The share of pieces lost that the asks of `seen` tell, over the pictures and pieces that went out
    // (the asks' spacing undone; all pictures broken at most; thick asks: at least).
    static double pieceLoss(const LinkSignals::Evidence& seen);

    // Asked where losses persist: also at or below the rate a verdict of load left, which they contradict.
    bool due(Instant now, int64_t rate) const { return now >= next_ || contradicted(rate); }
    bool contradicted(int64_t rate) const { return loadAt_ > 0 && rate <= loadAt_; }
    // The last test found the losses the link's own, and the next is not due: a probe does not fail on them,
    // unless they come as thick as a client asks at all, which tells nothing.
    bool linksOwn(Instant now, double asksPerSecond) const { return own_ && now < next_ && asksPerSecond < thickAsks; }
    // The asks before the test told the loss there: they were not as thick as a client asks at all.
    bool toldBefore() const { return asksBefore_ < thickAsks; }
    // What the asks said before the test (and how thick they came lately), and the rate it began from.
    void begin(const LinkSignals::Evidence& before, int64_t rate) {
        before_ = pieceLoss(before);
        asksBefore_ = before.asksLately;
        from_ = open_ ? std::max(from_, rate) : rate;
        open_ = true;
        bursts_ = false;
    }
    // The highest rate the tests since the verdict before began from: where the losses were first seen.
    int64_t from() const { return from_; }
    // A look at half the rate: what it saw, at what rate, as if thick (`blind`: a queue stood meanwhile),
    // the `last` look, at the `lowest` rate there is; `unfilled`: the pictures took less than the rate, so
    // halving it changed only the pace of their bursts.
    struct Half {
        const LinkSignals::Evidence& seen;
        int64_t rate = 0;
        bool blind = false, last = false, lowest = false, unfilled = false;
    };
    // Too few asks to tell are undecided until the last look. Too thick before and now, half again tells,
    // down to the lowest rate: losses still that thick there did not fall with any of it. So does half
    // again where losses stayed at a rate the pictures did not fill: a burst bigger than the link's buffer
    // takes (a still screen's keyframe, as big at any rate) is lost until its pace comes near the link.
    Verdict judge(Instant now, const Half& look);
    // A verdict of the link's own that copies proved wrong: the next test may come at once.
    void mistaken(Instant now) {
        own_ = open_ = false;
        loadAt_ = 0;
        gap_ = firstGap;
        next_ = now;
    }

private:
    double before_ = 0, asksBefore_ = 0;
    int64_t loadAt_ = 0; // the rate a verdict of load left; 0: none
    int64_t from_ = 0;
    bool own_ = false, open_ = false; // open: no verdict since the last test began
    bool bursts_ = false;             // this test halved again for bursts that did not fit
    Duration gap_ = firstGap;
    Instant next_{};
};

} // namespace dovrel::agent
