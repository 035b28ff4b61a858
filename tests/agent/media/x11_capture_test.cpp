#include <algorithm>
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "../../support/FakeScheduler.h"
#include "../../support/XTestClient.h"
#include "../../support/XvfbServer.h"
#include "MediaTestSupport.h"
#include "agent/common/AgentError.h"
#include "agent/common/Diag.h"
#include "agent/media/x11/X11Grabber.h"
#include "agent/media/x11/X11ScreenCapturer.h"

using namespace dovrel;
using namespace dovrel::agent;
using namespace std::chrono_literals;

namespace {

// B, G, R of one pixel of a BGRA frame.
uint32_t rgbAt(const CapturedFrame& f, int x, int y) {
    const uint8_t* p = f.planes[0] + static_cast<std::ptrdiff_t>(y) * f.strides[0] + x * 4;
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// An AudioCapturer that fails or succeeds on demand and counts its starts.
class FakeAudio final : public AudioCapturer {
public:
    std::atomic<bool> refuse{true};
    std::atomic<int> starts{0};
    void start(Callback cb) override {
        ++starts;
        if (refuse) throw AgentError(AgentError::Kind::capture, "no sound server");
        cb_ = std::move(cb);
        running_ = true;
    }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }
    void play(std::span<const int16_t> s) { cb_(s, 48000, 2); }

private:
    Callback cb_;
    bool running_ = false;
};

// Frames a capturer delivered, with the thread they came on.
struct FrameLog {
    std::mutex lock;
    std::vector<CapturedFrame> frames;
    std::vector<std::string> threads;
    ScreenCapturer::FrameCallback callback(bool keep = false) {
        return [this, keep](const CapturedFrame& f) {
            const std::lock_guard g(lock);
            frames.push_back(keep ? f : CapturedFrame{f.format, f.width, f.height, {}, {}, f.capturedAt, {}, {}});
            threads.push_back(test::currentThreadName());
        };
    }
    std::size_t count() {
        const std::lock_guard g(lock);
        return frames.size();
    }
    Instant lastAt() {
        const std::lock_guard g(lock);
        return frames.back().capturedAt;
    }
};

} // namespace

class X11Capture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb_ = new test::XvfbServer(1280, 720); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        if (!xvfb_->available()) GTEST_SKIP() << "no X server for capture tests: " << xvfb_->failure();
        ASSERT_TRUE(xvfb_->running()) << xvfb_->failure();
        client_ = std::make_unique<test::XTestClient>(xvfb_->display());
        ASSERT_TRUE(client_->ok());
        client_->setMonitors({{0, 0, 1280, 720}});
        client_->fill(0, 0, 1280, 720, 0x000000);
        client_->setSolidCursor(1, 0x000000); // out of the way unless a test draws one
        client_->movePointer(1279, 719);
    }
    void TearDown() override { client_.reset(); }

    // A capturer at `fps` pictures a second that has delivered its first picture into `frames`.
    std::unique_ptr<X11ScreenCapturer> startedAt(FrameLog& frames, int fps) {
        auto capturer = std::make_unique<X11ScreenCapturer>(
            frames.callback(), X11ScreenCapturer::Options{xvfb_->display(), std::make_shared<FakeAudio>(), nullptr});
        capturer->setCaptureFPS(fps);
        capturer->start(0);
        EXPECT_TRUE(test::waitUntil([&] { return frames.count() == 1; }));
        return capturer;
    }

    static test::XvfbServer* xvfb_;
    std::unique_ptr<test::XTestClient> client_;
    test::LogCapture log_;
};

test::XvfbServer* X11Capture::xvfb_ = nullptr;

TEST_F(X11Capture, GrabsTheColoursWhereTheyWereDrawn) {
    client_->fill(100, 50, 200, 100, 0xFF0000);
    client_->fill(600, 400, 50, 60, 0x00FF00);
    client_->fill(1200, 650, 80, 70, 0x1234AB);
    X11Grabber grabber(xvfb_->display());
    EXPECT_TRUE(grabber.usesSharedMemory());
    EXPECT_TRUE(grabber.usesDamage());
    const auto monitors = grabber.monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0], (MonitorInfo{"TEST-0", 0, 0, 1280, 720, true}));
    grabber.select(monitors[0]);
    const auto f = grabber.grab(std::chrono::steady_clock::now());
    ASSERT_TRUE(f);
    ASSERT_EQ(f->format, PixelFormat::bgra);
    ASSERT_EQ(f->width, 1280);
    ASSERT_EQ(f->height, 720);
    EXPECT_EQ(rgbAt(*f, 100, 50), 0xFF0000u);
    EXPECT_EQ(rgbAt(*f, 299, 149), 0xFF0000u);
    EXPECT_EQ(rgbAt(*f, 300, 149), 0x000000u);
    EXPECT_EQ(rgbAt(*f, 99, 50), 0x000000u);
    EXPECT_EQ(rgbAt(*f, 625, 430), 0x00FF00u);
    EXPECT_EQ(rgbAt(*f, 1278, 718), 0x1234ABu); // (1279, 719) holds the one-pixel cursor
    EXPECT_EQ(rgbAt(*f, 1199, 700), 0x000000u);
}

