// The capture's rate and its restarts on fake capture with GNOME's rule (a rate across the full one is a
// new screen cast) and a fake clock, each session as the session core runs it: whenever a session begins
// or a rate is asked around a restart (before it, while it makes its stream, once the stream stands, after
// it), whatever the restart was for, the stream ends at the rate asked, and every session gets its rate.

#include "PipelineTestSupport.h"

using namespace dovrel;
using namespace dovrel::test;

namespace {

using Step = FakeCapturer::Step;
using Stream = FakeCapturer::Stream;

const char* nameOf(Step step) {
    switch (step) {
    case Step::none: return "after it";
    case Step::connecting: return "as it makes its stream";
    case Step::connected: return "once its stream connected";
    case Step::done: return "once its stream stands";
    }
    return "?";
}

// A pipeline whose capturers keep GNOME's rule, started, at the idle rate.
struct CastRig : PipelineRig {
    CastRig() {
        screenCasts = true;
        start();
    }
    // As the session core begins a session: its link, then the stream and the first keyframe.
    void begin(bool relay) {
        pipeline->applyLinkBudget(relay);
        rec.streaming = true;
        pipeline->requestKeyframe();
    }
    void end() { rec.streaming = false; }
    // The watchdog's tick, and every restart it or anything before it started, to their end.
    void tick() { advance(5s); }
    bool restartsDone() {
        return waitUntil([&] {
            settle();
            return !pipeline->restarting();
        });
    }
    // The next restart waits at `step`; true once it is there (`none`: nothing waits).
    bool restartWaitsAt(Step step) {
        return step == Step::none || waitUntil([&] { return capturer()->heldAt(step); });
    }
    Stream stream() { return capturer()->stream(); }
};

int rateOf(bool relay) { return agent::VideoBudget::forLink(relay).expectedFrameRate; }

} // namespace

TEST(CaptureRate, ASessionThatBeginsAroundTheRestartAfterTheLastOneLeftGetsItsRateAndSoDoesEveryOneAfter) {
    for (const bool relay : {false, true})
        for (const Step at : {Step::connecting, Step::connected, Step::done, Step::none}) {
            SCOPED_TRACE(std::string(relay ? "on the relay, " : "on the LAN, ") + "the session begins " + nameOf(at));
            CastRig rig;
            EXPECT_EQ(rig.stream(), (Stream{1, false})) << "nobody watches: the capture starts at the idle rate";
            rig.begin(false);
            ASSERT_TRUE(rig.restartsDone());
            EXPECT_EQ(rig.stream(), (Stream{60, false}));
            rig.end();

            // The watchdog's tick after the last one left asks for the idle rate: a new screen cast.
            rig.capturer()->holdAt(at);
            rig.tick();
            ASSERT_TRUE(rig.restartWaitsAt(at));
            if (at == Step::none) {
                ASSERT_TRUE(rig.restartsDone());
            }
            rig.begin(relay);
            rig.capturer()->release();
            ASSERT_TRUE(rig.restartsDone());
            EXPECT_EQ(rig.stream(), (Stream{rateOf(relay), false}));

            // Each session after it, and each leaving, as the first.
            for (int session = 0; session < 3; ++session) {
                rig.end();
                rig.tick();
                ASSERT_TRUE(rig.restartsDone());
                EXPECT_EQ(rig.stream(), (Stream{1, false}));
                rig.begin(session % 2 == 1);
                ASSERT_TRUE(rig.restartsDone());
                EXPECT_EQ(rig.stream(), (Stream{rateOf(session % 2 == 1), false})) << "session " << session;
            }
        }
}

TEST(CaptureRate, ASessionThatComesBackBeforeTheWatchdogsTickKeepsItsStream) {
    CastRig rig;
    rig.begin(false);
    ASSERT_TRUE(rig.restartsDone());
    const int restarts = rig.capturer()->restarts;
    rig.end();
    rig.begin(false);
    rig.tick();
    ASSERT_TRUE(rig.restartsDone());
    EXPECT_EQ(rig.stream(), (Stream{60, false}));
    EXPECT_EQ(rig.capturer()->restarts.load(), restarts) << "no screen cast of its own";
}

TEST(CaptureRate, ARateAskedDuringARestartAfterAWakeIsTheRateItsStreamEndsAt) {
    for (const Step at : {Step::connecting, Step::connected, Step::done}) {
        SCOPED_TRACE(std::string("asked ") + nameOf(at));
        CastRig rig;
        rig.begin(false);
        ASSERT_TRUE(rig.restartsDone());
        std::function<void()> wake;
        {
            const std::lock_guard g(rig.power->lock);
            wake = rig.power->onWake;
        }
        rig.capturer()->holdAt(at);
        wake();
        ASSERT_TRUE(rig.restartWaitsAt(at));
        // Meanwhile that client left and another came on the relay.
        rig.end();
        rig.begin(true);
        rig.capturer()->release();
        ASSERT_TRUE(rig.restartsDone());
        EXPECT_EQ(rig.stream(), (Stream{30, false}));
    }
}

TEST(CaptureRate, AStopAskedForDuringARestartIsCarriedOutOnceItEnds) {
    for (const Step at : {Step::connecting, Step::done}) {
        SCOPED_TRACE(std::string("asked ") + nameOf(at));
        LogCapture log;
        CastRig rig;
        rig.begin(false);
        ASSERT_TRUE(rig.restartsDone());
        const auto cap = rig.capturer();
        const int restarts = cap->restarts;
        cap->holdAt(at);
        rig.pipeline->restartCapture("the display changed");
        ASSERT_TRUE(rig.restartWaitsAt(at));
        cap->stopBySystem(); // the stream now, or the one this restart made
        cap->release();
        ASSERT_TRUE(rig.restartsDone());
        EXPECT_EQ(cap->restarts.load(), restarts + 2);
        EXPECT_TRUE(log.has("⚠︎ restarting screen capture — the display server went away"));
        EXPECT_EQ(rig.stream(), (Stream{60, false}));
    }
}
