#include "agent/link/LinkRate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dovrel::agent {

namespace {

using Reason = LinkRate::Reason;

// Right after the rate changed, what is still in the link's queue was sent at the old one.
constexpr auto settle = std::chrono::seconds(1);
// Asks for pictures lost before a probe began come within this much of its start.
constexpr auto probeGrace = std::chrono::milliseconds(150);
// Climbing stops short of the capacity by this much: the rest is found by probes.
constexpr double climbShort = 0.92;
// An encoder that starts afresh for each step probes with copies of each piece, and steps this far
// when the link carried them (twice the rate, less what the copies' own bursts may have hidden).
constexpr double copiesCarried = 1.5;

const char* wordsFor(Reason why) {
    switch (why) {
    case Reason::queueGrew: return "the link's queue grew";
    case Reason::queueOverflowed: return "the link's queue overflowed";
    case Reason::queueRanDeep: return "the link's queue ran deep";
    case Reason::linkBackedUp: return "the link could not keep up with what was sent";
    case Reason::nothingWhole: return "no picture came through whole";
    case Reason::picturesLost: return "pictures were being lost: do they fall with the rate?";
    case Reason::lossesAreTheLinks: return "the losses are the link's own, not its load";
    case Reason::copiesInVain: return "pictures were lost with each piece twice as well";
    case Reason::calm: return "pictures come through whole";
    case Reason::fullBudget: return "the link's full budget again";
    case Reason::probeCarried: return "the link carried the probe";
    case Reason::probing: return "does the link carry more?";
    case Reason::probeFailed: return "the link carries no more";
    case Reason::probeUnused: return "the pictures did not take the room";
    case Reason::draining: return "no round trip near its floor lately: learning it again";
    case Reason::drained: return "the round trip's floor learnt again";
    case Reason::wayLonger: return "the way got longer: its round trip learnt again";
    case Reason::sharing: return "another flow shares the link: the picture takes its share";
    case Reason::flowEnded: return "the other flow has gone";
    }
    return "";
}

} // namespace

bool LinkRate::Change::lower() const {
    switch (reason) {
    case Reason::queueGrew:
    case Reason::queueOverflowed:
    case Reason::queueRanDeep:
    case Reason::linkBackedUp:
    case Reason::nothingWhole:
    case Reason::picturesLost:
    case Reason::copiesInVain:
    case Reason::sharing: return true;
    default: return false;
    }
}

bool LinkRate::Change::ofRate() const {
    return reason != Reason::probing && reason != Reason::probeFailed && reason != Reason::probeUnused &&
           reason != Reason::draining && reason != Reason::drained;
}

std::string LinkRate::Change::logLine() const {
    char text[220];
    // Below a megabit a tenth would hide a step.
    const int decimals = rate.bitRate < 1000000 ? 2 : 1;
    const double mbit = static_cast<double>(rate.bitRate) / 1e6;
    const char* copies = twice ? ", each piece twice" : "";
    switch (reason) {
    case Reason::probing:
    case Reason::draining:
        std::snprintf(text, sizeof text, "• link: %s at %.*f Mbit/s%s for a moment — %s",
                      reason == Reason::probing ? "probing" : "draining", decimals, mbit, copies, wordsFor(reason));
        break;
    case Reason::probeFailed:
    case Reason::probeUnused:
    case Reason::drained:
        std::snprintf(text, sizeof text, "• link: back at %.*f Mbit/s — %s", decimals, mbit, wordsFor(reason));
        break;
    default:
        std::snprintf(text, sizeof text, "• link: sending %.*f Mbit/s at %d fps%s — %s", decimals, mbit, rate.frameRate,
                      copies, wordsFor(reason));
    }
    return text;
}

LinkRate::LinkRate(Scheduler& clock) : clock_(clock) {}

void LinkRate::reset(SendRate base) {
    signals_.reset();
    base_ = base;
    rate_ = base;
    floor_ = std::min(floorBitRate, base.bitRate);
    s_ = Session{};
    s_.since = s_.changed = now();
}

