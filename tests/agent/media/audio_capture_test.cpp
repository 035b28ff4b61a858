/*
 * Tests PulseAudioCapturer against a sound server that the suite starts once and shares, skipping
 * every test when none can run. A tone player sends a different tone to each channel, and the
 * tests check what the capture callback receives: format, thread, buffer sizes, and the pitch and
 * level of each channel. Further tests cover stopping and starting again, the errors for a missing
 * source or server, audio delivered through X11ScreenCapturer beside its frames, and a recording
 * that carries on after the server restarts.
 */
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "../../support/PulseAudioServer.h"
#include "../../support/ToneMeasure.h"
#include "../../support/TonePlayer.h"
#include "../../support/XvfbServer.h"
#include "MediaTestSupport.h"
#include "agent/common/AgentError.h"
#include "agent/media/capture/PulseAudioCapturer.h"
#include "agent/media/x11/X11ScreenCapturer.h"

using namespace dovrel;
using namespace dovrel::agent;
using namespace std::chrono_literals;

namespace {

// The channels get different pitches and levels, so swapped or mixed channels fail the per-channel
// checks.
constexpr double leftHz = 1000, rightHz = 1500;
constexpr double leftAmplitude = 0.5, rightAmplitude = 0.25;

// Interleaved stereo samples as they arrive, with what came with them.
struct Recording {
    // Guards every field, since the callback runs on the capturer's thread while the test reads
    // the recording.
    std::mutex lock;
    std::vector<int16_t> samples;
    std::vector<std::size_t> sizes;
    // Rate, channel count and thread name hold only what the latest callback brought.
    uint32_t rate = 0;
    uint8_t channels = 0;
    std::string thread;
    AudioCapturer::Callback callback() {
        return [this](std::span<const int16_t> s, uint32_t r, uint8_t c) {
            const std::lock_guard g(lock);
            samples.insert(samples.end(), s.begin(), s.end());
            sizes.push_back(s.size());
            rate = r;
            channels = c;
            thread = test::currentThreadName();
        };
    }
    std::size_t frames() {
        const std::lock_guard g(lock);
        // Counts frames on the assumption of two channels.
        return samples.size() / 2;
    }
};

// One channel of the last `frames` frames, measured over the samples that sound.
test::HeardTone measure(const std::vector<int16_t>& interleaved, int channel, std::size_t frames) {
    const std::size_t total = interleaved.size() / 2;
    // Needs frames no greater than the number recorded; the tests only measure after waiting for
    // more than that.
    const std::span<const int16_t> last(interleaved.data() + (total - frames) * 2, frames * 2);
    return test::measureTone(last, 2, static_cast<std::size_t>(channel), 48000);
}

} // namespace

class PulseAudioCapture : public ::testing::Test {
protected:
    // One server for the whole suite, deleted again in TearDownTestSuite.
    static void SetUpTestSuite() { pulse_ = new test::PulseAudioServer(); }
    static void TearDownTestSuite() {
        delete pulse_;
        pulse_ = nullptr;
    }
    void SetUp() override {
        // Without a sound server the test is skipped, not failed.
        if (!pulse_->available()) GTEST_SKIP() << "no sound server for audio tests: " << pulse_->failure();
        ASSERT_TRUE(pulse_->running()) << pulse_->failure();
    }
    static test::PulseAudioServer* pulse_;
    // Each test's capturer output goes to its own log, shown only if the test fails.
    test::LogCapture log_;
};

test::PulseAudioServer* PulseAudioCapture::pulse_ = nullptr;

TEST_F(PulseAudioCapture, RecordsWhatIsPlayedThroughTheDefaultOutput) {
    Recording rec;
    PulseAudioCapturer capturer;
    capturer.start(rec.callback());
    EXPECT_TRUE(capturer.running());
    test::TonePlayer tone(pulse_->server(), {leftHz, leftAmplitude}, {rightHz, rightAmplitude});
    ASSERT_TRUE(tone.playing()) << tone.failure();
    // 0.3 s of the tone once it has surely reached the monitor.
    const std::size_t startFrames = rec.frames();
    ASSERT_TRUE(test::waitUntil([&] { return rec.frames() > startFrames + 48000 * 6 / 10; }, 5s));
    capturer.stop();
    EXPECT_FALSE(capturer.running());

    const std::lock_guard g(rec.lock);
    EXPECT_EQ(rec.rate, 48000u);
    EXPECT_EQ(rec.channels, 2);
    EXPECT_EQ(rec.thread, "dovrel.capture.");
    // Every delivered buffer is checked, not just the first.
    for (const std::size_t n : rec.sizes)
        ASSERT_EQ(n, 512u); // 256 frames of two channels each
    // 14400 frames are 0.3 s at 48 kHz, the second half of the 0.6 s waited for above (48000 × 6 /
    // 10 = 28800 frames).
    const test::HeardTone left = measure(rec.samples, 0, 14400), right = measure(rec.samples, 1, 14400);
    EXPECT_NEAR(left.hz, leftHz, leftHz * 0.02);
    EXPECT_NEAR(right.hz, rightHz, rightHz * 0.02);
    // Pitch must be within 2% and peak level within 5%.
    EXPECT_NEAR(left.peak, leftAmplitude, leftAmplitude * 0.05);
    EXPECT_NEAR(right.peak, rightAmplitude, rightAmplitude * 0.05);
}

