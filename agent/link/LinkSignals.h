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
// shares the way with the video: its round trip (the kernel's smoothed estimate, read as it is) stands
// above its floor by what waits in the link's queue, and segments sent again say the queue overflowed.
// The client's keyframe asks say pictures were lost, whatever lost them. Time comes from the caller.
class LinkSignals {
public:
    // Why the client asked for a keyframe, as far as the agent can tell: it has just joined, its picture
    // stands still because the screen does, or it lost pictures.
    enum class Ask { joining, still, lost };
    // What the round trip says of the link's queue: none to speak of; one that grows or stands; one
    // that drains (above the floor, coming down).
    enum class Queue { unknown, normal, growing, draining };

    struct Evidence {
        Queue queue = Queue::unknown;
        bool sentAgain = false;     // control segments were lost in front of the link
        bool frozen = false;        // the client asks as one that sees no whole picture at all does
        bool backedUp = false;      // the relay link holds more than a share of the rate, and more each time
        bool lossesNow = false;     // the client asked for lost pictures in the last seconds
        bool lossesPersist = false; // it did so in most of the last few seconds
        // Past what the link carries: a queue that grows, or nothing through at all.
        bool over() const { return queue == Queue::growing || frozen || backedUp; }
        // Far past it: the queue overflowed while it grew, and dropped control segments too.
        bool overflowing() const { return queue == Queue::growing && sentAgain; }
    };

    // A queue counts once the round trip stands this far above its floor, plus an eighth of the floor
    // (a longer way jitters more), plus a quarter of what the client holds acknowledgements back (the
    // floor less the kernel's least single sample): well below a 50 ms router queue, above what a calm
    // link shows.
    static constexpr std::chrono::milliseconds queueMargin{8};
    // Whether the queue drains is judged over this long: a couple of acknowledgements at least.
    static constexpr std::chrono::milliseconds trendSpan{1500};
    // The floor is the least round trip seen, kept while round trips that show no queue (within half the
    // threshold) keep coming; this long without one and it is old: the way may have got longer, and only
    // a drain can tell.
    static constexpr std::chrono::seconds floorLife{15};
    // The first round trips of a session are the handshake's, quicker than any that follow once the
    // client holds acknowledgements back: no queue is judged until the first drain, this long after the
    // first reading, has learnt the floor.
    static constexpr std::chrono::seconds firstLearning{4};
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

    // The round trip: the latest, the floor, what waits above the floor (0 when unknown).
    bool hasRoundTrips() const { return !roundTrips_.empty(); }
    std::optional<std::chrono::microseconds> latestRoundTrip() const;
    std::chrono::microseconds roundTripFloor() const { return floor_; }
    std::chrono::microseconds queueDelay() const;
    std::chrono::microseconds queueThreshold() const;
    // No round trip near the floor for `floorLife`, or none learnt yet `firstLearning` after the first.
    bool floorOld(Instant now) const;
    bool floorLearnt() const { return floorLearnt_; }
    // The floor is what the round trips in [from, to] came down to: after a drain, or a lowering that
    // left them where they were (the way got longer; what stood above the floor was no queue of ours).
    void relearnFloor(Instant from, Instant to);
    // The least and the most round trip in [from, to]; nothing when none came.
    std::optional<std::chrono::microseconds> leastBetween(Instant from, Instant to) const;
    std::optional<std::chrono::microseconds> mostBetween(Instant from, Instant to) const;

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
    Queue queueAt(Instant now, Instant since) const;
    bool ownAsk(Instant at) const;
    bool frozen(Instant now, Instant since) const;

    std::deque<Instant> lostAsks_;
    std::deque<Sent> sent_;
    std::optional<Instant> leftOutAt_;
    Instant excusedUntil_{};
    std::deque<Sample> roundTrips_; // the smoothed round trip at each reading
    std::deque<Instant> sentAgain_;
    std::optional<ControlLinkReading> lastReading_;
    std::chrono::microseconds floor_{0};
    Instant floorSeen_{}; // a round trip near the floor came then
    std::chrono::microseconds kernelLeast_{0};
    std::optional<Instant> firstReading_;
    bool floorLearnt_ = false;
    std::deque<Instant> backedUp_;
    std::size_t lastBacklog_ = 0;
};

} // namespace dovrel::agent
