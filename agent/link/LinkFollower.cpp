/*
 * Feeds the session's signals into the LinkRate rule under lock_. follow weighs them and hands the
 * results to the RateTaker outside lock_ but inside handing_, so each change reaches the taker
 * before a new begin can run.
 */
#include "agent/link/LinkFollower.h"

#include "agent/common/AgentLog.h"

namespace dovrel::agent {

LinkFollower::LinkFollower(Scheduler& clock, const LinkView& view, RateTaker& taker)
    : view_(view), taker_(taker), rule_(clock) {}

void LinkFollower::begin(SendRate base) {
    const std::lock_guard handing(handing_);
    {
        const std::lock_guard guard(lock_);
        rule_.reset(base);
        paced_ = 0;
        copies_ = {};
    }
    // Matches the cleared paced_ and copies_, so the next follow calls pace only if the rule asks
    // for something else.
    taker_.pace(0, {});
}

SendRate LinkFollower::base() const {
    const std::lock_guard guard(lock_);
    return rule_.base();
}

SendRate LinkFollower::current() const {
    const std::lock_guard guard(lock_);
    return rule_.current();
}

void LinkFollower::keyframeAsked(LinkRate::Ask why) {
    const std::lock_guard guard(lock_);
    rule_.keyframeAsked(why);
}

void LinkFollower::picture(std::size_t pieces, bool leftOut, std::size_t bytes) {
    const std::lock_guard guard(lock_);
    rule_.picture(pieces, leftOut, bytes);
}

void LinkFollower::follow() {
    const std::optional<ControlLinkReading> reading = view_.controlLink();
    const std::size_t backlog = view_.relayBacklog();
    const bool relay = view_.throughRelay();
    const std::lock_guard handing(handing_);
    std::optional<LinkRate::Change> change;
    SendRate before;
    int64_t pace = 0;
    Copies copies;
    bool paceChanged = false;
    {
        const std::lock_guard guard(lock_);
        // The relay's stream loses nothing, so copies are offered only off it.
        rule_.copiesPossible(!relay);
        if (reading) rule_.controlLink(*reading);
        rule_.backlog(backlog);
        before = rule_.current();
        change = rule_.decide();
        // Paced once the link has shown trouble: an unbroken link keeps its latency.
        if (rule_.lossesSeen()) pace = rule_.current().bitRate;
        copies = rule_.copies();
        // Only a change of pace or copies is handed on, so repeated weighings at one budget make
        // no call.
        paceChanged = pace != paced_ || copies != copies_;
        paced_ = pace;
        copies_ = copies;
    }
    if (paceChanged) taker_.pace(pace, copies);
    if (!change) return;
    print(change->logLine());
    // A change that keeps the rate held before it is logged but not handed to the encoder.
    if (change->rate != before) taker_.takeRate(change->rate);
}

} // namespace dovrel::agent