int LinkRate::frameRateFor(int64_t bitRate) const {
    const int full = std::max(base_.frameRate, 1);
    if (bitRate >= base_.bitRate) return full;
    const int64_t perPicture = std::max<int64_t>(std::min(bitsPerPicture, base_.bitRate / full), 1);
    return static_cast<int>(std::clamp<int64_t>(bitRate / perPicture, std::min(minFrameRate, full), full));
}

SendRate LinkRate::at(int64_t bitRate) const { return {bitRate, frameRateFor(bitRate)}; }

void LinkRate::keyframeAsked(Ask why) { signals_.ask(now(), why); }
void LinkRate::picture(std::size_t pieces, bool leftOut, std::size_t bytes) {
    signals_.picture(now(), pieces, leftOut, bytes);
}
void LinkRate::controlLink(const ControlLinkReading& reading) { signals_.control(now(), reading); }
void LinkRate::backlog(std::size_t bytes) { signals_.backlog(now(), bytes, rate_.bitRate); }

LinkRate::Change LinkRate::enter(Mode mode, int64_t bitRate, Reason why) {
    s_.mode = mode;
    s_.since = now();
    bitRate = std::clamp(bitRate, floor_, base_.bitRate);
    if (bitRate != rate_.bitRate) {
        rate_ = at(bitRate);
        s_.changed = now();
    }
    if (rate_.bitRate < base_.bitRate) s_.troubled = true;
    return {rate_, why, s_.twice};
}

bool LinkRate::calmFor(Duration d, const LinkSignals::Evidence& e) const {
    const Instant t = now();
    // At most one ask: a keyframe burst now and then is no sign of a full link.
    return t - s_.changed >= d && e.queue != LinkSignals::Queue::growing && e.queue != LinkSignals::Queue::draining &&
           !e.sentAgain && signals_.lostAsks(t - d, t) <= 1;
}

std::optional<LinkRate::Change> LinkRate::decide() {
    const LinkSignals::Evidence e = signals_.look(now(), s_.changed + settle);
    if (e.over() || e.sentAgain) s_.troubled = true;
    switch (s_.mode) {
    case Mode::climbing: return climbing(e);
    case Mode::holding: return holding(e);
    case Mode::probing: return probing(e);
    case Mode::draining: return draining(e);
    case Mode::testing: return testing(e);
    case Mode::copying: return copying(e);
    case Mode::sharing: return sharing(e);
    }
    return std::nullopt;
}

bool LinkRate::brokenAllTheTime() const {
    const Instant t = now();
    return signals_.lostAsks(t - climbCalm, t + Duration(1)) >= 3 &&
           signals_.promptAsks(t - climbCalm, t + Duration(1)) >= promptShare;
}

bool LinkRate::severeLosses(const LinkSignals::Evidence& e) const {
    const Instant t = now();
    return e.frozen || e.backedUp || brokenAllTheTime() ||
           signals_.asksPerSecond(t - climbCalm, t + Duration(1)) >= thickAsks;
}

