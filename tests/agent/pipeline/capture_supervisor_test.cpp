// The capture supervisor on its own, on a fake clock with fake capture and encoders: set-up retried with
// its back-off until capture stands, and what a session asks built for only where no set-up or restart
// builds it anyway.

#include "RoomTestSupport.h"
#include "agent/media/pipeline/CaptureSupervisor.h"

using namespace dovrel;
using namespace dovrel::test;

namespace {

// Builds into the slot; sees nobody watching.
struct Work final : agent::CaptureSupervisor::Work {
    explicit Work(agent::EncoderSlot& s) : slot(s) {}
    agent::EncoderSlot& slot;
    // Each encoder the plan builds is installed into the slot straight away and reported as taken,
    // so a build always replaces what the slot serves.
    FakePlan plan{[this](const auto& encoder) {
        slot.install(encoder);
        return true;
    }};
    std::atomic<int> builds{0};
    void frame(const CapturedFrame&) override {}
    void audio(std::span<const int16_t>, uint32_t, uint8_t) override {}
    // Counting builds lets the tests tell which asks, set-ups and restarts led to a new encoder
    // and which were left to another.
    void buildEncoder(bool forceKeyframe) override {
        ++builds;
        slot.build(forceKeyframe, plan);
    }
    void sourceShown(const agent::ScreenCapturer&, int, int) override {}
    void displaySwitched() override {}
    bool streaming() const override { return false; }
    bool resting() const override { return false; }
    void watchdogTicked(bool) override {}
};

struct SupervisorRig {
    // Teardown runs in this order: stop the supervisor, stop its timers on their own queue once
    // that queue is closed, close set-up, then release every capturer so a restart held by
    // `hangRestart` can finish before the supervisor lets go and the slot empties.
    ~SupervisorRig() {
        supervisor.stop();
        timers.close();
        timers.sync([&] { supervisor.stopTimers(); });
        setup.close();
        for (const auto& c : all())
            c->release();
        supervisor.release();
        slot.install(nullptr);
    }
    // After the clock moves, three rounds of draining set-up and timers let work a timer posts to
    // set-up, and timers that set-up arms, run before this returns.
    void advance(Duration d) {
        timers.sync([&] { clock.advance(d); });
        for (int i = 0; i < 3; ++i) {
            setup.sync([] {});
            timers.sync([] {});
        }
    }
    // The capturer factory pushes under `lock` from the set-up queue, so the list is copied under
    // it.
    std::vector<std::shared_ptr<FakeCapturer>> all() {
        const std::lock_guard g(lock);
        return capturers;
    }

    QCoreApplication& app = qtApp();
    FakeScheduler clock;
    SerialQueue timers{"test.timers"};
    SerialQueue setup{"test.setup"};
    RecordingOutlet outlet;
    std::shared_ptr<EncoderLog> encoders = std::make_shared<EncoderLog>();
    agent::EncoderSlot slot{clock, fakeEncoders(encoders), outlet};
    Work work{slot};
    // Each capturer made reads this flag, so flipping it changes only the attempts that follow.
    std::atomic<bool> capturerFails{false};
    std::atomic<int> attempts{0};
    std::mutex lock;
    std::vector<std::shared_ptr<FakeCapturer>> capturers;
    agent::CaptureSupervisor supervisor{
        clock,
        timers,
        setup,
        slot,
        {[this](agent::ScreenCapturer::FrameCallback cb) {
             ++attempts;
             auto c = std::make_shared<FakeCapturer>(std::move(cb), twoMonitors());
             c->failStart = capturerFails.load();
             const std::lock_guard g(lock);
             capturers.push_back(c);
             return std::shared_ptr<agent::ScreenCapturer>(c);
         },
         [] {
             return agent::VideoCodecChoice{true, agent::VideoCodecChoice::Why::noHardwareHevc};
         },
         false},
        work};
};

} // namespace

