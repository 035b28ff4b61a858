#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "agent/link/LinkSignals.h"
#include "agent/link/SendRate.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// The rate the agent sends pictures at, following the link instead of a fixed budget: a small estimator
// in one of seven modes. A session starts at the link's base (which DOVREL_BITRATE and DOVREL_FPS still
// set) and never goes above it.
//
// A queue is what it watches: the control connection's round trips above their floor (LinkSignals). When
// the queue grows, the rate comes down at once to a share of what went out (further where it runs deep
// or overflowed, a quarter where nothing comes through whole), and what went out is the link's last known
// capacity. Far below that the rate climbs in steps; near it the rate holds, and whether the link carries
// more is asked by a probe a tenth above the rate for three seconds (a step libx264 takes in place; an
// encoder that starts afresh for each step probes with a copy of each piece instead): one the link
// carries becomes the rate and the next goes three times as far, one it does not ends at once, what it queued
// drains before anything is judged, and the next waits twice as long, up to ten seconds.
//
// The floor is the least round trip judged, while round trips keep coming near it; when none came for
// a while, a short drain (half the rate for a moment) learns it again. A lowering that left the queue
// where it stood drained nothing of ours: with nothing lost, the way got longer (the floor is learnt
// again and the rate goes back); with pictures lost, once more down, and if it stands again another flow
// fills the link, and the picture shares it: half the capacity, lowered only for losses, until the round
// trips are back near the floor or nothing was lost for a while.
//
// Losses without a queue may be the link's nature or its load where the way shows no queue (a router
// that queues each flow apart). When they persist the rate halves for a few seconds to see: losses that
// fall with it were load and the rate stays down; losses that go on
// were the link's own, the rate goes back, and at the full budget each piece goes twice while that helps (it ends at a
// queue, or where the client still has a broken picture nearly all the time: the link's load after all).
//
// Time comes from the clock given; nothing of its own runs. One thread at a time.
class LinkRate {
public:
    enum class Mode { climbing, holding, probing, draining, testing, copying, sharing };
    // Why the rate, or what is sent at it, changed.
    enum class Reason {
        queueGrew,
        queueOverflowed,
        queueRanDeep,
        linkBackedUp,
        nothingWhole,
        picturesLost,
        lossesAreTheLinks,
        copiesInVain,
        calm,
        fullBudget,
        probeCarried,
        probing,
        probeFailed,
        probeUnused,
        draining,
        drained,
        wayLonger,
        sharing,
        flowEnded,
    };
    struct Change {
        SendRate rate;
        Reason reason;
        bool twice = false; // each piece sent twice
        // The rate itself came down for the link.
        bool lower() const;
        // A change of the rate, not a probe or a drain that goes back by itself.
        bool ofRate() const;
        // "• link: sending 3.0 Mbit/s at 30 fps — the link's queue grew"; "• link: probing …".
        std::string logLine() const;
    };
    using Ask = LinkSignals::Ask;

