#include "agent/link/LinkRate.h"

#include <algorithm>
#include <cmath>

namespace dovrel::agent {

namespace {

int64_t share(int64_t bitRate, double of) { return static_cast<int64_t>(static_cast<double>(bitRate) * of); }
constexpr Duration span = LinkSignals::span;

} // namespace

LinkRate::LinkRate(Scheduler& clock) : clock_(clock) {}

void LinkRate::reset(SendRate base) {
    signals_.reset();
    carried_ = {}, dip_ = {}, flows_ = {}, lossTest_ = {}, copySwitch_ = {};
    base_ = base;
    floorRate_ = std::min(floorBitRate, base.bitRate);
    wire_ = base.bitRate;
    phase_ = Phase::steady;
    since_ = lowered_ = quietUntil_ = now();
    back_ = fillTo_ = 0;
    queueLeft_.reset(), deepestWhole_ = {};
    troubled_ = false;
    probe_.restart(now());
}

SendRate LinkRate::current() const {
    const int64_t bits = std::clamp(copySwitch_.on() ? wire_ / 2 : wire_, floorRate_, base_.bitRate);
    return base_.at(bits);
}

Copies LinkRate::copies() const { return {copySwitch_.on(), phase_ == Phase::probing ? fillTo_ : 0}; }

LinkRate::Change LinkRate::enter(Phase phase, int64_t wire, Reason why) {
    phase_ = phase;
    since_ = now();
    wire_ = std::clamp(wire, copySwitch_.on() ? 2 * floorRate_ : floorRate_, mostWire());
    if (wire_ < base_.bitRate || phase != Phase::steady) troubled_ = true;
    return {current(), why, copies()};
}

LinkRate::Change LinkRate::dip(Dip::Kind kind, int64_t rate, Duration length, int64_t back, Reason why,
                               int64_t carried) {
    dip_.begin(kind, now(), length, back, carried);
    return enter(Phase::dipping, std::min(rate, wire_), why);
}

LinkRate::Reading LinkRate::read(const LinkSignals::Evidence& e) {
    Reading r;
    const Instant t = now();
    const auto threshold = trips().queueThreshold();
    // Round trips back near the floor without another flow for a couple of spans: it has gone.
    if (e.judged && flows_.gone(t, *e.judged, threshold / 2, 2 * span)) trips().floor().learn(t, *e.judged);
    const auto floor = trips().floor().value();
    const bool confirmed = trips().floor().confirmed();
    if (e.judged && floor) r.queue = *e.judged - *floor;
    // Above a floor no acknowledgement of the session confirmed yet, a queue counts once judged twice (a
    // client holds an acknowledgement back now and then, not three in a row; losses may be the link's
    // own); one round trip alone above a confirmed floor by twice the threshold and more than a client
    // holds an acknowledgement back counts at once.
    r.full = r.queue && *r.queue > threshold && (confirmed || e.judgedCount > 1);
    // A queue judged a margin past the threshold is as deep as a router's shortest buffer keeps: how far
    // past the link went out it cannot say, unless one deeper came with nothing lost nor excused (the
    // buffer holds more: the queue's rise says how far). One round trip alone may be a picture's burst.
    r.deep = r.full && *r.queue > threshold + RoundTrips::queueMargin / 2 && *r.queue >= deepestWhole_;
    if (r.queue && !e.lostAsks && !e.sentAgain && t >= quietUntil_) deepestWhole_ = std::max(deepestWhole_, *r.queue);
    if (e.latest && floor && confirmed && *e.latest > *floor + 2 * threshold + RoundTrips::heldBack) {
        r.full = true;
        r.queue = std::max(r.queue.value_or(std::chrono::microseconds{}), *e.latest - *floor);
    }
    // The client sees nothing whole, the relay link backs up, control segments are lost beside a queue,
    // or beside pictures lost where no round trip says there is none: past the link. So is a queue, or
    // losses beside half of one (it overflows now and then, in bursts the round trips hardly show).
    if (e.nothingWhole)
        r.over = Reason::nothingWhole;
    else if (e.backedUp)
        r.over = Reason::linkBackedUp;
    else if (e.sentAgain > 0 && (r.full || (e.lostAsks > 0 && !r.queue)))
        r.over = Reason::queueOverflowed;
    else if (r.full || (e.lossesPersist && r.queue && *r.queue > threshold / 2 && confirmed))
        r.over = Reason::queueGrew;
    r.severe = e.nothingWhole || e.backedUp || e.asksLately >= losingAsks;
    // Since the rate last came down for a queue: it stood as it was, or it drains.
    if (r.full && queueLeft_ && t - lowered_ >= settle && t - lowered_ <= 2 * span) {
        r.stood = *r.queue > *queueLeft_ - RoundTrips::queueMargin / 2;
        r.draining = !r.stood;
    }
    return r;
}

std::optional<LinkRate::Change> LinkRate::decide() {
    const Instant t = now();
    const LinkSignals::Evidence e = signals_.look(t, since_ + settle);
    const Reading r = read(e);
    if (r.over || e.sentAgain > 0) troubled_ = true;
    if (phase_ == Phase::probing) return probing(e, r);
    // A queue soon after a probe was judged carried: back to where it began, as after one that failed.
    if (const auto from = probe_.carriedSince(t - span); from && phase_ == Phase::steady && r.over && !r.severe) {
        carried_.cut(t, *from);
        probe_.failed(t, wire_);
        return enter(Phase::steady, *from, *r.over);
    }
    // A dip, a loss test and a failed probe's drain are left to tell what they tell, unless the picture
    // loses as a link far below loses it.
    if (r.over && (phase_ == Phase::dipping || phase_ == Phase::testing || t < quietUntil_ ? r.severe : true))
        if (auto lowered = lower(e, r)) return lowered;
    if (phase_ == Phase::dipping) {
        if (!dip_.over(t)) return std::nullopt;
        // A drain that left the queue standing through its second half: the link carries less than it
        // drained at.
        if (dip_.kind() == Dip::Kind::drain) {
            const LinkSignals::Evidence late = signals_.look(t, dip_.secondHalf());
            if (const Reading stood = read(late); stood.full && stood.over)
                if (auto lowered = lower(late, stood)) return lowered;
        }
        return dipDone();
    }
    if (phase_ == Phase::testing) return testing(e, r);
    return steady(e, r);
}

std::optional<LinkRate::Change> LinkRate::lower(const LinkSignals::Evidence& e, const Reading& r) {
    const Instant t = now();
    // What the link carried meanwhile: what went out, less what the queue took of it (all where a lowering
    // left the queue as it was; half at most where it dropped what went out, or the queue is deep); a quiet
    // screen's says nothing of it. A shallow queue that drains since the last lowering is left to.
    const int64_t sent = e.sentRate >= share(wire_, queueShare) ? std::min(e.sentRate, wire_) : wire_;
    const bool dropped = r.over != Reason::queueGrew || r.severe || (r.deep && !r.draining);
    if (r.draining && !dropped) return std::nullopt;
    int64_t through = dropped ? share(sent, half) : sent;
    if (!dropped && !r.stood) {
        // The queue grew by `rise` in `seconds`: the link carried seconds / (seconds + rise) of it.
        const double seconds = std::chrono::duration<double>(std::max<Duration>(t - since_ - settle, span)).count();
        const auto risen = e.judgedCount > 1 ? *e.judged - *e.judgedFirst : *r.queue;
        const double rise = std::chrono::duration<double>(risen).count();
        // No further than where the link dropped what went out: a round trip or two held back by the
        // client's own stalls can rise by more than any queue.
        through = std::max(through / 2,
                           static_cast<int64_t>(static_cast<double>(sent) * seconds / (seconds + std::max(rise, 0.0))));
    }
    flows_.lowering(t, std::max(carried_.value(), wire_), LinkSignals::memory);
    const bool copies = copySwitch_.on();
    copySwitch_.turnOff(t, true);
    lowered_ = t;
    queueLeft_ = r.queue;
    probe_.restart(t);
    const int64_t least = copies ? 2 * floorRate_ : floorRate_;
    through = std::min(carried_.value() > 0 ? carried_.value() : through, through);
    const int64_t next = std::max(share(through, queueShare), least);
    const int64_t fair = flows_.share();
    if (!r.severe && next < fair) {
        // Beside another flow, or for a queue that only grew, the picture keeps its share; beside another
        // flow at its share, a queue is the flow's, and the way's now.
        if (wire_ > fair && (flows_.beside() || (!r.stood && !dropped))) return enter(Phase::steady, fair, *r.over);
        if (flows_.beside()) {
            learnFloor(e);
            return std::nullopt;
        }
        // Below the share only where a moment at half of it drains the queue: the picture's own. No lower
        // rate to try, and a queue that stands down here is not the picture's.
        if (share(fair, half) >= floorRate_) {
            return dip(Dip::Kind::trial, share(fair, half), span, std::min(wire_, fair), Reason::queueStood, through);
        }
        learnFloor(e);
        return copies ? std::optional(enter(Phase::steady, wire_ / 2, *r.over)) : std::nullopt;
    }
    carried_.cut(t, through);
    // Copies that go off halve what goes out at the same pictures' rate.
    if (next < wire_ || copies) return enter(Phase::steady, copies ? std::min(next, wire_ / 2) : next, *r.over);
    // At the floor already: a queue that stands down here is not the picture's.
    if (r.over == Reason::queueGrew) learnFloor(e);
    return std::nullopt;
}

// Over a couple of spans at most: what a probe's failure excused, and what the signals forgot, says nothing.
bool LinkRate::copiesInVain() const {
    return copySwitch_.on() &&
           copySwitch_.inVain(signals_.look(now(), std::max(copySwitch_.since(), now() - 2 * span)));
}

// A queue that stands whatever the rate: the way's own round trip is longer now.
void LinkRate::learnFloor(const LinkSignals::Evidence& e) {
    if (e.judged) trips().floor().learn(now(), *e.judged);
}

std::optional<LinkRate::Change> LinkRate::probing(const LinkSignals::Evidence& e, const Reading& r) {
    const Instant t = now();
    // A queue, a segment sent again, a picture lost (with copies, copies in vain): the link does not carry
    // it. What it lost meanwhile was its own.
    if (r.over || e.sentAgain > 0 ||
        (copySwitch_.on() ? copiesInVain() : e.lostAsks > 0 && !lossTest_.linksOwn(t, e.asksPerSecond))) {
        signals_.excuse(since_, t + span);
        probe_.failed(t, fillTo_);
        wire_ = back_;
        // Losses as a link far below loses them: the link got slower meanwhile.
        if (r.over && r.severe)
            if (auto lowered = lower(e, r)) return lowered;
        // What it queued drains at the share a queue takes the rate to, until what the probe sent past
        // the rate is behind (a span at most); meanwhile only losses as a link far below loses them lower it.
        const double above = static_cast<double>(fillTo_ - back_) / static_cast<double>(back_);
        const auto drain = std::clamp<Duration>(
            std::chrono::duration_cast<Duration>((t - since_) * (above / (1 - queueShare))), settle, span);
        quietUntil_ = t + drain + settle;
        return dip(Dip::Kind::drain, share(back_, queueShare), drain, back_, Reason::probeFailed);
    }
    // Carried once what went out is read over half a span after the settling (no picture's burst sways it)
    // and a couple of round trips came; none for long: nothing is known; none at all: losses alone judge.
    if (t - since_ < settle + span / 2 || (!trips().samples().empty() && (e.roundTrips < 2 || !e.judged)))
        return t - since_ < 2 * span ? std::nullopt : std::optional(enter(Phase::steady, back_, Reason::probeFailed));
    // A screen that sent too little to go past the rate even with the copies asked nothing of the link.
    if (e.sentRate <= back_) {
        probe_.unasked(t);
        return enter(Phase::steady, back_, Reason::probeUnasked);
    }
    // What went out meanwhile, pictures and copies, the link carried.
    carried_.add(t, e.sentRate);
    probe_.carried(t, back_);
    return enter(Phase::steady, std::max(back_, std::min(e.sentRate, fillTo_)), Reason::probeCarried);
}

LinkRate::Change LinkRate::dipDone() {
    const Instant t = now();
    const auto least = trips().leastJudged(dip_.secondHalf(), t);
    const auto floor = trips().floor().value().value_or(std::chrono::microseconds{});
    switch (dip_.kind()) {
    case Dip::Kind::trial:
        // Only round trips that stood through it show another flow.
        if (!least || Dip::drained(least, floor, trips().floor().confirmed(), trips().queueThreshold(), queueLeft_)) {
            // The queue was the picture's own: the link carries between what drained it and what the lowering
            // came for. The rate stays where it drained, and the probes find the rest, from the first: what the
            // lowering came for is only a bound, and half way to it went past a link that had stepped down.
            flows_.ours();
            carried_.cut(t, dip_.carried());
            probe_.restart(t);
            return enter(Phase::steady, wire_, Reason::queueWasOurs);
        }
        // Another flow keeps it: its queue is the way's now.
        probe_.restart(t);
        if (least) {
            flows_.anotherFlow(floor);
            trips().floor().learn(t, *least);
        }
        return enter(Phase::steady, dip_.back(), Reason::anotherFlow);
    case Dip::Kind::floor:
        if (least) trips().floor().learn(t, *least);
        return enter(Phase::steady, dip_.back(), Reason::floorLearnt);
    case Dip::Kind::drain: break;
    }
    return enter(Phase::steady, dip_.back(), Reason::drained);
}

std::optional<LinkRate::Change> LinkRate::testing(const LinkSignals::Evidence& e, const Reading& r) {
    const Instant t = now();
    if (t - since_ < settle + span) return std::nullopt;
    // Only where the rate tested left no queue do losses that stayed say anything of the link.
    const bool queued = r.queue && *r.queue > trips().queueThreshold() / 2 && trips().floor().confirmed();
    const bool last = t - since_ >= settle + LossTest::longest;
    const bool unfilled = e.sentRate < share(wire_, queueShare);
    switch (lossTest_.judge(t, {e, wire_, queued, last, wire_ <= floorRate_, unfilled})) {
    case LossTest::Verdict::undecided: return std::nullopt;
    case LossTest::Verdict::load:
        // The link carries between the two rates: the probes find where.
        carried_.cut(t, static_cast<int64_t>(std::sqrt(static_cast<double>(back_) * static_cast<double>(wire_))));
        probe_.restart(t);
        return enter(Phase::steady, wire_, Reason::lossesAreLoad);
    case LossTest::Verdict::halfAgain: return enter(Phase::testing, wire_ / 2, Reason::testing);
    case LossTest::Verdict::theLinks: break;
    }
    // Back where the test began, or to the rate tested where the asks there were too thick to tell; a copy
    // of every piece, asked of the link as a probe is: twice what went out where the losses were first seen.
    if (!lossTest_.toldBefore()) back_ = wire_;
    if (!copiesPossible_ || !copySwitch_.mayTurnOn(t)) return enter(Phase::steady, back_, Reason::lossesAreTheLinks);
    copySwitch_.turnOn(t);
    fillTo_ = 2 * lossTest_.from();
    return enter(Phase::probing, back_, Reason::lossesAreTheLinks);
}

std::optional<LinkRate::Change> LinkRate::steady(const LinkSignals::Evidence& e, const Reading& r) {
    const Instant t = now();
    const bool calm = !r.over && e.sentAgain == 0 && e.sinceLastAsk > span && t - since_ >= settle;
    // What went out over a span the pictures filled, with nothing to say otherwise, the link carried.
    if (calm && t - since_ - settle >= span && e.sentRate >= share(wire_, queueShare))
        carried_.add(t, std::min(e.sentRate, wire_));
    back_ = wire_;
    // A dip learns the way's round trip only where no queue shows: one above a floor not yet confirmed, or
    // none judged yet, may be the picture's own, which a dip at half a rate far above the link would not empty.
    const bool unsure = !trips().floor().confirmed() && (!r.queue || *r.queue > trips().queueThreshold());
    if (calm && !unsure && trips().floor().old(t))
        return dip(Dip::Kind::floor, share(wire_, half), span, wire_, Reason::dipping);
    // Pictures lost with each piece twice as well: the losses were the link's load, tested again if they stay.
    if (copiesInVain()) {
        copySwitch_.turnOff(t, true);
        lossTest_.mistaken(t);
        return enter(Phase::steady, wire_ / 2, Reason::copiesInVain);
    }
    // Losses with no queue to show for them: are they the link's load, or its own?
    const bool noQueue = !r.over && (!trips().floor().value() || (r.queue && *r.queue <= trips().queueThreshold() / 2));
    if (e.lossesPersist && noQueue && !flows_.beside() && !copySwitch_.on() && lossTest_.due(t, wire_) &&
        (wire_ > floorRate_ || lossTest_.contradicted(wire_))) {
        lossTest_.begin(e, wire_);
        return enter(Phase::testing, wire_ / 2, Reason::testing);
    }
    // Copies fill a probe's room where pictures come at least as often as each fills for; elsewhere, or
    // where no piece can go twice, the probe is a step of the rate, which only pictures that fill it ask.
    const bool step =
        !copiesPossible_ || e.picturesLately * std::chrono::duration<double>(Copies::fillAcross).count() < 1;
    const bool fills = !step || !copiesPossible_ || e.sentRate >= share(wire_, queueShare);
    if (!calm || !fills || !probe_.due(t) || wire_ >= mostWire()) return std::nullopt;
    fillTo_ = std::min(probe_.target(wire_), mostWire());
    return enter(Phase::probing, step ? fillTo_ : wire_, Reason::probing);
}

} // namespace dovrel::agent
