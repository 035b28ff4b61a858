#pragma once

#include <algorithm>
#include <chrono>

#include "agent/link/LinkSignals.h"
#include "agent/link/LossTest.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// A copy of every piece, where the link loses pieces of its own (LossTest): two are seldom both lost. The
// copies take their room within the rate the link carries, never beside it: they go off at the first
// queue, and once they filled the link they are not tried again for a while, twice as long each time.
class CopySwitch {
public:
    bool on() const { return on_; }
    bool mayTurnOn(Instant now) const { return now >= again_; }
    void turnOn(Instant now) {
        on_ = true;
        since_ = now;
    }
    Instant since() const { return since_; }
    // Pictures lost as thick as a client asks at all since they went on (over a span at least: a couple of
    // seconds of chance can bring that many), or none whole, with each piece twice: the copies filled the
    // link, and its losses were its load.
    bool inVain(const LinkSignals::Evidence& sinceOn) const {
        const double seconds = std::max(sinceOn.seconds, std::chrono::duration<double>(LinkSignals::span).count());
        return on_ && (sinceOn.nothingWhole || static_cast<double>(sinceOn.lostAsks) >= LossTest::thickAsks * seconds);
    }
    // Off: for a queue they filled (`filled`), or as the rate goes back to where it was.
    void turnOff(Instant now, bool filled);

private:
    bool on_ = false;
    Duration wait_ = LossTest::firstGap; // as far apart as the tests that found the losses the link's own
    Instant again_{}, since_{};
};

} // namespace dovrel::agent