    static constexpr int64_t floorBitRate = 500000;
    static constexpr int minFrameRate = 10;
    // Bits a picture worth sending: below it the frame rate comes down with the bit rate.
    static constexpr int64_t bitsPerPicture = 80000;
    // Down to this share of what went out when the queue grew: below where it grew by enough to drain
    // it while the picture keeps most of the link. Where it dropped control segments, or ran deep again,
    // the link is well below the rate; where nothing comes through whole, far below.
    static constexpr double queueShare = 0.85;
    static constexpr double overflowShare = 0.5;
    static constexpr double nothingWholeShare = 0.25;
    // What went out is measured over this long.
    static constexpr std::chrono::seconds sentWindow{1};
    // Pictures that take less than this share of the rate leave room a probe would not fill either.
    static constexpr double filledShare = 0.75;
    // Lowerings this far apart. After one, or after a probe that failed, what the queue held takes this
    // long to drain and show in the round trips (a couple of acknowledgements a second): only a queue
    // that runs deep or drops segments lowers again meanwhile, and one still this near what it was
    // then drained nothing of ours.
    static constexpr std::chrono::seconds lowerGap{1};
    // A queue that still runs deep, or pictures still lost beside one, this soon after a lowering took
    // effect: a link well below the rate.
    // At most this many in a row: a queue another flow keeps stands whatever the picture does.
    static constexpr std::chrono::seconds stillDeepWithin{5};
    static constexpr int stillDeepAtMost = 2;
    static constexpr std::chrono::seconds drainJudged{3};
    static constexpr double queueLeft = 0.7;
    // Climbing far below the capacity: this step after this much calm, up to this share of the
    // capacity. Within `nearShare` of it the rate holds and probes.
    static constexpr double climbStep = 1.3;
    static constexpr std::chrono::seconds climbCalm{2};
    static constexpr double climbShort = 0.95;
    static constexpr double nearShare = 0.9;
    // A probe: this share above the rate (and past where the link last filled), this long; the first
    // this long after the rate settled, each failure doubling the wait up to the longest, so that a link
    // that got faster is found within twenty seconds. A probe is judged by a few round trips after it
    // took effect: a link just below it fills slowly. After one the link carried, the next comes soon
    // and goes twice as far, up to twice the rate; after one too big, a smaller one soon.
    static constexpr double firstProbeExcess = 0.1;
    static constexpr double pastCapacity = 1.05;
    static constexpr double probeGrowth = 3;
    static constexpr std::chrono::seconds probeLength{3};
    static constexpr std::chrono::seconds firstProbeWait{4};
    static constexpr std::chrono::seconds longestProbeWait{10};
    // What a failed probe lost meanwhile, and asks a little after, was the probe's.
    static constexpr std::chrono::seconds probeAftermath{1};
    // A drain: half the rate this long, enough for a few acknowledgements to show the way's own round
    // trip.
    static constexpr double drainShare = 0.5;
    static constexpr std::chrono::milliseconds drainLength{2000};
    // Beside another flow the picture takes this share of the capacity known before it came; the flow
    // has gone when the round trips stand near the floor again this long, or nothing was lost for this
    // long (a flow that fills the link overflows its queue every few seconds).
    static constexpr double fairShare = 0.5;
    // Beside another flow the picture loses a piece now and then, where the flow overflows the queue; a
    // picture that still has this many asks a second lost is far past the link.
    static constexpr double losingAsks = 1;
    static constexpr std::chrono::seconds flowGone{2};
    static constexpr std::chrono::seconds flowQuiet{6};
    // A test of persistent losses: the rate halved this long tells whether they fall with it (a share
    // of the pieces below `fellTo` of what it was). Asks this thick (a second) tell
    // nothing: the client asks at most a few times a second however many it lost. Tests at least this far apart, twice
    // as far after each that found the losses the link's own.
    static constexpr std::chrono::seconds testLength{3};
    static constexpr double fellTo = 0.4;
    static constexpr double thickAsks = 3;
    static constexpr std::chrono::seconds firstTestGap{20};
    static constexpr std::chrono::seconds longestTestGap{160};
    // Copies are judged from this long after they began: where this many asks or more came and this
    // share of them as soon as the client could ask, the copies fill the link.
    static constexpr std::chrono::seconds copiesJudged{3};
    static constexpr std::size_t copiesJudgedAsks = 8;
    static constexpr double promptShare = 0.8;

    explicit LinkRate(Scheduler& clock);

    // A session on a link whose base is `base`: the rate starts there, nothing before counts.
    void reset(SendRate base);
    SendRate base() const { return base_; }
    SendRate current() const { return rate_; }
    Mode mode() const { return s_.mode; }
    // Each piece goes twice: for losses of the link's own, or to probe it.
    bool twice() const { return s_.twice; }
    // The link has been in trouble, or the rate below its base, since the session began.
    bool lossesSeen() const { return s_.troubled; }
    // The frame rate for `bitRate` on the current base.
    int frameRateFor(int64_t bitRate) const;
    // An encoder that takes a new rate only by starting afresh, with a keyframe: probes with copies.
    void coarseSteps(bool coarse) { coarse_ = coarse; }
    // Pieces can go twice on the way the session's video takes (datagrams; the relay's stream loses
    // nothing).
    void copiesPossible(bool possible) { copiesPossible_ = possible; }