TEST_F(X11Capture, EachMonitorIsGrabbedInItsOwnCoordinates) {
    ASSERT_TRUE(client_->setMonitors({{0, 0, 640, 720}, {640, 100, 640, 400}}));
    client_->fill(700, 150, 10, 20, 0x00FFFF);
    X11Grabber grabber(xvfb_->display());
    const auto monitors = grabber.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0], (MonitorInfo{"TEST-0", 0, 0, 640, 720, true}));
    EXPECT_EQ(monitors[1], (MonitorInfo{"TEST-1", 640, 100, 640, 400, false}));
    grabber.select(monitors[1]);
    const auto f = grabber.grab({});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 640);
    EXPECT_EQ(f->height, 400);
    EXPECT_EQ(rgbAt(*f, 60, 50), 0x00FFFFu);
    EXPECT_EQ(rgbAt(*f, 69, 69), 0x00FFFFu);
    EXPECT_EQ(rgbAt(*f, 59, 50), 0x000000u);
    EXPECT_EQ(rgbAt(*f, 70, 69), 0x000000u);
}

TEST_F(X11Capture, TheCursorIsDrawnAtThePointer) {
    ASSERT_TRUE(client_->setMonitors({{0, 0, 640, 720}, {640, 0, 640, 720}}));
    client_->fill(0, 0, 1280, 720, 0x202020);
    client_->setSolidCursor(8, 0x00FF00);
    client_->movePointer(900, 300);
    X11Grabber grabber(xvfb_->display());
    grabber.select(grabber.monitors()[1]);
    const auto f = grabber.grab({});
    ASSERT_TRUE(f);
    // The hot spot is the cursor's top-left corner; the monitor starts at x = 640.
    EXPECT_EQ(rgbAt(*f, 260, 300), 0x00FF00u);
    EXPECT_EQ(rgbAt(*f, 267, 307), 0x00FF00u);
    EXPECT_EQ(rgbAt(*f, 268, 300), 0x202020u);
    EXPECT_EQ(rgbAt(*f, 260, 308), 0x202020u);
    EXPECT_EQ(rgbAt(*f, 259, 300), 0x202020u);

    // Half over the left edge of the monitor: the visible half is drawn, nothing else.
    client_->movePointer(636, 10);
    const auto g = grabber.grab({});
    ASSERT_TRUE(g);
    EXPECT_EQ(rgbAt(*g, 0, 10), 0x00FF00u);
    EXPECT_EQ(rgbAt(*g, 3, 17), 0x00FF00u);
    EXPECT_EQ(rgbAt(*g, 4, 10), 0x202020u);
}

TEST_F(X11Capture, KnowsWhenTheScreenMayHaveChanged) {
    X11Grabber grabber(xvfb_->display());
    grabber.select(grabber.monitors()[0]);
    EXPECT_TRUE(grabber.changedSinceLastGrab()); // nothing grabbed yet
    ASSERT_TRUE(grabber.grab({}));
    client_->sync();
    EXPECT_FALSE(grabber.changedSinceLastGrab());

    client_->fill(10, 10, 5, 5, 0xFFFFFF);
    EXPECT_TRUE(test::waitUntil([&] { return grabber.changedSinceLastGrab(); }, 2s));
    ASSERT_TRUE(grabber.grab({}));
    client_->sync();
    EXPECT_FALSE(grabber.changedSinceLastGrab());

    client_->movePointer(400, 400);
    EXPECT_TRUE(grabber.changedSinceLastGrab());
    ASSERT_TRUE(grabber.grab({}));
    EXPECT_FALSE(grabber.changedSinceLastGrab());

    client_->setSolidCursor(4, 0xFF00FF); // a new shape where the pointer stands
    EXPECT_TRUE(test::waitUntil([&] { return grabber.changedSinceLastGrab(); }, 2s));
}