std::optional<LinkRate::Change> LinkRate::lowerFor(const LinkSignals::Evidence& e) {
    const Instant t = now();
    if (rate_.bitRate <= floor_ || t - s_.lowered < lowerGap) return std::nullopt;
    // Control segments lost beside pictures lost: past the link. Far past it: several lost beside
    // pictures lost or a queue; a client with a broken picture nearly all the time beside a queue; a
    // queue that still runs deep, or pictures still lost beside one, after a lowering took effect. Deep
    // the first time, it may be a step one too many.
    const bool queue = e.queue == LinkSignals::Queue::growing || e.deep;
    const bool overflowing =
        (e.segmentsSentAgain >= 2 && (e.lossesNow || queue)) || (brokenAllTheTime() && (queue || e.aboveThreshold)) ||
        (t - s_.lowered < stillDeepWithin && s_.stillDeep < stillDeepAtMost && (e.deep || (e.lossesNow && queue)));
    if (!e.over() && !overflowing && !(e.sentAgain && e.lossesNow)) return std::nullopt;
    if (t < s_.quietUntil && !overflowing && !e.deep && !e.frozen && !e.backedUp) return std::nullopt;
    const auto [share, why] = e.frozen      ? std::pair{nothingWholeShare, Reason::nothingWhole}
                              : e.backedUp  ? std::pair{overflowShare, Reason::linkBackedUp}
                              : overflowing ? std::pair{overflowShare, Reason::queueOverflowed}
                              : e.deep      ? std::pair{queueShare, Reason::queueRanDeep}
                                            : std::pair{queueShare, Reason::queueGrew};
    // The link filled at what went out (an encoder may make less of its rate than asked): its capacity as
    // last known, and what the share is taken of. Past it by far, the link carries no more than the
    // share.
    const int64_t through = std::min(rate_.bitRate, signals_.sentRate(t - sentWindow, t).value_or(rate_.bitRate));
    auto next = static_cast<int64_t>(static_cast<double>(through) * share);
    // The first lowering after a calm spell: what went out is what the link carried before the trouble.
    // A queue alone (another flow may keep it) takes the picture no lower than its fair share of that;
    // only losses as a link far below loses them (nothing whole, a broken picture nearly all the time,
    // asks as thick as a client asks at all) take it lower.
    if (t - s_.lowered >= stillDeepWithin) s_.carriedBefore = through;
    if (!severeLosses(e))
        next = std::max(
            next, std::min(rate_.bitRate, static_cast<int64_t>(static_cast<double>(s_.carriedBefore) * fairShare)));
    if (next >= rate_.bitRate) return std::nullopt;
    s_.capacity = share == queueShare ? through : next;
    // Halvings in a row for a queue that stood: past a couple, another flow may keep it, and whether
    // the queue drains is waited for.
    s_.stillDeep = t - s_.lowered < stillDeepWithin && overflowing ? s_.stillDeep + 1 : 0;
    s_.twice = false;
    s_.probeWait = firstProbeWait;
    s_.probeExcess = firstProbeExcess;
    s_.nextProbe = t + firstProbeWait;
    // Only a lowering for the queue alone can be judged by whether the queue drained.
    return lowerTo(next, why, e.frozen || e.backedUp ? Duration{} : Duration(signals_.queueDelay(t)));
}

LinkRate::Change LinkRate::lowerTo(int64_t bitRate, Reason why, Duration queued) {
    const Instant t = now();
    s_.lowered = t;
    s_.loweredFrom = rate_.bitRate;
    s_.quietUntil = t + drainJudged;
    s_.queueAtLowering = queued;
    return enter(Mode::climbing, bitRate, why);
}

