#include <gtest/gtest.h>

#include "agent/media/pipeline/LossRepair.h"

using namespace dovrel;
using namespace dovrel::agent;
using namespace std::chrono_literals;

TEST(LossRepair, AsksAsAClientJoinsOrOverAStillScreenAreNoLossAndRepairingEndsTenSecondsAfterTheLastLoss) {
    LossRepair repair;
    const Instant t{};
    // Between the last two pictures: a screen that moves, and a still one, its picture repeated each second.
    const Duration moving = 16ms, still = 1s;
    repair.keyframeAsked(t);
    EXPECT_EQ(repair.clientAsked(t + 1s, moving).why, LinkRate::Ask::joining);
    EXPECT_EQ(repair.clientAsked(t + 3s, moving).why, LinkRate::Ask::joining) << "as its window opens";
    EXPECT_FALSE(repair.repairing());

    const LossRepair::Verdict third = repair.clientAsked(t + 3500ms, moving);
    EXPECT_EQ(third.why, LinkRate::Ask::lost);
    EXPECT_TRUE(third.startRepairing);
    // A client asks over a still picture once it stood two ticks, the keyframe answering it resetting that.
    EXPECT_EQ(repair.clientAsked(t + 6s, still).why, LinkRate::Ask::still);
    EXPECT_EQ(repair.clientAsked(t + 9s, still).why, LinkRate::Ask::still);
    const LossRepair::Verdict lostAnswer = repair.clientAsked(t + 10s, still);
    EXPECT_EQ(lostAnswer.why, LinkRate::Ask::lost) << "a second after the last: its keyframe never came whole";
    EXPECT_FALSE(lostAnswer.startRepairing) << "repairing already";

    EXPECT_FALSE(repair.calmed(t + 20s - 1ms));
    EXPECT_TRUE(repair.calmed(t + 20s));
    EXPECT_FALSE(repair.repairing());
    EXPECT_FALSE(repair.calmed(t + 30s)) << "once";

    repair.keyframeAsked(t + 40s);
    EXPECT_EQ(repair.clientAsked(t + 45s, moving).why, LinkRate::Ask::lost) << "the grace is five seconds";
    EXPECT_TRUE(repair.repairing());
    // A cursor that blinks twice a second leaves the client no tick without a new picture unless it was
    // lost: the first ask after a long calm is a loss too.
    EXPECT_EQ(repair.clientAsked(t + 60s, 500ms).why, LinkRate::Ask::lost);
}