TEST_F(X11Capture, GrabsAreNotOverwrittenWhileAConsumerHoldsThem) {
    X11Grabber grabber(xvfb_->display());
    grabber.select(grabber.monitors()[0]);
    std::vector<CapturedFrame> held;
    for (uint32_t colour : {0x110000u, 0x220000u, 0x330000u}) {
        client_->fill(0, 0, 16, 16, colour);
        auto f = grabber.grab({});
        ASSERT_TRUE(f);
        held.push_back(*f);
    }
    client_->fill(0, 0, 16, 16, 0x440000);
    EXPECT_FALSE(grabber.grab({})); // every buffer is out: this picture is skipped
    EXPECT_EQ(rgbAt(held[0], 0, 0), 0x110000u);
    EXPECT_EQ(rgbAt(held[1], 0, 0), 0x220000u);
    EXPECT_EQ(rgbAt(held[2], 0, 0), 0x330000u);
    held.erase(held.begin() + 1);
    const auto f = grabber.grab({});
    ASSERT_TRUE(f);
    EXPECT_EQ(rgbAt(*f, 0, 0), 0x440000u);
    EXPECT_EQ(rgbAt(held[0], 0, 0), 0x110000u);
}

TEST_F(X11Capture, RefusesADisplayItCannotOpen) {
    try {
        X11Grabber grabber(":4321");
        FAIL();
    } catch (const AgentError& e) {
        EXPECT_EQ(e.kind(), AgentError::Kind::capture);
        EXPECT_EQ(std::string(e.what()), "capture: cannot open X display :4321");
    }
}

TEST_F(X11Capture, TheCapturerDeliversOnItsThreadAtTheRateAndAtLeastOnceASecondWhenStill) {
    FrameLog frames;
    auto audio = std::make_shared<FakeAudio>();
    X11ScreenCapturer capturer(frames.callback(), {xvfb_->display(), audio, nullptr});
    EXPECT_EQ(capturer.width(), 0);
    EXPECT_EQ(capturer.captureFPS(), 60);
    const Instant before = std::chrono::steady_clock::now();
    capturer.start(0);
    EXPECT_EQ(capturer.width(), 1280);
    EXPECT_EQ(capturer.height(), 720);
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() >= 1; }));
    EXPECT_EQ(frames.threads[0], "dovrel.capture");
    EXPECT_GE(Diag::stampOf(Diag::Stamp::lastStreamAt), before);

    // Frames over a span, and the span as it really passed: a busy machine may sleep longer than asked.
    const auto framesOver = [&](std::chrono::milliseconds span) {
        const std::size_t n0 = frames.count();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(span);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return std::pair{frames.count() - n0, seconds};
    };

    // A still screen: a picture a second keeps the pipeline's watchdog content, and no more come.
    std::this_thread::sleep_for(100ms);
    const std::size_t still = frames.count();
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() >= still + 2; }, 10s));
    const auto [stillFrames, stillSeconds] = framesOver(2100ms);
    EXPECT_LE(static_cast<double>(stillFrames), stillSeconds + 1.5);

    // A busy screen: every tick captures, never more than the rate. Drawing every 5 ms changes every
    // tick.
    std::atomic<bool> drawing{true};
    test::XTestClient painter(xvfb_->display());
    std::thread paint([&] {
        for (uint32_t i = 0; drawing; ++i) {
            painter.fill(0, 0, 64, 64, i * 977);
            std::this_thread::sleep_for(5ms);
        }
    });
    std::this_thread::sleep_for(100ms);
    const auto [fast, fastSeconds] = framesOver(1000ms);
    EXPECT_GT(static_cast<double>(fast), stillSeconds + 1.5) << "a busy screen streams";
    EXPECT_LE(static_cast<double>(fast), 60 * fastSeconds + 2);
    capturer.setCaptureFPS(10); // applies at once, not at the next start
    std::this_thread::sleep_for(50ms);
    const auto [slow, slowSeconds] = framesOver(1000ms);
    EXPECT_GE(slow, 1u);
    EXPECT_LE(static_cast<double>(slow), 10 * slowSeconds + 2);
    drawing = false;
    paint.join();
}

TEST_F(X11Capture, ARequestedFrameComesAtOnceEvenWhenNothingChanged) {
    FrameLog frames;
    X11ScreenCapturer capturer(frames.callback(), {xvfb_->display(), std::make_shared<FakeAudio>(), nullptr});
    capturer.setCaptureFPS(1);
    capturer.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() == 1; }));
    std::this_thread::sleep_for(50ms);
    const auto asked = std::chrono::steady_clock::now();
    capturer.requestFrame();
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() == 2; }, 500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 300ms);
}

