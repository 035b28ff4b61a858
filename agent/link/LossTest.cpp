#include "agent/link/LossTest.h"

#include <algorithm>

namespace dovrel::agent {

LossTest::Verdict LossTest::judge(Instant now, double loss, double asksPerSecond, bool persisted) {
    if (loss < before_ * fellTo || asksPerSecond < asksBefore_ * fellTo || !persisted) {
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