    // The signals, as they come (LinkSignals says what each is).
    void keyframeAsked(Ask why);
    void picture(std::size_t pieces, bool leftOut = false, std::size_t bytes = 0);
    void controlLink(const ControlLinkReading& reading);
    void backlog(std::size_t bytes);
    // Looks at what came since the last call: a change, or nothing. Call it a few times a second.
    std::optional<Change> decide();

    const LinkSignals& seen() const { return signals_; }

private:
    // Everything a session learns, as it begins.
    struct Session {
        Mode mode = Mode::climbing;
        Instant since{};       // the mode began
        int64_t back = 0;      // probing, draining, testing: the rate to go back to
        Duration drainFor{};   // draining: how long
        bool twice = false;    // each piece twice
        bool troubled = false; // see lossesSeen()
        Instant changed{};     // the rate last changed
        Instant lowered{};     // the rate last came down for the link
        int64_t loweredFrom = 0;
        Duration queueAtLowering{}; // what the queue held then, for a lowering for the queue alone
        // A lowering left the queue standing: the capacity known before it.
        int64_t undrained = 0;
        int stillDeep = 0;                           // halvings in a row for a queue that stood after a lowering
        int64_t carriedBefore = 0;                   // what went out when the latest trouble began
        Instant quietUntil{};                        // what a lowering or a failed probe queued drains until then
        std::chrono::microseconds floorBeforeFlow{}; // sharing: the floor without the other flow
        int64_t testAbove = 0;                       // where a loss test's latest step down came from
        int64_t capacity = 0;                        // where the link last filled; 0: not known
        Instant nextProbe{};
        Duration probeWait = firstProbeWait;
        double probeExcess = firstProbeExcess;
        Instant nextTest{};
        Duration testGap = firstTestGap;
        double asksBeforeTest = 0;
        double lossBeforeTest = 0;
        int64_t sentBeforeProbe = 0; // bits a second the pictures took before the probe
        Instant copiesAgain{};       // copies that filled the link are not tried again before then
        Duration copiesWait = firstTestGap;
        bool lossesAreTheLinks = false; // the last test said so
    };

    // One function a mode; each returns the change it makes, if any.
    std::optional<Change> climbing(const LinkSignals::Evidence& e);
    std::optional<Change> holding(const LinkSignals::Evidence& e);
    std::optional<Change> probing(const LinkSignals::Evidence& e);
    std::optional<Change> draining(const LinkSignals::Evidence& e);
    std::optional<Change> testing(const LinkSignals::Evidence& e);
    std::optional<Change> copying(const LinkSignals::Evidence& e);
    std::optional<Change> sharing(const LinkSignals::Evidence& e);
    // What every mode but a drain does first: come down for a queue, learn the floor again where a
    // lowering drained nothing or it is old, test losses that persist.
    std::optional<Change> lowerFor(const LinkSignals::Evidence& e);
    std::optional<Change> floorCheck(const LinkSignals::Evidence& e);
    std::optional<Change> lossCheck(const LinkSignals::Evidence& e);
    Change probeFailed();
    // Down to `bitRate` for the link, climbing from there once what was queued (`queued`; nothing where
    // the lowering was not for a queue alone) has had its time to drain.
    Change lowerTo(int64_t bitRate, Reason why, Duration queued);
    // The client has a broken picture nearly all the time: it asks as soon as it may.
    bool brokenAllTheTime() const;
    // Losses as a link far below the rate loses them: nothing whole, a broken picture nearly all the
    // time, asks as thick as a client asks at all, or a relay link that backs up.
    bool severeLosses(const LinkSignals::Evidence& e) const;

    Change enter(Mode mode, int64_t bitRate, Reason why);
    bool calmFor(Duration d, const LinkSignals::Evidence& e) const;
    SendRate at(int64_t bitRate) const;
    Instant now() const { return clock_.now(); }

    Scheduler& clock_;
    LinkSignals signals_;
    SendRate base_;
    SendRate rate_;
    int64_t floor_ = floorBitRate;
    bool coarse_ = false;
    bool copiesPossible_ = true;
    Session s_;
};

} // namespace dovrel::agent
