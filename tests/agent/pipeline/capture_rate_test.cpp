// The capture's rate and restarts on fake capture with GNOME's rule (a rate across the full one is a new
// screen cast) and a fake clock, sessions begun as the session core begins them: whenever a session
// begins, a rate is asked or a stop comes around a restart (before it, while it makes its stream, once
// the stream connected or stands, after it), the stream ends at the rate asked and every session gets its
// rate.

#include <optional>

#include "PipelineTestSupport.h"

using namespace dovrel;
using namespace dovrel::test;

namespace {

using Step = FakeCapturer::Step;
using Stream = FakeCapturer::Stream;

// A started pipeline whose capturers keep GNOME's rule.
struct CastRig : PipelineRig {
    CastRig() {
        screenCasts = true;
        start();
    }
    void begin(bool relay) {
        pipeline->applyLinkBudget(relay);
        rec.streaming = true;
        pipeline->requestKeyframe();
    }
    void end() { rec.streaming = false; }
    bool restartsDone() {
        return waitUntil([&] {
            settle();
            return !pipeline->restarting();
        });
    }
    // The next restart waits at `at` (nothing waits at `none`); true once it is there.
    bool holdRestartAt(Step at, const std::function<void()>& cause) {
        capturer()->holdAt(at);
        cause();
        return at == Step::none ? restartsDone() : waitUntil([&] { return capturer()->heldAt(at); });
    }
    Stream stream() { return capturer()->stream(); }
};

} // namespace

TEST(CaptureRate, ASessionThatBeginsAroundTheRestartAfterTheLastOneLeftGetsItsRateAndSoDoesEveryOneAfter) {
    // Before the restart (back before the watchdog's tick), during it at each step, after it (`none`).
    for (const bool relay : {false, true})
        for (const std::optional<Step> at :
             {std::optional<Step>{}, {Step::connecting}, {Step::connected}, {Step::done}, {Step::none}}) {
            SCOPED_TRACE(std::string(relay ? "relay, " : "LAN, ") + "step " +
                         (at ? std::to_string(static_cast<int>(*at)) : "before"));
            CastRig rig;
            EXPECT_EQ(rig.stream(), (Stream{1, false})) << "nobody watches yet";
            rig.begin(false);
            ASSERT_TRUE(rig.restartsDone());
            const int restarts = rig.capturer()->restarts;
            rig.end();
            // The watchdog's tick after the last one left asks for a picture a second: a new screen cast.
            if (!at) rig.begin(relay);
            ASSERT_TRUE(rig.holdRestartAt(at.value_or(Step::none), [&] { rig.advance(5s); }));
            if (at) rig.begin(relay);
            rig.capturer()->release();
            ASSERT_TRUE(rig.restartsDone());
            EXPECT_EQ(rig.stream(), (Stream{relay ? 30 : 60, false}));
            if (!at && !relay) {
                EXPECT_EQ(rig.capturer()->restarts.load(), restarts) << "it keeps the stream it left";
            }
            for (const bool next : {false, true, false}) {
                rig.end();
                rig.advance(5s);
                ASSERT_TRUE(rig.restartsDone());
                EXPECT_EQ(rig.stream(), (Stream{1, false}));
                rig.begin(next);
                ASSERT_TRUE(rig.restartsDone());
                EXPECT_EQ(rig.stream(), (Stream{next ? 30 : 60, false}));
            }
        }
}

TEST(CaptureRate, ARateOrAStopAskedDuringARestartAfterAWakeIsWhatTheStreamEndsAt) {
    for (const bool stop : {false, true})
        for (const Step at : {Step::connecting, Step::connected, Step::done}) {
            SCOPED_TRACE(std::string(stop ? "a stop" : "a rate") + ", step " + std::to_string(static_cast<int>(at)));
            CastRig rig;
            rig.begin(false);
            ASSERT_TRUE(rig.restartsDone());
            const int restarts = rig.capturer()->restarts;
            std::function<void()> wake;
            {
                const std::lock_guard g(rig.power->lock);
                wake = rig.power->onWake;
            }
            ASSERT_TRUE(rig.holdRestartAt(at, wake));
            if (stop) {
                rig.capturer()->stopBySystem(); // the stream now, or the one this restart made
            } else {
                rig.end();
                rig.begin(true); // the client left, another came on the relay
            }
            rig.capturer()->release();
            ASSERT_TRUE(rig.restartsDone());
            EXPECT_EQ(rig.stream(), (Stream{stop ? 60 : 30, false}));
            if (stop) {
                EXPECT_EQ(rig.capturer()->restarts.load(), restarts + 2) << "the stop's own restart follows";
            }
        }
}
