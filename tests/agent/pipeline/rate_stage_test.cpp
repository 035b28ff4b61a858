// The rate stage on its own, on fake encoders and a fake clock: a send rate becomes the gate's picture
// rate, the encoder's bit rate and the sound's format; an encoder that takes no rate in place has one
// built for it; a new session's link brings an encoder left below its budget back up.

#include "RoomTestSupport.h"
#include "agent/media/rate/RateStage.h"
#include "agent/media/send/AudioLinkFormat.h"

using namespace dovrel;
using namespace dovrel::test;

namespace {

struct Steps final : agent::RateStage::Steps {
    std::atomic<int> rebuilds{0};
    std::atomic<int> captureChanges{0};
    void rebuildForRate() override { ++rebuilds; }
    void captureRateChanged() override { ++captureChanges; }
};

struct RateRig {
    explicit RateRig(bool retargets) {
        encoders->retargets = retargets;
        rec.streaming = true;
        // Opened for the budget, starting at the rate now, as the pipeline opens them.
        plan.config = [this](agent::EncoderAsk ask) {
            VideoEncoderConfig c{64, 48, ask.h264, budget};
            c.startBitRate = rate.sendRate().bitRate;
            c.startFrameRate = rate.sendRate().frameRate;
            return c;
        };
        timers.sync([&] { rate.begin(false); });
    }
    ~RateRig() {
        timers.sync([&] { rate.stopTimers(); });
    }

    // An encoder for the rate now, put in use as the pipeline does.
    void build() {
        timers.sync([&] { slot.build(false, plan); });
    }
    std::pair<int64_t, int> lastTold() {
        const std::lock_guard g(encoders->lock);
        return encoders->retargeted.empty() ? std::pair<int64_t, int>{} : encoders->retargeted.back().second;
    }

    QCoreApplication& app = qtApp();
    FakeScheduler clock;
    SerialQueue timers{"test.timers"};
    HostRecorder rec;
    agent::PipelineHost host = rec.host();
    agent::MediaSendPath sendPath{host};
    RecordingOutlet outlet;
    std::shared_ptr<EncoderLog> encoders = std::make_shared<EncoderLog>();
    agent::EncoderSlot slot{clock, fakeEncoders(encoders), outlet};
    Steps steps;
    const agent::VideoBudget budget = agent::VideoBudget::forLink(false);
    agent::RateStage rate{
        clock, timers, host, sendPath, slot, [](bool relay) { return agent::VideoBudget::forLink(relay); }, steps};
    FakePlan plan{[this](const auto& encoder) {
        rate.install(encoder);
        return rate.retarget();
    }};
};

} // namespace

TEST(RateStage, ASendRateBecomesTheGatesPictureRateTheEncodersBitRateAndTheSoundsFormat) {
    RateRig rig(true);
    rig.build();
    const int fps = rig.budget.expectedFrameRate;
    const agent::SendRate quarter{rig.budget.averageBitRate / 4, fps / 4};
    rig.rate.take(quarter);
    EXPECT_EQ(rig.rate.sendRate(), quarter) << "no sound is captured: the picture takes the whole rate";
    EXPECT_EQ(rig.lastTold(), std::pair(quarter.bitRate, quarter.frameRate));
    EXPECT_NE(rig.sendPath.audioFormat(), agent::AudioLinkFormat::full);
    EXPECT_EQ(rig.steps.rebuilds.load(), 0);
    EXPECT_EQ(rig.steps.captureChanges.load(), 1);

    // A second of a moving screen at the capture rate: a quarter of it passes the gate.
    const int before = rig.encoders->encodes.load();
    rig.timers.sync([&] {
        const auto encoder = rig.slot.serving();
        for (int i = 0; i < fps; ++i) {
            rig.rate.offer(stillFrame(rig.clock.now()), *encoder);
            rig.clock.advance(std::chrono::microseconds(1'000'000 / fps));
        }
    });
    EXPECT_NEAR(rig.encoders->encodes.load() - before, fps / 4, 1);
    EXPECT_EQ(rig.rate.captureRate(true), fps) << "captured at the base rate all session long";
    EXPECT_EQ(rig.rate.captureRate(false), agent::RateStage::idleCaptureFPS);
    EXPECT_EQ(rig.rate.capturedFor(2), 8) << "two pictures through the gate take eight captured";
}

TEST(RateStage, AnEncoderThatTakesNoRateInPlaceHasOneBuiltForItWhichStartsThere) {
    RateRig rig(false);
    rig.build();
    const agent::SendRate half{rig.budget.averageBitRate / 2, rig.budget.expectedFrameRate};
    rig.rate.take(half);
    EXPECT_EQ(rig.steps.rebuilds.load(), 1);
    EXPECT_FALSE(rig.rate.retarget());

    rig.build();
    EXPECT_EQ(rig.encoders->last().startBitRate, half.bitRate);
    EXPECT_TRUE(rig.rate.retarget()) << "the new encoder was opened at the rate";
    EXPECT_EQ(rig.encoders->count(), 2u);
}

TEST(RateStage, ANewSessionsLinkBringsAnEncoderLeftBelowTheBudgetBackAndTheLinkIsReadFromTheSession) {
    RateRig rig(true);
    rig.build();
    rig.rate.take({rig.budget.averageBitRate / 8, rig.budget.expectedFrameRate});
    rig.timers.sync([&] { rig.rate.begin(false); });
    rig.rate.catchUp();
    EXPECT_EQ(rig.lastTold(), std::pair(rig.budget.averageBitRate, rig.budget.expectedFrameRate));
    EXPECT_EQ(rig.sendPath.audioFormat(), agent::AudioLinkFormat::full);

    EXPECT_FALSE(rig.rate.throughRelay());
    EXPECT_FALSE(rig.rate.controlLink().has_value());
    SessionPair pair;
    UdpSink sink;
    rig.rec.setTarget(pair.agent, sink.sender(), true);
    rig.rec.setControlLink(agent::ControlLinkReading{});
    EXPECT_TRUE(rig.rate.throughRelay());
    EXPECT_TRUE(rig.rate.controlLink().has_value());
    EXPECT_EQ(rig.rate.relayBacklog(), 0u);
}
