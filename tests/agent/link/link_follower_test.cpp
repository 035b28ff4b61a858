// The link follower between two sessions: a change the rule made for the last session is handed on
// before the next session begins, which then starts at the base it believes it is at.
#include <condition_variable>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "../../support/FakeScheduler.h"
#include "agent/link/LinkFollower.h"

using namespace dovrel;
using namespace dovrel::agent;
using namespace std::chrono_literals;

namespace {

// A relay link that holds back far more than a second of the rate.
struct BackedUpLink final : LinkView {
    std::optional<ControlLinkReading> controlLink() const override { return std::nullopt; }
    std::size_t relayBacklog() const override { return 8 << 20; }
    bool throughRelay() const override { return true; }
};

// Notes what reaches the pipeline, in order; `onRate` runs as a rate is handed on.
struct Taker final : RateTaker {
    std::mutex lock;
    std::condition_variable noted;
    std::vector<std::string> seen;
    std::function<void()> onRate;
    void takeRate(SendRate rate) override {
        if (onRate) std::exchange(onRate, nullptr)();
        note("rate " + std::to_string(rate.bitRate));
    }
    void pace(int64_t bitsPerSecond, Copies) override { note("pace " + std::to_string(bitsPerSecond)); }
    void note(const std::string& what) {
        const std::lock_guard g(lock);
        seen.push_back(what);
        noted.notify_all();
    }
};

} // namespace

TEST(LinkFollower, AChangeForTheLastSessionIsHandedOnBeforeTheNextBeginsNeverAfter) {
    const SendRate lan{12000000, 60};
    test::FakeScheduler clock;
    BackedUpLink link;
    Taker taker;
    LinkFollower follower(clock, link, taker);
    follower.begin(lan);
    // The next session begins while the change is handed on: given a moment, it must not have begun.
    std::thread next;
    bool begunFirst = false;
    taker.onRate = [&] {
        std::unique_lock lk(taker.lock);
        const std::size_t before = taker.seen.size();
        next = std::thread([&] { follower.begin(lan); });
        begunFirst = taker.noted.wait_for(lk, 300ms, [&] { return taker.seen.size() > before; });
    };
    for (int i = 0; i < 600 && !next.joinable(); ++i) {
        for (int p = 0; p < 6; ++p)
            follower.picture(20, false, 20000);
        clock.advance(100ms);
        follower.follow();
    }
    ASSERT_TRUE(next.joinable()) << "the backed-up link brought no change in a minute";
    next.join();
    EXPECT_FALSE(begunFirst);
    EXPECT_EQ(follower.current(), lan);
    const std::lock_guard g(taker.lock);
    EXPECT_EQ(taker.seen.back(), "pace 0") << "the new session's beginning comes last";
}
