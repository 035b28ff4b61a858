#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "agent/core/ControlLinkReading.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// What the agent sees of the way to its client, kept for the last few seconds. The control connection
// shares the way with the video: each of its round trips stands above the way's own by what waits in the
// link's queue, and segments sent again say the queue overflowed. The client's keyframe asks say pictures
// were lost, whatever lost them. Time comes from the caller.
class LinkSignals {
public:
    // Why the client asked for a keyframe, as far as the agent can tell: it has just joined, its picture
    // stands still because the screen does, or it lost pictures.
    enum class Ask { joining, still, lost };
    // What the round trips say of the link's queue: none to speak of; one that grows or stands; one
    // that drains (above the floor, coming down).
    enum class Queue { unknown, normal, growing, draining };

    struct Evidence {
        Queue queue = Queue::unknown;
        // The last two round trips stood a margin past the threshold, and not falling: far past the
        // link.
        bool deep = false;
        bool aboveThreshold = false;       // the latest round trip alone stood above the threshold
        bool sentAgain = false;            // control segments were lost in front of the link
        std::size_t segmentsSentAgain = 0; // how many
        bool frozen = false;               // the client asks as one that sees no whole picture at all does
        bool backedUp = false;             // the relay link holds more than a share of the rate, and more each time
        bool lossesNow = false;            // the client asked for lost pictures in the last seconds
        bool lossesPersist = false;        // it did so in most of the last few seconds
        // Past what the link carries: a queue that grows, or nothing through at all.
        bool over() const { return queue == Queue::growing || deep || frozen || backedUp; }
    };

    // A queue counts once the round trips stand this far above their floor, plus a quarter of the floor
    // (a longer way jitters more), plus what the client usually holds its acknowledgements back (the
    // median judged lately above the floor, at most `heldAtMost`): well below a router's 50 ms, above
    // what a calm link shows.
    static constexpr std::chrono::milliseconds queueMargin{20};
    static constexpr std::chrono::milliseconds heldAtMost{20};
    // How long the client holds them back is known once this many were judged: until then only a queue
    // deep past any of that counts.
    static constexpr std::size_t heldLearnt = 5;
    // What it held back fades by this many milliseconds a second once it no longer does.
    static constexpr std::chrono::milliseconds heldFades{1};
    // The round trip judged is the least of the last few samples: a client holds some acknowledgements
    // back by tens of milliseconds, a queue delays every one.
    static constexpr std::size_t judgedSamples = 3;
    // Whether the queue drains is judged over this long: a couple of acknowledgements at least.
    static constexpr std::chrono::milliseconds trendSpan{1500};
    // The floor is the least round trip judged, kept while round trips near it (within half the
    // threshold) keep coming; this long without one and it is old: the way may have got longer, and only
    // a moment at a lower rate can tell.
    static constexpr std::chrono::seconds floorLife{12};
    // Signals older than this are forgotten; no window of the rule reaches further.
    static constexpr std::chrono::seconds memory{8};
    // Asks for a keyframe this soon after the agent left a picture out itself answer that, not a loss.
    static constexpr std::chrono::milliseconds ownAskWindow{1000};
    // A client asks for a keyframe at most this often, however many pictures it loses meanwhile; asks
    // that come within `askSlack` of that asked as soon as they could.
    static constexpr std::chrono::milliseconds askSpacing{250};
    static constexpr std::chrono::milliseconds askSlack{70};
    // The relay link's backlog counts when it holds more than this much of the rate.
    static constexpr std::chrono::milliseconds backlogLimit{250};

    void reset();

    void ask(Instant at, Ask why);
    // One picture went out in `pieces` pieces and `bytes` on the wire; `leftOut`: the agent left it out
    // itself (the pace could not send it in time), so an ask that follows is the agent's own doing.
    void picture(Instant at, std::size_t pieces, bool leftOut = false, std::size_t bytes = 0);
    void control(Instant at, const ControlLinkReading& reading);
    // The agent's own doing from `from` on, until `until`: a probe that filled the link for a moment. The
    // asks for what it lost then are no loss of the link's.
    void excuse(Instant from, Instant until);
    void backlog(Instant at, std::size_t bytes, int64_t bitRate);

    // What the signals since `since` say at `now`.
    Evidence look(Instant now, Instant since) const;

    // The round trip: whether any came, the one judged now, the floor, how far above it counts as a
    // queue, and what waits above the floor now (0 when unknown).
    bool hasRoundTrips() const { return !samples_.empty(); }
    std::optional<std::chrono::microseconds> judged(Instant now) const;
    std::chrono::microseconds roundTripFloor() const { return floor_; }
    std::chrono::microseconds queueThreshold() const;
    std::chrono::microseconds queueDelay(Instant now) const;
    // No round trip near the floor for `floorLife`.
    bool floorOld(Instant now) const;
    // The floor is what the round trips in [from, to] came down to: after a drain, or a lowering that
    // left them where they were (the way got longer, or the client holds every acknowledgement back).
    void relearnFloor(Instant from, Instant to);
    // The least round trip sample in [from, to], and how many came; nothing when none came.
    std::optional<std::chrono::microseconds> leastBetween(Instant from, Instant to) const;
    std::size_t samplesBetween(Instant from, Instant to) const;
    // The most judged in [from, to]; nothing when none was.
    std::optional<std::chrono::microseconds> mostJudgedBetween(Instant from, Instant to) const;

    // The share of pieces lost in [from, to), as the asks tell it: each ask for a lost picture stands
    // for one picture lost at least (a client asks at most a few times a second however many it lost).
    double pieceLoss(Instant from, Instant to) const;
    // Bits a second the pictures of [from, to) took on the wire (what the encoder made of the rate);
    // nothing where no bytes were told.
    std::optional<int64_t> sentRate(Instant from, Instant to) const;
    // Asks for lost pictures in [from, to), and a second.
    std::size_t lostAsks(Instant from, Instant to) const;
    double asksPerSecond(Instant from, Instant to) const;
    // The share of the asks for lost pictures in [from, to) that came as soon as the client could ask
    // after the one before: near all where it has a broken picture nearly all the time.
    double promptAsks(Instant from, Instant to) const;

private:
    struct Sample {
        Instant at;
        std::chrono::microseconds value;
    };
    struct Sent {
        Instant at;
        std::size_t pieces;
        std::size_t bytes;
    };
    void forgetBefore(Instant t);
    void sample(Instant at, std::chrono::microseconds value);
    Queue queueAt(Instant now, Instant since) const;
    bool heldKnown() const;
    void learnHeld(Instant at);
    bool ownAsk(Instant at) const;
    bool frozen(Instant now, Instant since) const;

    std::deque<Instant> lostAsks_;
    std::deque<Sent> sent_;
    std::optional<Instant> leftOutAt_;
    Instant excusedUntil_{};
    std::deque<Sample> samples_; // what the acknowledgements measured
    std::deque<Sample> judged_;  // the least of the last few samples, as each came
    std::deque<Instant> sentAgain_;
    std::optional<ControlLinkReading> lastReading_;
    std::chrono::microseconds floor_{0};
    Instant floorSeen_{};               // a round trip near the floor came then
    std::chrono::microseconds held_{0}; // what the client usually holds acknowledgements back
    Instant heldAt_{};
    std::deque<Instant> backedUp_;
    std::size_t lastBacklog_ = 0;
};

} // namespace dovrel::agent
