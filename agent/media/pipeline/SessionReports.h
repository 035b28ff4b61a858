#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/common/Diag.h"
#include "agent/core/SendTarget.h"
#include "agent/core/SessionPipeline.h"
#include "agent/media/capture/ScreenCapturer.h"
#include "agent/media/pipeline/SystemStats.h"
#include "protocol/ControlMessages.h"
#include "runtime/Scheduler.h"
#include "runtime/SerialQueue.h"

namespace dovrel::agent {

// The display list as the controller gets it: one entry per monitor in the capturer's order, numbered
// by that order; sizes cut to 16 bits, no origin; `primary` on the main display (the first one when
// the desktop names none), `streaming` on the one being captured; names from the capturer.
wex::DisplayList displayListOf(const ScreenCapturer& capturer);

// How video reaches the client, for the health line and the window: "relay", "relay(DOWN)" when the
// relay session's link is gone or its queue closed, "lan", or "lan(NO VIDEO CONN)" when there is no
// session or no route for it.
std::string videoPathLabel(const SendTarget* target);

// "[health] cap=…/s enc=…/s out=…f …kB via …  | audio buf=… sent=…", with "  DROPPED=… (no connection
// to send on)" when pieces were dropped.
std::string healthLine(const Diag::Tick& tick, const std::string& pathLabel);

// A session's reports: its display list, and once a second the machine's figures (DeckStat), the health
// line in the log with its warnings, and the window's frame rate and video path; once they stop, the
// window shows the idle path.
//
// Threads: the display list from any thread; everything else on "dovrel.pipeline" (`timers`), which
// owns its state.
class SessionReports {
public:
    struct Sources {
        std::function<SystemStats::Sample()> sampleStats; // null: /proc
        std::function<void()> rotateLog;
    };

    SessionReports(Scheduler& clock, SerialQueue& timers, const PipelineHost& host, Sources sources);

    void sendDisplayList(const ScreenCapturer& capturer) const;
    // On "dovrel.pipeline". `stop` ends a session's reports, `halt` the pipeline's (no idle report).
    void start();
    void stop();
    void halt();
    void tick();

private:
    Scheduler& clock_;
    SerialQueue& timers_;
    const PipelineHost& host_;
    Sources sources_;
    std::unique_ptr<Timer> timer_;
    std::optional<Instant> lastNoAudioNote_;
    std::optional<SystemStats> stats_;
};

} // namespace dovrel::agent
