// The link follower between two sessions: a change the rule made for the last session is handed on
// before the next session begins, so that the new session starts at the base it believes it is at.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/FakeScheduler.h"
#include "agent/link/LinkFollower.h"

using namespace dovrel;
using namespace dovrel::agent;
using namespace std::chrono_literals;

namespace {

const SendRate lan{12000000, 60};

// A link whose relay holds back far more than a second of the rate.
struct BackedUpLink final : LinkView {
    std::optional<ControlLinkReading> controlLink() const override { return std::nullopt; }
    std::size_t relayBacklog() const override { return 8 << 20; }
    bool throughRelay() const override { return true; }
};

// What reaches the pipeline, in order; `onRate` runs inside the hand-over of a rate.
struct Taker final : RateTaker {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen;
    std::function<void()> onRate;
    void takeRate(SendRate rate) override {
        if (onRate) std::exchange(onRate, nullptr)();
        note("rate " + std::to_string(rate.bitRate));
    }
    void pace(int64_t bitsPerSecond, bool) override { note("pace " + std::to_string(bitsPerSecond)); }
    void note(const std::string& what) {
        {
            const std::lock_guard g(lock);
            seen.push_back(what);
        }
        changed.notify_all();
    }
    // Waits up to `limit` for `what`; true when it came.
    bool waitFor(const std::string& what, std::chrono::milliseconds limit) {
        std::unique_lock lk(lock);
        return changed.wait_for(lk, limit, [&] { return std::find(seen.begin(), seen.end(), what) != seen.end(); });
    }
};

} // namespace

TEST(LinkFollower, AChangeForTheLastSessionIsHandedOnBeforeTheNextBeginsNeverAfter) {
    test::FakeScheduler clock;
    BackedUpLink link;
    Taker taker;
    LinkFollower follower(clock, link, taker);
    follower.begin(lan);
    ASSERT_TRUE(taker.waitFor("pace 0", 0ms));

    // The next session begins while the follower hands on the rule's change for the last one. It may
    // begin only once that change is handed on: given a moment, it must not have begun yet.
    std::thread next;
    bool begunFirst = false;
    taker.onRate = [&] {
        const std::size_t before = taker.seen.size();
        next = std::thread([&] { follower.begin(lan); });
        std::unique_lock lk(taker.lock);
        begunFirst = taker.changed.wait_for(lk, 300ms, [&] { return taker.seen.size() > before; });
    };
    for (int i = 0; i < 600 && !next.joinable(); ++i) {
        for (int p = 0; p < 6; ++p)
            follower.picture(20, false, 20000);
        clock.advance(100ms);
        follower.follow();
    }
    ASSERT_TRUE(next.joinable()) << "the backed-up link brought no change in a minute";
    next.join();
    EXPECT_FALSE(begunFirst) << "the new session began before the last one's change was handed on";
    EXPECT_EQ(follower.current(), lan) << "the new session starts at the base";
    const std::lock_guard g(taker.lock);
    ASSERT_GE(taker.seen.size(), 2u);
    EXPECT_EQ(taker.seen.back(), "pace 0") << "the new session's beginning comes last";
}