std::optional<LinkRate::Change> LinkRate::floorCheck(const LinkSignals::Evidence& e) {
    const Instant t = now();
    if (!signals_.hasRoundTrips()) return std::nullopt;
    if (s_.queueAtLowering > Duration{} && t - s_.lowered >= drainJudged) {
        // A lowering for a queue that left the round trips where they stood, above the threshold still,
        // drained no queue of ours.
        const Duration queued = s_.queueAtLowering;
        s_.queueAtLowering = {};
        const auto least = signals_.judged(t);
        const auto standing = least ? *least - signals_.roundTripFloor() : std::chrono::microseconds{};
        if (least && standing >= queued * queueLeft && standing > signals_.queueThreshold() && !e.sentAgain) {
            if (signals_.lostAsks(s_.lowered, t + Duration(1)) == 0) {
                // Nothing lost: the way got longer, or the client holds every acknowledgement back. The
                // floor is where the round trips stand, and the rate goes back.
                signals_.relearnFloor(s_.lowered + drainJudged / 2, t);
                s_.capacity = s_.loweredFrom;
                s_.quietUntil = t;
                return enter(Mode::climbing, s_.loweredFrom, Reason::wayLonger);
            }
            // Pictures lost beside a queue that stood: the link got slower still, or another flow fills
            // it. Once more down to the share; a queue that stands after that too is not the picture's,
            // unless the picture still loses as one far past the link does (half again, and again).
            const bool losing = signals_.asksPerSecond(t - drainJudged, t + Duration(1)) >= losingAsks;
            if ((!s_.undrained || losing) && rate_.bitRate > floor_) {
                if (!s_.undrained) s_.undrained = std::max(s_.capacity, s_.loweredFrom);
                const double share = losing ? overflowShare : queueShare;
                const auto next = static_cast<int64_t>(static_cast<double>(rate_.bitRate) * share);
                // The link carries no more than what went out; far past it, no more than the share.
                s_.capacity = losing ? next : rate_.bitRate;
                return lowerTo(next, losing ? Reason::queueOverflowed : Reason::queueGrew, signals_.queueDelay(t));
            }
            s_.floorBeforeFlow = signals_.roundTripFloor();
            const int64_t known = s_.undrained;
            s_.undrained = 0;
            return enter(Mode::sharing,
                         std::min(rate_.bitRate, static_cast<int64_t>(static_cast<double>(known) * fairShare)),
                         Reason::sharing);
        }
        s_.undrained = 0;
    }
    // No round trip near the floor for long: only a moment at a lower rate tells whether it still holds.
    // Only at a calm moment, where losses would not be taken for the drain's: copies cannot wait.
    // Not while what a lowering left drains, nor beside a queue that grows: those are no calm moments.
    const bool calm = t >= s_.quietUntil && e.queue != LinkSignals::Queue::growing && !e.deep &&
                      t - s_.changed >= climbCalm && !e.lossesNow;
    if (signals_.floorOld(t) && (s_.mode == Mode::copying || calm)) {
        s_.back = rate_.bitRate;
        s_.twice = false;
        s_.drainFor = drainLength;
        return enter(Mode::draining, static_cast<int64_t>(static_cast<double>(rate_.bitRate) * drainShare),
                     Reason::draining);
    }
    return std::nullopt;
}

std::optional<LinkRate::Change> LinkRate::lossCheck(const LinkSignals::Evidence& e) {
    const Instant t = now();
    // A queue is the surer sign; losses beside none may be the link's nature.
    if (!e.lossesPersist || e.queue == LinkSignals::Queue::growing || e.sentAgain) return std::nullopt;
    if (s_.lossesAreTheLinks && copiesPossible_ && rate_.bitRate >= base_.bitRate && t >= s_.copiesAgain) {
        s_.twice = true;
        return enter(Mode::copying, rate_.bitRate, Reason::lossesAreTheLinks);
    }
    if (t < s_.nextTest || rate_.bitRate <= floor_ || t - s_.changed < climbCalm) return std::nullopt;
    s_.back = rate_.bitRate;
    s_.testAbove = rate_.bitRate;
    s_.asksBeforeTest = signals_.asksPerSecond(t - climbCalm, t);
    s_.lossBeforeTest = signals_.pieceLoss(t - climbCalm, t);
    s_.lowered = t; // a queue with losses after this took effect is a link well below the rate
    return enter(Mode::testing, rate_.bitRate / 2, Reason::picturesLost);
}

