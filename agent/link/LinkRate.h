#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "agent/link/CarriedRate.h"
#include "agent/link/CopySwitch.h"
#include "agent/link/Dip.h"
#include "agent/link/FlowShare.h"
#include "agent/link/LinkChange.h"
#include "agent/link/LinkSignals.h"
#include "agent/link/LossTest.h"
#include "agent/link/Probe.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// The rate the agent sends at, following the link: a conductor over small filters. A session starts at
// the link's base (DOVREL_BITRATE, DOVREL_FPS), which the pictures never pass. The rate is what goes on
// the wire, pictures and copies. A queue (the round trips above their floor: RoundTrips) takes it to a
// share of what the link carried (CarriedRate: what went out, less what the queue took; half at most where
// the link dropped it). It goes up only by a probe the link carried (Probe), filled by copies of pieces
// whatever the screen sends, or by a slideshow's own pictures. A short dip (Dip) learns the floor again,
// drains what a failed probe queued, and tells a queue of the picture's own from another flow's, beside
// which the picture keeps its share (FlowShare). Losses with no queue to show for them are tested at half
// the rate (LossTest): load, or the link's own, for which a copy of every piece goes within what the link
// carries (CopySwitch). Time comes from the clock given; nothing of its own runs. One thread at a time.
class LinkRate {
public:
    enum class Phase { steady, probing, dipping, testing };
    using Change = LinkChange;
    using Reason = LinkChange::Reason;
    using Ask = LinkSignals::Ask;

    static constexpr int64_t floorBitRate = 500000;
    // What is read of the link begins this long after the rate changed: the queue a lowering leaves
    // drains within a tenth of a second at half the rate, and a round trip comes meanwhile.
    static constexpr std::chrono::milliseconds settle{500};
    // A queue takes the rate to this share of what the link carried: 15 % below it drains the threshold's
    // queue within a few tenths of a second, and what stays of it at that share.
    static constexpr double queueShare = 0.85;
    // Where the link dropped what went out, it carried half at most; a dip at half the rate empties a
    // queue of the picture's own; half the rate halves each picture's chance of a lost piece.
    static constexpr double half = 0.5;
    // Asks for lost pictures a second lately: the picture loses as a link far below loses it, not as one
    // another flow fills now and then.
    static constexpr double losingAsks = 1;

    explicit LinkRate(Scheduler& clock);

    // A session on a link whose base is `base`: the rate starts there, nothing before counts.
    void reset(SendRate base);
    SendRate base() const { return base_; }
    SendRate current() const; // the pictures' rate
    Copies copies() const;    // what goes beside the pictures
    Phase phase() const { return phase_; }
    // The link has been in trouble, or the rate below its base, since the session began.
    bool lossesSeen() const { return troubled_; }
    // Pieces can go twice on the way the session's video takes (datagrams; the relay's stream loses
    // nothing, and a probe there is a step of the rate itself).
    void copiesPossible(bool possible) { copiesPossible_ = possible; }

    // The signals, as they come (LinkSignals says what each is).
    void keyframeAsked(Ask why) { signals_.ask(now(), why); }
    void picture(std::size_t pieces, bool leftOut = false, std::size_t bytes = 0) {
        signals_.picture(now(), pieces, leftOut, bytes);
    }
    void controlLink(const ControlLinkReading& reading) { signals_.control(now(), reading); }
    void backlog(std::size_t bytes) { signals_.backlog(now(), bytes, wire_); }
    // Looks at what came since the last call: a change, or nothing. Call it a few times a second.
    std::optional<Change> decide();

    const LinkSignals& seen() const { return signals_; }

private:
    // What the signals say of the link now.
    struct Reading {
        std::optional<std::chrono::microseconds> queue; // above the floor
        bool full = false, deep = false;                // past the threshold; past it by a margin
        std::optional<Reason> over;                     // past the link: why
        bool severe = false;                            // losses as a link far below loses them
        bool stood = false, draining = false;           // since a lowering: the queue as it was, or less
    };
    Reading read(const LinkSignals::Evidence& e);
    std::optional<Change> lower(const LinkSignals::Evidence& e, const Reading& r);
    std::optional<Change> probing(const LinkSignals::Evidence& e, const Reading& r);
    std::optional<Change> testing(const LinkSignals::Evidence& e, const Reading& r);
    std::optional<Change> steady(const LinkSignals::Evidence& e, const Reading& r);
    Change dipDone();
    void learnFloor(const LinkSignals::Evidence& e);
    bool copiesInVain() const;
    Change dip(Dip::Kind kind, int64_t rate, Duration length, int64_t back, Reason why, int64_t carried = 0);
    int64_t mostWire() const { return copySwitch_.on() ? 2 * base_.bitRate : base_.bitRate; }
    Change enter(Phase phase, int64_t wire, Reason why);
    Instant now() const { return clock_.now(); }
    RoundTrips& trips() { return signals_.roundTrips(); }

    Scheduler& clock_;
    LinkSignals signals_;
    CarriedRate carried_;
    Probe probe_;
    Dip dip_;
    FlowShare flows_;
    LossTest lossTest_;
    CopySwitch copySwitch_;
    SendRate base_;
    int64_t floorRate_ = floorBitRate;
    int64_t wire_ = 0;
    Phase phase_ = Phase::steady;
    Instant since_{};    // the phase began, or the rate changed
    int64_t back_ = 0;   // probing, testing: the wire rate to go back to
    int64_t fillTo_ = 0; // probing: what the copies fill up to
    // The queue when the rate last came down for it, and when; a failed probe's drain is left alone until.
    std::optional<std::chrono::microseconds> queueLeft_;
    std::chrono::microseconds deepestWhole_{}; // the deepest queue seen with nothing lost: the buffer holds that
    Instant lowered_{}, quietUntil_{};
    bool troubled_ = false;
    bool copiesPossible_ = true;
};

} // namespace dovrel::agent