// The first attempt comes at 0 s and each failure waits 2, 4, 8, 16, 30 and 30 s, so attempts 2 to
// 7 land at 2, 6, 14, 30, 60 and 90 s. The failures of attempts 5 to 7 each announce a 30 s wait,
// which is the three log lines.
TEST(CaptureSupervisorRoom, SetUpIsRetriedAfterTwoFourEightSixteenAndThenEveryThirtySecondsUntilCaptureStands) {
    LogCapture log;
    SupervisorRig rig;
    rig.capturerFails = true;
    rig.supervisor.start();
    rig.advance({});
    EXPECT_EQ(rig.attempts.load(), 1);
    int attempts = 1;
    for (int waited : {2, 4, 8, 16, 30, 30}) {
        // The clock stops 1 ms short of each wait and then crosses it, so a retry that comes early
        // or late fails here.
        rig.advance(std::chrono::seconds(waited) - 1ms);
        EXPECT_EQ(rig.attempts.load(), attempts) << "not a moment before " << waited << " s";
        rig.advance(1ms);
        EXPECT_EQ(rig.attempts.load(), ++attempts) << "after " << waited << " s";
    }
    EXPECT_EQ(rig.supervisor.capturer(), nullptr);
    EXPECT_EQ(rig.work.builds.load(), 0);
    // Each failure says when the next try comes, in the capturer's own words.
    EXPECT_EQ(log.count("capture: no display found — retrying in 30s (no test display yet)"), 3u);

    rig.capturerFails = false;
    // The eighth attempt, at 120 s, finds capture and builds once; no timer is left to try again.
    rig.advance(30s);
    EXPECT_EQ(rig.attempts.load(), ++attempts);
    EXPECT_EQ(rig.supervisor.capturer(), rig.all().back());
    EXPECT_EQ(rig.work.builds.load(), 1);
    EXPECT_TRUE(log.has("• H.264 encoder ready — no hardware HEVC encoder on this computer"));
    rig.advance(60s);
    EXPECT_EQ(rig.attempts.load(), attempts) << "the loop ends once capture stands";
}

TEST(CaptureSupervisorRoom, AnAskIsBuiltForOnlyWhenASourceStandsWithoutARestartAndItsEncoderMakesSomethingElse) {
    SupervisorRig rig;
    // Although this returns false, the relay ask is kept, which is why the first set-up builds for
    // the relay.
    EXPECT_FALSE(rig.supervisor.askLink(true)) << "no source yet: the set-up builds for it";
    rig.supervisor.start();
    rig.advance({});
    ASSERT_NE(rig.supervisor.capturer(), nullptr);
    EXPECT_TRUE(rig.slot.installed()->relay);
    EXPECT_FALSE(rig.supervisor.askLink(true)) << "the encoder in use makes it";
    EXPECT_TRUE(rig.supervisor.askLink(false));
    // The LAN ask differs from the relay encoder in use, so conforming on the set-up queue makes
    // the second build.
    rig.setup.sync([&] { rig.supervisor.conformEncoderLocked("the LAN"); });
    EXPECT_FALSE(rig.slot.installed()->relay);
    EXPECT_EQ(rig.work.builds.load(), 2);

    const auto cap = rig.all().back();
    // The restart is held so the asks and the rebuild made during it can be seen to wait for it.
    cap->hangRestart = true;
    rig.supervisor.restartCapture("test");
    ASSERT_TRUE(waitUntil([&] { return cap->restarts.load() == 1; }));
    EXPECT_FALSE(rig.supervisor.askCodec(false)) << "left to the restart, which builds for it";
    rig.supervisor.rebuildEncoderFor("meanwhile");
    rig.advance({});
    EXPECT_EQ(rig.work.builds.load(), 2);
    cap->release();
    ASSERT_TRUE(waitUntil([&] {
        rig.advance({});
        return !rig.supervisor.restarting();
    }));
    EXPECT_EQ(rig.work.builds.load(), 3);
    EXPECT_FALSE(rig.slot.installed()->format.h264);
    EXPECT_TRUE(rig.supervisor.askCodec(true));
}