std::optional<LinkRate::Change> LinkRate::climbing(const LinkSignals::Evidence& e) {
    if (auto c = lowerFor(e)) return c;
    if (auto c = floorCheck(e)) return c;
    if (auto c = lossCheck(e)) return c;
    // Not before what the last lowering left in the queue has drained: a step would hide whether it did.
    if (rate_.bitRate >= base_.bitRate || now() < s_.quietUntil || !calmFor(climbCalm, e)) return std::nullopt;
    const double r = static_cast<double>(rate_.bitRate), capacity = static_cast<double>(s_.capacity);
    // Near the capacity the rate holds and probes: a step there would fill the link again.
    if (s_.capacity > 0 && r >= capacity * nearShare) {
        s_.mode = Mode::holding;
        s_.nextProbe = std::max(s_.nextProbe, now() + firstProbeWait);
        return std::nullopt;
    }
    const double next = s_.capacity > 0 ? std::min(r * climbStep, capacity * climbShort) : r * climbStep;
    const auto bits = std::min(base_.bitRate, static_cast<int64_t>(next));
    return enter(Mode::climbing, bits, bits == base_.bitRate ? Reason::fullBudget : Reason::calm);
}

std::optional<LinkRate::Change> LinkRate::holding(const LinkSignals::Evidence& e) {
    if (auto c = lowerFor(e)) return c;
    if (auto c = floorCheck(e)) return c;
    if (auto c = lossCheck(e)) return c;
    const Instant t = now();
    if (rate_.bitRate >= base_.bitRate || t < s_.nextProbe || t < s_.quietUntil || !calmFor(climbCalm, e))
        return std::nullopt;
    // Only at a quiet moment (asks for pictures lost before it would end it at once), and only where the
    // pictures fill the rate: room they would not use tells nothing of the link.
    const auto sent = signals_.sentRate(t - climbCalm, t);
    if (signals_.lostAsks(t - climbCalm, t) > 0 || (sent && *sent < rate_.bitRate * filledShare)) {
        s_.nextProbe = t + s_.probeWait;
        return std::nullopt;
    }
    s_.sentBeforeProbe = sent.value_or(0);
    s_.back = rate_.bitRate;
    if (coarse_ && copiesPossible_) {
        s_.twice = true;
        return enter(Mode::probing, rate_.bitRate, Reason::probing);
    }
    // Above the rate by the probe's share, and past where the link last filled when that is near: a link
    // that carries it got faster.
    const double r = static_cast<double>(rate_.bitRate), past = static_cast<double>(s_.capacity) * pastCapacity;
    const double to = r * (1 + s_.probeExcess);
    return enter(Mode::probing, static_cast<int64_t>(past <= to * pastCapacity ? std::max(to, past) : to),
                 Reason::probing);
}

std::optional<LinkRate::Change> LinkRate::probing(const LinkSignals::Evidence& e) {
    const Instant t = now();
    // A picture lost, a queue, a segment sent again: the link does not carry it. It shows within a
    // fraction of a second, before the queue overflows for long.
    const auto most = signals_.mostJudgedBetween(s_.since + probeGrace, t);
    const bool failed = e.over() || e.queue == LinkSignals::Queue::draining || e.sentAgain ||
                        signals_.lostAsks(s_.since + probeGrace, t + Duration(1)) > 0 ||
                        (most && *most - signals_.roundTripFloor() > signals_.queueThreshold());
    if (failed) {
        // What it lost meanwhile, and asks a little after, were the probe's.
        signals_.excuse(s_.since, t + probeAftermath);
        return probeFailed();
    }
    if (t - s_.since < probeLength) return std::nullopt;
    // Carried only where round trips, when there are any, came meanwhile; where too few came for long,
    // nothing is known, and the rate stays.
    if (signals_.hasRoundTrips() && signals_.samplesBetween(s_.since + settle, t) < 2)
        return t - s_.since < 2 * probeLength ? std::nullopt : std::optional(probeFailed());
    // Where the pictures did not take the room the probe gave, it tells nothing.
    const auto sent = signals_.sentRate(s_.since + settle, t);
    if (!s_.twice && sent && s_.sentBeforeProbe > 0 &&
        static_cast<double>(*sent) < static_cast<double>(s_.sentBeforeProbe) * (1 + s_.probeExcess / 2)) {
        s_.nextProbe = t + s_.probeWait;
        return enter(Mode::holding, s_.back, Reason::probeUnused);
    }
    // It carried the probe: nothing is known of where the link fills now, and the next probe comes soon
    // and goes further.
    const bool copies = s_.twice;
    s_.twice = false;
    s_.capacity = 0;
    s_.probeWait = firstProbeWait;
    s_.probeExcess = std::min(s_.probeExcess * probeGrowth, 1.0);
    s_.nextProbe = t + climbCalm;
    s_.changed = t;
    const int64_t to = copies ? static_cast<int64_t>(static_cast<double>(s_.back) * copiesCarried) : rate_.bitRate;
    return enter(Mode::holding, to, to >= base_.bitRate ? Reason::fullBudget : Reason::probeCarried);
}