TEST_F(X11Capture, RequestedFramesComeAtTheRateOnAStillScreen) {
    FrameLog frames;
    X11ScreenCapturer capturer(frames.callback(), {xvfb_->display(), std::make_shared<FakeAudio>(), nullptr});
    capturer.setCaptureFPS(20);
    capturer.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() == 1; }));
    capturer.requestFrames(6);
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() == 7; }, 3s));
    // One at once, the others a capture interval apart, not all in one go.
    const std::lock_guard g(frames.lock);
    EXPECT_GE(frames.frames[6].capturedAt - frames.frames[1].capturedAt, 4 * 45ms);
}

// Two pictures a second: a fixed tick would grab a change up to half a second late. Capture that
// follows DAMAGE grabs it at once, and grabs nothing while the screen stays still (but the picture
// once a second).
TEST_F(X11Capture, AChangeIsGrabbedAtOnceAndAStillScreenIsNot) {
    FrameLog frames;
    const auto capturer = startedAt(frames, 2);
    ASSERT_EQ(frames.count(), 1u);
    const auto lastAt = [&] { return frames.lastAt(); };
    // Two intervals without a change: nothing grabbed before the still screen's picture a second on
    // (told by the grabs' own times, not by looking while a busy machine may wake this thread late).
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() == 2; }, 3s));
    {
        const std::lock_guard g(frames.lock);
        EXPECT_GE(frames.frames[1].capturedAt - frames.frames[0].capturedAt, X11ScreenCapturer::heartbeat);
    }

    std::this_thread::sleep_until(lastAt() + 600ms); // the interval is over; the next tick would be at 1 s
    const Instant paintedAt = std::chrono::steady_clock::now();
    client_->fill(0, 0, 32, 32, 0x00FF00);
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() == 3; }, 2s));
    EXPECT_LT(lastAt() - paintedAt, 250ms);
}

// A desktop that draws at the capture rate (here 10 a second), each frame 60 ms before the grid's slot:
// a grid that stayed put would grab every frame 60 ms late for good, six tenths of its period. The grid
// moves to the desktop's phase within a few frames; from then on a frame waits for its slot an eighth
// of the period at most. A busy machine's late wake throws the grid off now and then (it moves back
// within a few frames), so of the frames after the first ten it is the middle delay that is judged,
// against half the period. The grabs never come faster than the rate. Twice over, each with a capture of
// its own: a late wake may by chance throw even a grid that never moves onto the desktop's phase, hardly
// in both.
TEST_F(X11Capture, TheGridMovesToTheNextFrameOfADesktopDrawingAtTheRate) {
    constexpr auto period = 100ms;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("capture " + std::to_string(round));
        FrameLog frames;
        const auto capturer = startedAt(frames, 10);
        ASSERT_EQ(frames.count(), 1u);
        // A change long after the last grab is grabbed at once, and sets the grid.
        std::this_thread::sleep_until(frames.lastAt() + 150ms);
        client_->fill(0, 0, 32, 32, 0x0000F0);
        ASSERT_TRUE(test::waitUntil([&] { return frames.count() == 2; }, 2s));
        const Instant grid = frames.lastAt();

        constexpr int paints = 30;
        constexpr int settling = 10;
        std::vector<Instant> paintedAt;
        for (int k = 1; k <= paints; ++k) {
            std::this_thread::sleep_until(grid + k * period - 60ms);
            paintedAt.push_back(std::chrono::steady_clock::now());
            client_->fill(0, 0, 32, 32, static_cast<uint32_t>(k) * 0x0B0B0B);
        }
        ASSERT_TRUE(test::waitUntil([&] { return frames.lastAt() >= paintedAt.back(); }, 3s));
        std::vector<Instant> grabs;
        {
            const std::lock_guard g(frames.lock);
            for (std::size_t i = 2; i < frames.frames.size(); ++i)
                grabs.push_back(frames.frames[i].capturedAt);
        }
        // How late each paint after the first ten is grabbed (the first grab after it).
        std::vector<double> lateMs;
        std::string seen;
        for (int k = settling; k < paints; ++k) {
            const auto g = std::find_if(grabs.begin(), grabs.end(), [&](Instant t) { return t >= paintedAt[k]; });
            ASSERT_NE(g, grabs.end());
            lateMs.push_back(std::chrono::duration<double, std::milli>(*g - paintedAt[k]).count());
            seen += " " + std::to_string(static_cast<int>(lateMs.back()));
        }
        std::nth_element(lateMs.begin(), lateMs.begin() + lateMs.size() / 2, lateMs.end());
        const double halfPeriodMs = std::chrono::duration<double, std::milli>(period).count() / 2;
        EXPECT_LT(lateMs[lateMs.size() / 2], halfPeriodMs)
            << "the grid kept its phase: frames are grabbed late (ms:" << seen << ")";
        // Never faster than the rate: no more grabs than paints (the still screen's picture aside).
        EXPECT_LE(grabs.size(), static_cast<std::size_t>(paints) + 1);
    }
}

