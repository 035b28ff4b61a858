// The way a screen stream's pictures reach the encoder, without a PipeWire daemon: the data thread's
// hand-over keeps only the newest buffer and gives every other back in the cycle that brought it (so
// the stream never holds more than two, however late the capture's thread), and the capture's thread's
// pacing hands every picture of a screen changing at the capture rate on as it comes, jitter and all,
// where only a picture that comes well before its slot waits and is replaced by a newer one.
#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/media/capture/ScreenCapturer.h"
#include "agent/media/pipewire/PipeWireHandOver.h"
#include "agent/media/pipewire/PipeWirePacing.h"

using namespace dovrel::agent;
using namespace dovrel::agent::pipewire;
using namespace std::chrono_literals;

namespace {

struct Buffer {
    int id = 0;
    bool picture = true; // an empty or damaged chunk holds none
};

// One graph cycle bringing `filled`, oldest first; what went back to the producer is appended to `back`.
bool cycle(HandOver<Buffer>& h, std::vector<Buffer*> filled, std::vector<int>& back) {
    std::size_t next = 0;
    return h.arrive([&]() -> Buffer* { return next < filled.size() ? filled[next++] : nullptr; },
                    [&](Buffer* b) { back.push_back(b->id); }, [](Buffer& b) { return b.picture; });
}

TEST(PipeWireHandOver, TheNewestIsHandedOverAndEveryOtherGoesBackInTheCycleThatBroughtIt) {
    HandOver<Buffer> h;
    Buffer b[6] = {{1}, {2}, {3}, {4}, {5, false}, {6}};
    std::vector<int> back;
    EXPECT_FALSE(cycle(h, {}, back)) << "a cycle without buffers hands nothing over";
    ASSERT_TRUE(cycle(h, {&b[0], &b[1], &b[2]}, back));
    EXPECT_EQ(back, (std::vector<int>{1, 2}));
    // The capture's thread has not taken 3 yet when 4 comes: 3 goes back, none is held past this cycle.
    ASSERT_TRUE(cycle(h, {&b[3]}, back));
    EXPECT_EQ(back, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(h.take(), &b[3]);
    EXPECT_EQ(h.take(), nullptr);
    // A buffer without a picture goes straight back and leaves nothing to take.
    EXPECT_TRUE(cycle(h, {&b[4]}, back));
    EXPECT_EQ(back.back(), 5);
    EXPECT_EQ(h.take(), nullptr);
    // A buffer that goes away while handed over is the capture's thread's to copy; another is not.
    ASSERT_TRUE(cycle(h, {&b[5]}, back));
    EXPECT_FALSE(h.takeBack(&b[0]));
    EXPECT_TRUE(h.takeBack(&b[5]));
    EXPECT_EQ(h.take(), nullptr);
}

// The data thread pours buffers in while the capture's thread takes them at its own pace: each buffer is
// either given back or taken, once; the capture's thread sees them in the order they came; and the
// stream never holds more than the one handed over and the one being copied.
TEST(PipeWireHandOver, BuffersPouringInWhileTheCaptureThreadTakesThemAreEachAccountedForOnceAndInOrder) {
    constexpr int count = 20000;
    std::vector<Buffer> buffers(count);
    for (int i = 0; i < count; ++i)
        buffers[static_cast<std::size_t>(i)].id = i;
    HandOver<Buffer> h;
    std::atomic<int> held{0}; // the producer's buffers dequeued and not yet given back
    int mostHeld = 0;         // as each cycle ends
    const auto hold = [&](int d) { held.fetch_add(d); };
    std::vector<int> givenBack, taken;
    std::atomic<bool> done{false};
    std::thread capture([&] {
        for (;;) {
            Buffer* b = h.take();
            if (!b) {
                if (done.load()) break;
                std::this_thread::yield();
                continue;
            }
            taken.push_back(b->id);
            hold(-1); // copied and given back
        }
    });
    for (int i = 0; i < count;) {
        std::vector<Buffer*> filled;
        for (int n = 1 + i % 3; n > 0 && i < count; --n, ++i)
            filled.push_back(&buffers[static_cast<std::size_t>(i)]);
        std::size_t next = 0;
        h.arrive(
            [&]() -> Buffer* {
                if (next == filled.size()) return nullptr;
                hold(1);
                return filled[next++];
            },
            [&](Buffer* b) {
                givenBack.push_back(b->id);
                hold(-1);
            },
            [](Buffer&) { return true; });
        mostHeld = std::max(mostHeld, held.load());
    }
    done = true;
    capture.join();
    if (Buffer* last = h.take()) taken.push_back(last->id);
    EXPECT_EQ(givenBack.size() + taken.size(), static_cast<std::size_t>(count));
    std::set<int> all(givenBack.begin(), givenBack.end());
    all.insert(taken.begin(), taken.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(count)) << "a buffer given back twice, or taken and given back";
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end())) << "an older picture taken after a newer one";
    EXPECT_LE(mostHeld, 2) << "more than the one handed over and the one being copied held past a cycle";
}

