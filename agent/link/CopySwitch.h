#pragma once

#include <chrono>

#include "agent/link/LossTest.h"
#include "agent/link/LostAsks.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// A copy of every piece, where the link loses pieces of its own (LossTest): two are seldom both lost. The
// copies take their room within the rate the link carries, never beside it: they go off at the first
// queue, and once they filled the link they are not tried again for a while, twice as long each time.
class CopySwitch {
public:
    bool on() const { return on_; }
    bool mayTurnOn(Instant now) const { return now >= again_; }
    void turnOn() { on_ = true; }
    // Pictures lost as thick as a client asks at all, or none whole, with each piece twice: the copies
    // filled the link, and its losses were its load.
    bool inVain(const LostAsks::Seen& seen) const {
        return on_ && (seen.nothingWhole || seen.asksLately >= LossTest::thickAsks);
    }
    // Off: for a queue they filled (`filled`), or as the rate goes back to where it was.
    void turnOff(Instant now, bool filled);

private:
    bool on_ = false;
    Duration wait_ = LossTest::firstGap; // as far apart as the tests that found the losses the link's own
    Instant again_{};
};

} // namespace dovrel::agent
