#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "agent/core/ControlLinkReading.h"
#include "agent/link/LostAsks.h"
#include "agent/link/RoundTrips.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// What the agent sees of the way to its client, kept for the last few seconds: the control connection's
// round trips (RoundTrips), which share the way with the video; the client's keyframe asks, which say
// pictures were lost, whatever lost them; the pictures sent; the relay link's backlog. Time: the caller's.
class LinkSignals {
public:
    using microseconds = std::chrono::microseconds;
    // Why the client asked for a keyframe, as far as the agent can tell: it has just joined, its picture
    // stands still because the screen does, or it lost pictures.
    enum class Ask { joining, still, lost };

    // What the signals of [since, now] say, each kept list read once.
    struct Evidence : LostAsks::Seen {
        // The round trip judged now and when the span began (the least of the last few: a client may hold
        // an acknowledgement back, a queue delays them all), and how many came in the span.
        std::optional<microseconds> judged, judgedFirst, judgedMost;
        std::size_t judgedCount = 0, roundTrips = 0;
        std::optional<microseconds> latest;   // the last round trip alone
        int64_t sentRate = 0;                 // bits a second the pictures and their copies took on the wire
        double picturesLately = 0;            // a second, in the last half span: what the screen does now
        std::size_t pictures = 0, pieces = 0; // went out
        double seconds = 0;                   // looked at
        std::size_t sentAgain = 0; // readings of the control connection lately that found segments sent again
        bool backedUp = false;     // the relay link holds more than a share of the rate, and more each time
    };

    // What is judged together (a probe, a dip, a loss test, the asks of late) spans a couple of round trips.
    static constexpr std::chrono::seconds span = RoundTripFloor::span;
    // Signals older than this are forgotten: no span the rule reads reaches further than the floor lives.
    static constexpr std::chrono::seconds memory = RoundTripFloor::life;
    // The asks a client that asks as often as it may makes in `memory`, twice over.
    static constexpr std::size_t mostAsks = 2 * (memory / LostAsks::spacing);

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
    RoundTrips& roundTrips() { return roundTrips_; }
    const RoundTrips& roundTrips() const { return roundTrips_; }
    std::size_t asksKept() const { return asks_.kept(); }

private:
    struct Sent {
        Instant at;
        std::size_t pieces;
        std::size_t bytes;
    };
    void forgetBefore(Instant t);

    RoundTrips roundTrips_;
    LostAsks asks_{mostAsks};
    std::deque<Instant> backedUp_;
    std::deque<Sent> sent_;
    std::optional<Instant> leftOutAt_;
    std::size_t lastBacklog_ = 0;
};

} // namespace dovrel::agent
