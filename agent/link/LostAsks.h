#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

#include "runtime/Scheduler.h"

namespace dovrel::agent {

// The client's asks for keyframes for pictures it lost, kept for the last few seconds: they say pictures
// were lost, whatever lost them. A client asks at most every `spacing` (the protocol's controller, and
// DovrelController on every broken picture), so no more than `most` are kept, the newest, and a flood of
// asks costs no more.
class LostAsks {
public:
    // DovrelController asks at most this often (its own spacing of asks for a broken picture).
    static constexpr std::chrono::milliseconds spacing{250};

    // What the asks of [since, now] say, read once.
    struct Seen {
        std::size_t lostAsks = 0;
        double asksPerSecond = 0;
        double asksLately = 0; // a second, in the last `lately`
        // The client has no whole picture: it asks once a second, as its picture stands still.
        bool nothingWhole = false;
        bool lossesPersist = false; // in most of the last few seconds
        Duration sinceLastAsk = Duration::max();
    };

    explicit LostAsks(std::size_t most) : most_(most) {}
    void ask(Instant at);
    // Asks from `from` on, until `until`, were the agent's own doing: no loss of the link's.
    void excuse(Instant from, Instant until);
    void forgetBefore(Instant t);
    Seen look(Instant now, Instant since, Duration lately) const;
    std::size_t kept() const { return asks_.size(); }

private:
    std::size_t most_;
    std::deque<Instant> asks_;
    Instant excusedUntil_{};
};

} // namespace dovrel::agent