LinkRate::Change LinkRate::probeFailed() {
    // Where it filled, the link's capacity; what it queued drains before anything is lowered for it.
    const Instant t = now();
    const int64_t filled = s_.twice ? 2 * s_.back : rate_.bitRate;
    s_.capacity = s_.capacity > 0 ? std::min(s_.capacity, filled) : filled;
    s_.twice = false;
    s_.quietUntil = t + drainJudged;
    if (s_.probeExcess > firstProbeExcess) {
        // Too big a step: a smaller one soon.
        s_.probeExcess = std::max(firstProbeExcess, s_.probeExcess / probeGrowth);
        s_.nextProbe = t + drainJudged;
    } else {
        s_.probeWait = std::min<Duration>(s_.probeWait * 2, longestProbeWait);
        s_.nextProbe = t + s_.probeWait;
    }
    return enter(Mode::holding, s_.back, Reason::probeFailed);
}

std::optional<LinkRate::Change> LinkRate::draining(const LinkSignals::Evidence&) {
    const Instant t = now();
    if (t - s_.since < s_.drainFor) return std::nullopt;
    // The round trips of the drain's second half show the way with no queue of ours in front.
    signals_.relearnFloor(s_.since + s_.drainFor / 2, t);
    // Copies for the link's own losses go on where they went.
    s_.twice = s_.lossesAreTheLinks && copiesPossible_ && s_.back >= base_.bitRate;
    return enter(s_.twice ? Mode::copying : s_.capacity > 0 ? Mode::holding : Mode::climbing, s_.back, Reason::drained);
}

std::optional<LinkRate::Change> LinkRate::sharing(const LinkSignals::Evidence& e) {
    const Instant t = now();
    // The other flow keeps the queue: only losses as a link far below loses them say the picture takes
    // more than its share.
    if (severeLosses(e) && t - s_.lowered >= climbCalm && rate_.bitRate > floor_) {
        s_.lowered = t;
        return enter(Mode::sharing, static_cast<int64_t>(static_cast<double>(rate_.bitRate) * overflowShare),
                     e.frozen     ? Reason::nothingWhole
                     : e.backedUp ? Reason::linkBackedUp
                                  : Reason::picturesLost);
    }
    // Round trips back near the floor the link had without it, or nothing lost for longer than a flow
    // that fills the link leaves the picture alone: the flow has gone, and the rate climbs back to the
    // capacity known before it.
    const auto most = signals_.mostJudgedBetween(t - flowGone, t);
    const bool nearFloor = signals_.samplesBetween(t - flowGone, t) >= 2 && most &&
                           *most <= s_.floorBeforeFlow + signals_.queueThreshold() / 2;
    const bool noLosses = signals_.lostAsks(t - flowQuiet, t + Duration(1)) == 0;
    if (t - s_.since >= flowQuiet && (nearFloor || noLosses)) {
        s_.quietUntil = t;
        return enter(Mode::climbing, rate_.bitRate, Reason::flowEnded);
    }
    return std::nullopt;
}