TEST_F(X11Capture, StartClampsTheIndexAndNamesTheMonitors) {
    ASSERT_TRUE(client_->setMonitors({{0, 0, 640, 720}, {640, 0, 640, 360}}));
    FrameLog frames;
    X11ScreenCapturer capturer(frames.callback(true), {xvfb_->display(), std::make_shared<FakeAudio>(), nullptr});
    capturer.start(5);
    EXPECT_EQ(capturer.currentIndex(), 1);
    EXPECT_EQ(capturer.width(), 640);
    EXPECT_EQ(capturer.height(), 360);
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() >= 1; }));
    {
        const std::lock_guard g(frames.lock);
        EXPECT_EQ(frames.frames.back().height, 360);
    }
    capturer.start(-1);
    EXPECT_EQ(capturer.currentIndex(), 0);
    EXPECT_EQ(capturer.height(), 720);
    EXPECT_EQ(capturer.displays().size(), 2u);
    EXPECT_EQ(capturer.name(0), "Main display");
    EXPECT_EQ(capturer.name(1), "Display 2");
    EXPECT_EQ(capturer.name(7), "Display 8");
    EXPECT_EQ(capturer.name(-1), "Display 0");

    // A restart keeps the monitor.
    capturer.start(1);
    capturer.restart();
    EXPECT_EQ(capturer.currentIndex(), 1);
    EXPECT_EQ(capturer.height(), 360);
}

TEST_F(X11Capture, AudioThatWillNotStartLeavesVideoRunningAndIsRetriedAfterTenMinutes) {
    test::FakeScheduler clock;
    auto audio = std::make_shared<FakeAudio>();
    FrameLog frames;
    std::atomic<int> buffers{0};
    X11ScreenCapturer capturer(frames.callback(), {xvfb_->display(), audio, &clock});
    capturer.setOnAudio([&](std::span<const int16_t>, uint32_t, uint8_t) { ++buffers; });

    capturer.start(0);
    EXPECT_EQ(audio->starts, 1);
    EXPECT_EQ(capturer.audioRefusedAt(), clock.now());
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() >= 1; }));
    const auto lines = log_.lines();
    ASSERT_EQ(lines.size(), 2u) << log_.text();
    EXPECT_EQ(lines[0],
              "⚠︎ the stream would not start WITH audio (capture: no sound server) — starting it video-only "
              "so the screen still works");
    EXPECT_EQ(lines[1], "• capture started VIDEO-ONLY — this computer is refusing system audio right now");

    clock.advance(599s);
    capturer.restart();
    EXPECT_EQ(audio->starts, 1); // not asked again yet, and nothing more logged
    EXPECT_EQ(log_.lines().size(), lines.size());

    clock.advance(1s);
    audio->refuse = false;
    capturer.restart();
    EXPECT_EQ(audio->starts, 2);
    EXPECT_EQ(capturer.audioRefusedAt(), std::nullopt);
    const Instant before = std::chrono::steady_clock::now();
    const int16_t samples[4] = {1, 2, 3, 4};
    audio->play(samples);
    EXPECT_EQ(buffers, 1);
    EXPECT_GE(Diag::stampOf(Diag::Stamp::lastStreamAt), before);
}

TEST(X11CaptureServerLoss, AServerThatGoesAwayStopsTheStreamWithAReason) {
    auto xvfb = std::make_unique<test::XvfbServer>(320, 240);
    if (!xvfb->available()) GTEST_SKIP() << xvfb->failure();
    ASSERT_TRUE(xvfb->running()) << xvfb->failure();
    test::LogCapture log;
    FrameLog frames;
    std::mutex lock;
    std::vector<std::string> reasons;
    X11ScreenCapturer capturer(frames.callback(), {xvfb->display(), std::make_shared<FakeAudio>(), nullptr});
    capturer.setOnStreamStopped([&](const std::string& why) {
        const std::lock_guard g(lock);
        reasons.push_back(why);
    });
    capturer.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return frames.count() >= 1; }));
    xvfb.reset();
    ASSERT_TRUE(test::waitUntil([&] {
        const std::lock_guard g(lock);
        return !reasons.empty();
    }));
    std::this_thread::sleep_for(50ms);
    const std::lock_guard g(lock);
    EXPECT_EQ(reasons, std::vector<std::string>{"the connection to the X server was lost"});
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "• screen capture STOPPED by the system: the connection to the X server was lost"),
              lines.end())
        << log.text();
}