TEST_F(PulseAudioCapture, NothingArrivesAfterStopAndItCanStartAgain) {
    Recording rec;
    PulseAudioCapturer capturer;
    capturer.start(rec.callback());
    ASSERT_TRUE(test::waitUntil([&] { return rec.frames() > 2048; }));
    capturer.stop();
    const std::size_t stopped = rec.frames();
    // 100 ms with no growth shows that no callback runs after stop.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rec.frames(), stopped);
    // Starts again on the same recording with a fresh callback.
    capturer.start(rec.callback());
    ASSERT_TRUE(test::waitUntil([&] { return rec.frames() > stopped + 2048; }));
}

TEST_F(PulseAudioCapture, AMissingServerOrSourceIsAClearError) {
    PulseAudioCapturer noSource("no_such_sink.monitor");
    try {
        noSource.start([](std::span<const int16_t>, uint32_t, uint8_t) {});
        FAIL();
    } catch (const AgentError& e) {
        EXPECT_EQ(std::string(e.what()), "capture: PulseAudio cannot record no_such_sink.monitor: No such entity");
    }
    EXPECT_FALSE(noSource.running());

    test::TempDir nowhere;
    ::setenv("PULSE_SERVER", ("unix:" + nowhere.file("none")).c_str(), 1);
    PulseAudioCapturer noServer;
    const auto begun = std::chrono::steady_clock::now();
    try {
        noServer.start([](std::span<const int16_t>, uint32_t, uint8_t) {});
        FAIL();
    } catch (const AgentError& e) {
        EXPECT_EQ(std::string(e.what()), "capture: PulseAudio: Connection refused");
    }
    // A refused server must fail fast rather than hang.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
    ::setenv("PULSE_SERVER", pulse_->server().c_str(), 1);
}

TEST_F(PulseAudioCapture, TheScreenCapturerDeliversSystemAudioBesideTheFrames) {
    test::XvfbServer xvfb(320, 240);
    if (!xvfb.available()) GTEST_SKIP() << xvfb.failure();
    ASSERT_TRUE(xvfb.running()) << xvfb.failure();
    std::atomic<int> frames{0};
    Recording rec; // outlives the capturer, whose threads write into it
    X11ScreenCapturer capturer([&](const CapturedFrame&) { ++frames; }, {xvfb.display(), nullptr, nullptr});
    capturer.setOnAudio(rec.callback());
    capturer.start(0);
    test::TonePlayer tone(pulse_->server(), {leftHz, leftAmplitude}, {rightHz, rightAmplitude});
    const std::size_t startFrames = rec.frames();
    // 48000 / 2 = 24000 frames, half a second of audio arriving alongside the screen frames.
    ASSERT_TRUE(test::waitUntil([&] { return rec.frames() > startFrames + 48000 / 2; }, 5s));
    EXPECT_GT(frames.load(), 0);
    EXPECT_EQ(capturer.audioRefusedAt(), std::nullopt);
    {
        const std::lock_guard g(rec.lock);
        // 9600 frames, the last 0.2 s, are measured on the left channel only.
        EXPECT_NEAR(measure(rec.samples, 0, 9600).hz, leftHz, leftHz * 0.02);
    }
}

// The sound server goes away while it is recorded (a user's session restarts it, say): the recording
// asks the new one and records it.
TEST_F(PulseAudioCapture, ARecordingOutlivesTheSoundServerThatWentAwayAndRecordsTheNewOne) {
    Recording rec;
    PulseAudioCapturer capturer;
    capturer.start(rec.callback());
    ASSERT_TRUE(test::waitUntil([&] { return rec.frames() > 2048; }));
    // Recording keeps running across the restart; the tone is played only to the new server.
    ASSERT_TRUE(pulse_->restart()) << pulse_->failure();
    test::TonePlayer tone(pulse_->server(), {leftHz, leftAmplitude}, {rightHz, rightAmplitude});
    ASSERT_TRUE(tone.playing()) << tone.failure();
    // Half a second of the new server's tone, past what was recorded before.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::lock_guard g(rec.lock);
            const std::size_t frames = rec.samples.size() / 2;
            // More than 21600 of the last 24000 frames must sound, so the tail is the new server's
            // tone rather than the silence around the restart.
            return frames > 24000 && measure(rec.samples, 0, 24000).sounding > 24000 * 9 / 10;
        },
        20s))
        << pulse_->log();
    EXPECT_TRUE(capturer.running());
    {
        const std::lock_guard g(rec.lock);
        EXPECT_NEAR(measure(rec.samples, 1, 24000).hz, rightHz, rightHz * 0.02);
    }
    capturer.stop();
    EXPECT_FALSE(capturer.running());
}
