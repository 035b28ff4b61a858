#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "agent/core/ControlLinkReading.h"
#include "agent/link/RoundTripFloor.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// What the agent sees of the way to its client, kept for the last few seconds. The control connection
// shares the way with the video: each acknowledgement of the agent's own data stands above the way's
// round trip by what waits in the link's queue, and segments sent again say the queue overflowed. The
// client's keyframe asks say pictures were lost, whatever lost them. Time comes from the caller.
class LinkSignals {
public:
    using microseconds = std::chrono::microseconds;
    // Why the client asked for a keyframe, as far as the agent can tell: it has just joined, its picture
    // stands still because the screen does, or it lost pictures.
    enum class Ask { joining, still, lost };

    // What the signals of [since, now] say, each kept list read once.
    struct Evidence {
        // The round trip judged now and when the span began (the least of the last few: a client may hold
        // an acknowledgement back, a queue delays them all), and how many came in the span.
        std::optional<microseconds> judged, judgedFirst, judgedMost;
        std::size_t judgedCount = 0, roundTrips = 0;
        std::optional<microseconds> latest; // the last round trip alone
        int64_t sentRate = 0;               // bits a second the pictures and their copies took on the wire
        double pieceLoss = 0;               // the share of pieces lost, as the asks tell it
        double asksPerSecond = 0;
        std::size_t lostAsks = 0;
        std::size_t asksLately = 0; // in the last span: lately
        std::size_t sentAgain = 0;  // readings of the control connection lately that found segments sent again
        bool backedUp = false;      // the relay link holds more than a share of the rate, and more each time
        // The client has no whole picture: it asks once a second, as its picture stands still.
        bool nothingWhole = false;
        int secondsWithAsks = 0;    // of the last few seconds, those with asks for lost pictures
        bool lossesPersist = false; // in most of them
        Duration sinceLastAsk = Duration::max();
    };

    // What is judged together (a probe, a dip, a loss test, the asks of late) spans a couple of round trips.
    static constexpr std::chrono::seconds span = RoundTripFloor::span;
    // Signals older than this are forgotten: no span the rule reads reaches further than the floor lives.
    static constexpr std::chrono::seconds memory = RoundTripFloor::life;
    // A round trip this far above the floor, and a quarter of the floor more (a longer way jitters more),
    // is a queue: above what a calm link shows (the pictures' own bursts in front of a few Mbit/s), well
    // within a router's 50 ms.
    static constexpr std::chrono::milliseconds queueMargin{20};
    // A client asks for a keyframe at most this often (the protocol's controller, and DovrelController
    // on every broken picture), and each ask for a lost picture is kept: so no more than this many, and a
    // flood of asks costs no more.
    static constexpr std::chrono::milliseconds askSpacing{250};
    static constexpr std::size_t mostAsks = 2 * (memory / askSpacing);

    void reset();

    void ask(Instant at, Ask why);
    // One picture went out in `pieces` pieces and `bytes` on the wire, copies counted; `leftOut`: the
    // agent left it out itself (the pace could not send it in time), so an ask that follows is its own.
    void picture(Instant at, std::size_t pieces, bool leftOut = false, std::size_t bytes = 0);
    void control(Instant at, const ControlLinkReading& reading);
    void backlog(Instant at, std::size_t bytes, int64_t bitRate);
    // Asks for pictures lost from `from` on, until `until`, were the agent's own doing (a probe that
    // filled the link): no loss of the link's.
    void excuse(Instant from, Instant until);

    Evidence look(Instant now, Instant since) const;
    RoundTripFloor& floor() { return floor_; }
    const RoundTripFloor& floor() const { return floor_; }
    microseconds queueThreshold() const;
    bool hasRoundTrips() const { return !samples_.empty(); }
    std::size_t asksKept() const { return lostAsks_.size(); }
    // The least round trip judged in [from, to]; nothing when none was.
    std::optional<microseconds> leastJudged(Instant from, Instant to) const;

private:
    struct Sample {
        Instant at;
        microseconds value; // for a judged one, the least of the last few
    };
    struct Sent {
        Instant at;
        std::size_t pieces;
        std::size_t bytes;
    };
    void forgetBefore(Instant t);
    void sample(Instant at, microseconds value);

    std::deque<Instant> lostAsks_;
    std::deque<Sent> sent_;
    std::deque<Sample> samples_, judged_;
    std::deque<Instant> sentAgain_, backedUp_;
    std::optional<Instant> leftOutAt_;
    Instant excusedUntil_{};
    std::optional<ControlLinkReading> lastReading_;
    std::size_t lastBacklog_ = 0;
    RoundTripFloor floor_;
};

} // namespace dovrel::agent
