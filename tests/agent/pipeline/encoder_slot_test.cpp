// The encoder slot on its own, with fake encoders and a recording outlet: no picture of a replaced
// encoder, or of one made for what the session asked before, goes out; a build asked for something else
// meanwhile is made again; a session's first picture is a keyframe that went out whole.

#include "RoomTestSupport.h"

using namespace dovrel;
using namespace dovrel::test;

namespace {

struct SlotRig {
    FakeScheduler clock;
    RecordingOutlet outlet;
    std::shared_ptr<EncoderLog> encoders = std::make_shared<EncoderLog>();
    agent::EncoderSlot slot{clock, fakeEncoders(encoders), outlet};
    FakePlan plan{[this](const auto& encoder) {
        slot.install(encoder);
        return true;
    }};

    std::shared_ptr<agent::VideoEncoder> build(bool forceKeyframe = false) {
        slot.build(forceKeyframe, plan);
        return slot.installed()->encoder;
    }
    // One captured picture, straight into `encoder` (the fake encodes on the caller's thread).
    void picture(agent::VideoEncoder& encoder) { encoder.encode(stillFrame(clock.now()), 0, false); }
    std::vector<std::pair<uint64_t, bool>> sent() { return std::exchange(outlet.sentPictures, {}); }
};

using Sent = std::vector<std::pair<uint64_t, bool>>;

} // namespace

TEST(EncoderSlot, NoPictureOfAReplacedEncoderNorOfOneMadeForAnotherAskGoesOut) {
    SlotRig rig;
    rig.slot.ask({true, false});
    const auto first = rig.build();
    rig.picture(*first);
    EXPECT_EQ(rig.sent(), (Sent{{1, true}}));

    const auto second = rig.build(true);
    rig.picture(*first); // the replaced encoder's last picture
    rig.picture(*second);
    EXPECT_EQ(rig.sent(), (Sent{{2, true}}));

    rig.slot.ask({false, false}); // HEVC from now on, before its encoder stands
    EXPECT_EQ(rig.slot.serving(), nullptr) << "no captured picture goes to an encoder of the other codec";
    rig.picture(*second);
    EXPECT_TRUE(rig.sent().empty());

    const auto hevc = rig.build(true);
    EXPECT_FALSE(hevc->config().h264);
    EXPECT_EQ(rig.slot.serving(), hevc);
    rig.picture(*hevc);
    EXPECT_EQ(rig.sent(), (Sent{{3, true}}));
}

TEST(EncoderSlot, ABuildIsMadeAgainWithAKeyframeWhenTheAskChangedOrTheRateWasNotTakenMeanwhile) {
    SlotRig rig;
    rig.plan.onPut = [&] { rig.slot.ask({true, true}); }; // the relay's budget, asked while the first stood up
    rig.build();
    ASSERT_EQ(rig.encoders->count(), 2u);
    EXPECT_EQ(rig.encoders->last().budget.averageBitRate, agent::VideoBudget::forLink(true).averageBitRate);
    EXPECT_TRUE(rig.slot.installed()->relay);
    EXPECT_TRUE(rig.slot.installed()->encoder->keyframePending()) << "a rebuilt stream starts at a keyframe";

    rig.plan.takesRate = false; // the rate moved while it was built, and it takes none in place
    rig.build();
    EXPECT_EQ(rig.encoders->count(), 4u);
    EXPECT_EQ(rig.slot.installed()->format.generation, 4u);
}

TEST(EncoderSlot, ASessionGetsPicturesOnlyAfterAKeyframeWentOutWholeAndAgainAfterOneWasLeftOut) {
    SlotRig rig;
    const auto encoder = rig.build();
    rig.outlet.result.dropped = 1; // the first keyframe found no route for a piece
    rig.picture(*encoder);
    rig.outlet.result.dropped = 0;
    rig.picture(*encoder); // held back, and a keyframe asked for: the session has nothing to predict from
    EXPECT_TRUE(encoder->keyframePending());
    rig.picture(*encoder);
    rig.picture(*encoder);
    EXPECT_EQ(rig.sent(), (Sent{{1, true}, {1, true}, {1, false}}));

    rig.outlet.result.leftOut = true; // too late for the pace
    rig.picture(*encoder);
    rig.outlet.result.leftOut = false;
    EXPECT_TRUE(encoder->keyframePending());
    rig.picture(*encoder);
    rig.picture(*encoder);
    EXPECT_EQ(rig.sent(), (Sent{{1, false}, {1, true}, {1, false}}));

    // Another session starts with nothing to predict from either.
    auto other = std::make_shared<agent::SendTarget>(*rig.outlet.target);
    other->session = SessionPair().agent;
    rig.outlet.target = other;
    rig.picture(*encoder);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_TRUE(encoder->keyframePending());
}
