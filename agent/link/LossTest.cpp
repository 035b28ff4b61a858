#include "agent/link/LossTest.h"

#include <algorithm>
#include <cmath>

namespace dovrel::agent {

LossTest::Verdict LossTest::judge(Instant now, std::size_t asks, std::size_t pictures, std::size_t pieces,
                                  double asksPerSecond, bool last) {
    // One ask for each picture that lost a piece at the loss before: few pieces lost, few asks either way.
    const double perPicture = pictures > 0 ? static_cast<double>(pieces) / static_cast<double>(pictures) : 0;
    const double expected = static_cast<double>(pictures) * (1 - std::pow(1 - before_, perPicture));
    // Asks as thick as the client asks at all before the test say only that the loss was at least that:
    // thinning, they fell with the rate.
    const bool thinned = asksBefore_ >= thickAsks && asksPerSecond < asksBefore_ * fellTo;
    own_ = !thinned && asks > 0 && static_cast<double>(asks) >= expected * fellTo;
    if (!own_) {
        if (!thinned && expected < enoughAsks && !last) return Verdict::undecided;
        gap_ = firstGap;
        next_ = now + gap_;
        return Verdict::load;
    }
    if (asksPerSecond >= thickAsks && asksBefore_ >= thickAsks) return Verdict::tooThick;
    next_ = now + gap_;
    gap_ = std::min<Duration>(gap_ * 2, longestGap);
    return Verdict::theLinks;
}

} // namespace dovrel::agent