std::optional<LinkRate::Change> LinkRate::testing(const LinkSignals::Evidence& e) {
    const Instant t = now();
    const auto load = [&] {
        // Where the test's latest step down came from, the losses were load, and at half of it they fell:
        // the link fills somewhere between, and the rate climbs to the middle of the two on a ratio
        // scale and probes from there.
        s_.capacity =
            static_cast<int64_t>(std::sqrt(static_cast<double>(s_.testAbove) * static_cast<double>(rate_.bitRate)));
        s_.lossesAreTheLinks = false;
        s_.testGap = firstTestGap;
        s_.nextTest = t + firstTestGap;
        s_.mode = Mode::climbing;
        s_.since = s_.changed = t;
    };
    if (e.over() || e.sentAgain) {
        // Full even at the lower rate: the rule for a queue takes over from here.
        load();
        return lowerFor(e);
    }
    if (t - s_.since < settle + testLength) return std::nullopt;
    const double asks = signals_.asksPerSecond(s_.since + settle, t);
    // They fell with the rate, piece for piece: the link's load, and the rate stays down.
    if (signals_.pieceLoss(s_.since + settle, t) < s_.lossBeforeTest * fellTo) {
        load();
        return std::nullopt;
    }
    if (asks >= thickAsks && rate_.bitRate > floor_) {
        // Still as thick as the client asks at all: too thick to tell. Again at half, down to the floor.
        s_.testAbove = rate_.bitRate;
        return enter(Mode::testing, rate_.bitRate / 2, Reason::picturesLost);
    }
    // They went on as before. Where the rate was already down and the client asked as often as it asks
    // at all, that tells nothing: the rate stays where the test went, as after load.
    if (s_.back < base_.bitRate && s_.asksBeforeTest >= thickAsks) {
        load();
        return std::nullopt;
    }
    // The link's nature, which a lower rate does not help; at the full budget copies make up for it.
    s_.lossesAreTheLinks = true;
    s_.testGap = std::min<Duration>(s_.testGap * 2, longestTestGap);
    s_.nextTest = t + s_.testGap;
    const bool copies = copiesPossible_ && s_.back >= base_.bitRate && t >= s_.copiesAgain;
    s_.twice = copies;
    s_.capacity = 0;
    return enter(copies ? Mode::copying : Mode::climbing, s_.back, Reason::lossesAreTheLinks);
}

std::optional<LinkRate::Change> LinkRate::copying(const LinkSignals::Evidence& e) {
    const Instant t = now();
    const auto end = [&] {
        s_.twice = false;
        s_.copiesAgain = t + s_.copiesWait;
        s_.copiesWait = std::min<Duration>(s_.copiesWait * 2, longestTestGap);
    };
    if (e.over() || e.sentAgain) {
        // The copies must not add to a queue: they end, and the rule for a queue takes over.
        end();
        s_.mode = Mode::climbing;
        if (auto c = lowerFor(e)) return c;
        return Change{rate_, e.sentAgain ? Reason::queueOverflowed : Reason::queueGrew, false};
    }
    // The copies must not hide a queue: a floor not learnt yet, or old, is learnt again first.
    if (signals_.floorOld(t)) return floorCheck(e);
    if (t - s_.since < settle + copiesJudged) return std::nullopt;
    // With each piece twice, a link that loses at random leaves whole pictures between the broken ones;
    // one the copies fill leaves the client a broken picture nearly all the time, and it asks as soon as
    // it may. The test took load for nature: the rate goes below where it went down to.
    const Instant from = std::max(s_.since + settle, t - LinkSignals::memory);
    if (signals_.lostAsks(from, t) >= copiesJudgedAsks && signals_.promptAsks(from, t) >= promptShare) {
        end();
        s_.lossesAreTheLinks = false;
        s_.testGap = firstTestGap;
        s_.nextTest = t + firstTestGap;
        s_.capacity = std::max(floor_, s_.testAbove / 2);
        return enter(Mode::climbing, s_.testAbove / 4, Reason::copiesInVain);
    }
    return std::nullopt;
}

} // namespace dovrel::agent
