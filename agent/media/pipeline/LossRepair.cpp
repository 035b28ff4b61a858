#include "agent/media/pipeline/LossRepair.h"

namespace dovrel::agent {

void LossRepair::keyframeAsked(Instant now) {
    const std::lock_guard guard(lock_);
    keyframeAskedAt_ = now;
    joiningAsks_ = 0;
}

LossRepair::Verdict LossRepair::clientAsked(Instant now, Duration pictureInterval) {
    const std::lock_guard guard(lock_);
    Verdict verdict;
    const bool askedLately = lastAskAt_ && now - *lastAskAt_ < stillAsksApart;
    lastAskAt_ = now;
    // A joining client asks as it joins and once more as its window opens; asks beyond those while the
    // pictures flow are for pictures lost.
    if (keyframeAskedAt_ && now - *keyframeAskedAt_ < joinGrace && ++joiningAsks_ <= joiningAsksAtMost)
        verdict.why = LinkRate::Ask::joining;
    else if (pictureInterval >= stillInterval && !askedLately)
        verdict.why = LinkRate::Ask::still;
    if (verdict.why == LinkRate::Ask::lost) {
        lastLossAt_ = now;
        verdict.startRepairing = !repairing_;
        repairing_ = true;
    }
    return verdict;
}

bool LossRepair::repairing() const {
    const std::lock_guard guard(lock_);
    return repairing_;
}

bool LossRepair::calmed(Instant now) {
    const std::lock_guard guard(lock_);
    if (!repairing_ || now - lastLossAt_ < calmAfter) return false;
    repairing_ = false;
    return true;
}

} // namespace dovrel::agent
