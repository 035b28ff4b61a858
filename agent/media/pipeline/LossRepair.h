#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "agent/link/LinkRate.h"
#include "runtime/Scheduler.h"

namespace dovrel::agent {

// Whether the client's requests for a keyframe say that pictures are being lost, and so whether the
// encoder is to repair them in refresh waves. A request is no loss when it is one of the first two this
// soon after a keyframe was asked for (a client joining, whose window asks again once it opens: seen two
// seconds later where the desktop draws in software), or when it comes while pictures come a tick of the
// client apart or more (a still screen, which a client asks about too) and at least `stillAsksApart` after
// its last ask. A client asks about a still picture once two of its one-second ticks saw nothing new:
// pictures that come oftener (a blinking cursor's) leave it no such tick unless they were lost; and the
// keyframe answering an ask starts that count again, so an ask sooner says the answer never came whole.
// Repairing costs encoding and decoding time: it ends once no picture has been lost for `calmAfter`.
//
// Any thread; one lock.
class LossRepair {
public:
    static constexpr std::chrono::seconds calmAfter{10};
    static constexpr std::chrono::seconds joinGrace{5};
    static constexpr std::chrono::seconds stillInterval{1};
    static constexpr std::chrono::seconds stillAsksApart{2};
    static constexpr int joiningAsksAtMost = 2;

    struct Verdict {
        LinkRate::Ask why = LinkRate::Ask::lost;
        bool startRepairing = false; // the first loss since repairing last ended
    };

    // A keyframe was asked for by the session core: a client joined or streams again.
    void keyframeAsked(Instant now);
    // The client asked for a keyframe, pictures coming `pictureInterval` apart.
    Verdict clientAsked(Instant now, Duration pictureInterval);
    bool repairing() const;
    // True once, when repairing ends: no loss for `calmAfter`.
    bool calmed(Instant now);

private:
    mutable std::mutex lock_;
    std::optional<Instant> keyframeAskedAt_;
    int joiningAsks_ = 0; // the client's asks since then
    std::optional<Instant> lastAskAt_;
    bool repairing_ = false;
    Instant lastLossAt_{};
};

} // namespace dovrel::agent