// A fake clock and a pacer that notes what it hands on.
struct Paced {
    PicturePacer::Clock::time_point now{std::chrono::seconds(100)};
    std::optional<PicturePacer::Clock::time_point> armed;
    std::vector<PicturePacer::Clock::time_point> delivered; // each picture's capture time
    std::chrono::steady_clock::duration interval = captureInterval(60);
    PicturePacer pacer{{[this] { return now; }, [this] { return interval; },
                        [this](PicturePacer::Clock::time_point at) { armed = at; },
                        [this](const CapturedFrame& f) { delivered.push_back(f.capturedAt); }}};

    CapturedFrame picture() {
        CapturedFrame f;
        f.capturedAt = now;
        return f;
    }
    // Time passes; a timer armed for then runs.
    void advance(std::chrono::steady_clock::duration d) {
        now += d;
        if (armed && *armed <= now) {
            armed.reset();
            pacer.wake();
        }
    }
};

TEST(PipeWirePacing, EveryPictureOfAScreenChangingAtTheRateGoesOnAsItComesJitterAndAll) {
    Paced p;
    // The compositor's pictures come on its frame clock, each a little early or late.
    const std::chrono::microseconds jitter[] = {0us, -1500us, 1200us, -3000us, 2500us, 300us, -2000us, 0us};
    int sent = 0;
    for (int i = 0; i < 240; ++i) {
        const auto j = jitter[i % 8];
        p.advance(p.interval + j - (i > 0 ? jitter[(i - 1) % 8] : 0us));
        p.pacer.arrived(p.picture());
        ++sent;
        ASSERT_EQ(p.delivered.size(), static_cast<std::size_t>(sent)) << "picture " << i << " waited";
        EXPECT_EQ(p.delivered.back(), p.now);
    }
}

TEST(PipeWirePacing, APictureWellBeforeItsSlotWaitsAndANewerOneTakesItsPlaceButTheRateHolds) {
    Paced p;
    p.pacer.arrived(p.picture());
    ASSERT_EQ(p.delivered.size(), 1u);
    const auto slot = p.now + p.interval;
    p.advance(5ms);
    const auto early = p.now;
    p.pacer.arrived(p.picture());
    EXPECT_EQ(p.delivered.size(), 1u);
    ASSERT_TRUE(p.armed);
    EXPECT_EQ(*p.armed, slot);
    p.advance(4ms);
    p.pacer.arrived(p.picture()); // newer: the one waiting is replaced, never sent
    const auto newer = p.now;
    p.advance(slot - p.now);
    ASSERT_EQ(p.delivered.size(), 2u);
    EXPECT_EQ(p.delivered.back(), newer);
    EXPECT_NE(p.delivered.back(), early);

    // A source far faster than the rate: a second of pictures every millisecond gives the rate's worth.
    const std::size_t before = p.delivered.size();
    for (int i = 0; i < 1000; ++i) {
        p.advance(1ms);
        p.pacer.arrived(p.picture());
    }
    EXPECT_LE(p.delivered.size() - before, 61u);
    EXPECT_GE(p.delivered.size() - before, 59u);
}

TEST(PipeWirePacing, AStillScreenRepeatsItsLastPictureEverySecondAndARequestAtTheRate) {
    Paced p;
    p.pacer.tick();
    EXPECT_TRUE(p.delivered.empty()) << "nothing to repeat yet";
    p.pacer.arrived(p.picture());
    p.advance(500ms);
    p.pacer.tick();
    EXPECT_EQ(p.delivered.size(), 1u);
    p.advance(600ms);
    p.pacer.tick();
    ASSERT_EQ(p.delivered.size(), 2u);
    EXPECT_EQ(p.delivered.back(), p.now) << "a repeat is stamped when it goes";

    p.pacer.request(3);
    EXPECT_EQ(p.delivered.size(), 3u) << "the first at once";
    for (int i = 0; i < 10; ++i)
        p.advance(p.interval);
    EXPECT_EQ(p.delivered.size(), 5u) << "the rest at the rate, then no more";

    // A new size: nothing of the old one is repeated.
    p.pacer.forget();
    p.advance(2s);
    p.pacer.tick();
    p.pacer.request(2);
    EXPECT_EQ(p.delivered.size(), 5u);
}

} // namespace
