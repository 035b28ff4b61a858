#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "agent/core/ControlLinkReading.h"
#include "agent/link/LinkRate.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// What the follower reads of the way to the client. Any thread.
class LinkView {
public:
    virtual ~LinkView() = default;
    // What the control connection's socket measured lately; nothing without a client or a reading.
    virtual std::optional<ControlLinkReading> controlLink() const = 0;
    // What waits in front of the relay link, taken but not yet written; 0 on the local network.
    virtual std::size_t relayBacklog() const = 0;
    // The session's video goes through the relay's stream, which loses nothing: no piece goes twice.
    virtual bool throughRelay() const = 0;
};

// Where the rate the link carries goes: the encoder and the pictures a second it is handed, and the
// pace of the pieces. Called on the follower's thread.
class RateTaker {
public:
    virtual ~RateTaker() = default;
    virtual void takeRate(SendRate rate) = 0;
    // The pictures' budget the pieces are paced by (0: unpaced), and the copies that go beside them.
    virtual void pace(int64_t bitsPerSecond, Copies copies) = 0;
};

// Follows the link during a session: hands the rule (LinkRate) what the session shows as it comes, weighs
// it a couple of times a second and hands each change on, with a line in the log. Signals from any
// thread; `follow` on one thread at a time (the pipeline's timers).
class LinkFollower {
public:
    LinkFollower(Scheduler& clock, const LinkView& view, RateTaker& taker);

    // A session on a link of `base` begins: the rate starts there, unpaced as long as the link drops
    // nothing (pacing holds a big picture back for what would be tens of milliseconds at the budget).
    void begin(SendRate base);
    SendRate base() const;
    SendRate current() const;

    void keyframeAsked(LinkRate::Ask why);
    // One picture went out in `pieces` pieces (copies aside) and `bytes` on the wire (copies counted).
    void picture(std::size_t pieces, bool leftOut, std::size_t bytes);
    // Reads the link, weighs what came and hands a change on.
    void follow();

private:
    const LinkView& view_;
    RateTaker& taker_;
    // Held from a weighing to the hand-over of its change, and across a beginning: a change made for the
    // last session is handed on before the next begins, never after, which would leave the new session
    // below the base while the rule holds it at the base. Taken before lock_.
    std::mutex handing_;
    mutable std::mutex lock_;
    LinkRate rule_;
    int64_t paced_ = 0;
    Copies copies_;
};

} // namespace dovrel::agent
