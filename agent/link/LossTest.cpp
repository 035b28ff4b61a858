#include "agent/link/LossTest.h"

#include <algorithm>

#include "agent/link/BrokenPictures.h"

namespace dovrel::agent {

namespace {

double perPicture(const LinkSignals::Evidence& seen) {
    return seen.pictures > 0 ? static_cast<double>(seen.pieces) / static_cast<double>(seen.pictures) : 1;
}

} // namespace

double LossTest::pieceLoss(const LinkSignals::Evidence& seen) {
    if (seen.pictures == 0 || seen.pieces == 0 || seen.seconds <= 0) return 0;
    // Asks as thick as `thickAsks` say only that at least as many pictures were broken.
    const auto asks = static_cast<double>(seen.lostAsks);
    const double lost = asks / seen.seconds >= thickAsks ? asks : broken::pictures(asks, seen.seconds);
    return broken::pieceLoss(std::min(lost / static_cast<double>(seen.pictures), 0.99), perPicture(seen));
}

LossTest::Verdict LossTest::judge(Instant now, const Half& look) {
    const LinkSignals::Evidence& half = look.seen;
    const double asks = static_cast<double>(half.lostAsks);
    const bool thick = look.blind || (half.seconds > 0 && asks / half.seconds >= thickAsks);
    if (thick && !toldBefore() && !look.lowest) {
        before_ = pieceLoss(half);
        return Verdict::halfAgain;
    }
    // Asks as thick as a client asks at all before said only that the loss was at least that: thinning,
    // they fell with the rate.
    const bool thinned = !look.lowest && !toldBefore() && asks < asksBefore_ * half.seconds * fellTo;
    // The asks the loss before would bring at half the rate: few pieces lost, few asks either way.
    const double pictures = static_cast<double>(half.pictures);
    const double expected = broken::asks(pictures * broken::pictureLoss(before_, perPicture(half)), half.seconds);
    const bool stayed = !thinned && asks > 0 && (thick || asks >= expected * fellTo);
    if (stayed && look.unfilled && !look.lowest) {
        before_ = pieceLoss(half);
        bursts_ = true;
        return Verdict::halfAgain;
    }
    // Down at the lowest rate after bursts that never fitted, any loss at all is the link's own: fewer
    // asks there say only that the pictures sent were fewer and smaller.
    own_ = stayed || (bursts_ && look.lowest && asks > 0);
    loadAt_ = 0;
    if (!own_) {
        if (!thinned && expected < enoughAsks && !look.last) return Verdict::undecided;
        loadAt_ = look.rate;
        // Losses gone where the pictures did not fill the rate say only that their bursts fit there: where
        // losses come again, the rate they were first seen at still stands for the copies.
        open_ = look.unfilled;
        gap_ = firstGap;
        next_ = now + gap_;
        return Verdict::load;
    }
    open_ = false;
    next_ = now + gap_;
    gap_ = std::min<Duration>(gap_ * 2, longestGap);
    return Verdict::theLinks;
}

} // namespace dovrel::agent
