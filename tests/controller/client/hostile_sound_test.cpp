// The client against an agent whose sound frames say what it likes: rates no sound has, channel counts
// no device plays, sample counts that disagree with the frame, formats that change on every frame. What
// a user would notice stays as it should: the session stays up, the controller's memory stays within a
// few MiB of where it began, the sound is never written more than 200 ms at a time (so it never falls
// further behind), the output opens a few times at most, the log is not flooded, and the tone that
// follows is heard.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <random>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator answers this (its header does not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <gtest/gtest.h>

#include "HostileSession.h"
#include "StreamCapture.h"
#include "ToneMeasure.h"

using namespace dovrel::controller;
using namespace dovrel::controller::test;
using dovrel::test::HostileAgent;

namespace {

// The most one frame of 16-bit samples travels as: a UDP datagram, less the sealing and the header.
constexpr uint32_t fullDatagramSamples = (65507 - 36 - 9) / 2;
// The most sound one write may carry: 200 ms at the largest output format (192 kHz, 8 channels), with
// the few milliseconds a conversion lets out late.
constexpr std::size_t mostWritten = (192000 / 5 + 4096) * 8;
// How far the controller's memory may grow from where it began: a few MiB.
constexpr int64_t memoryGrowth = 4 << 20;

// The memory the process holds from its allocator now (the sanitizer's, where it replaces malloc).
int64_t heldBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<int64_t>(m.uordblks + m.hblkhd);
#endif
}

// A sound system that counts its outputs and keeps what it was given only while asked to.
struct CountingSound {
    struct Output final : AudioOutput {
        explicit Output(CountingSound& s) : sound(s) {}
        void write(std::span<const int16_t> samples) override {
            const std::lock_guard g(sound.lock);
            sound.largestWrite = std::max(sound.largestWrite, samples.size());
            if (sound.keep) sound.kept.insert(sound.kept.end(), samples.begin(), samples.end());
        }
        std::chrono::milliseconds buffered() const override { return {}; }
        bool failed() const override { return false; }
        CountingSound& sound;
    };
    AudioOutputFactory factory() {
        return [this](const AudioFormat& f, std::string&) -> std::unique_ptr<AudioOutput> {
            const std::lock_guard g(lock);
            opened.push_back(f);
            return std::make_unique<Output>(*this);
        };
    }
    std::mutex lock;
    std::vector<AudioFormat> opened;
    std::size_t largestWrite = 0;
    bool keep = false;
    std::vector<int16_t> kept;
};

struct HostileSound : HostileSession {
    CountingSound sound;
    void SetUp() override {
        HostileSession::SetUp();
        f.config.audioOutputs = sound.factory();
    }
    const AudioThread& audio() {
        const AudioThread* thread = nullptr;
        client().runOnClientThread([&](ClientCore& c) { thread = &c.audioPlayer(); });
        return *thread;
    }
    // Sends `count` payloads, a few datagrams at a time, each played (or dropped) before the next few go.
    void send(std::size_t count, const std::function<wex::Bytes(std::size_t)>& payload) {
        for (std::size_t i = 0; i < count; ++i) {
            hostile.sendAudio(payload(i));
            if (i % 8 == 7 || i + 1 == count) {
                hostile.flushPace();
                ASSERT_TRUE(audio().waitIdle(10s));
            }
        }
    }
};

} // namespace

TEST_F(HostileSound, NoFrameItSendsGrowsTheControllerOrItsSoundsLagOrReopensTheOutputOftenAndTheToneAfterPlays) {
    connect();
    StreamCapture err(2);
    std::mt19937 random(72);
    const std::vector<int16_t> full = HostileAgent::noise(fullDatagramSamples, random);
    const auto fullAt = [&](uint32_t rate, uint8_t channels) {
        return HostileAgent::audio(rate, channels, fullDatagramSamples, full);
    };
    struct Case {
        const char* name;
        std::size_t count;
        std::function<wex::Bytes(std::size_t)> payload;
    };
    const std::vector<wex::Bytes> beyond = {fullAt(192001, 2), fullAt(384000, 1),  fullAt(0xFFFFFFFF, 1),
                                            fullAt(48000, 9),  fullAt(48000, 255), fullAt(8000, 0)};
    const std::vector<wex::Bytes> disagreeing = {
        HostileAgent::audio(8000, 1, 0xFFFFFFFF, HostileAgent::noise(4096, random)),
        HostileAgent::audio(8000, 1, 4097, HostileAgent::noise(4096, random)), HostileAgent::audio(8000, 1, 2, full),
        HostileAgent::audio(8000, 8, 5, HostileAgent::noise(4096, random))};
    // A change of format on every frame, as if it were possible.
    const AudioFormat formats[] = {{96000, 1}, {48000, 8}, {8000, 1}, {192000, 2}, {44100, 6}, {8000, 8}};
    const std::vector<Case> cases = {
        {"every rate from 1 to 7999 Hz, mono, full datagrams", 7999,
         [&](std::size_t i) { return fullAt(static_cast<uint32_t>(i + 1), 1); }},
        {"rates and channel counts beyond any device", beyond.size(), [&](std::size_t i) { return beyond[i]; }},
        {"sample counts that disagree with the frame", disagreeing.size(),
         [&](std::size_t i) { return disagreeing[i]; }},
        {"formats alternating on every frame", 600,
         [&](std::size_t i) {
             const AudioFormat next = formats[i % std::size(formats)];
             return fullAt(next.sampleRate, next.channels);
         }},
        {"random frames of mixed rates and channel counts", 1000,
         [&](std::size_t) {
             std::uniform_int_distribution<uint32_t> rate(1, 400000), channels(0, 40), samples(0, fullDatagramSamples);
             const uint32_t n = samples(random);
             return HostileAgent::audio(rate(random), static_cast<uint8_t>(channels(random)), n,
                                        HostileAgent::noise(n, random));
         }},
    };
    // Measured where nothing moves: every frame sent so far played or dropped, the agent's queue empty.
    const int64_t began = heldBytes();
    const auto steady = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.count, c.payload);
        EXPECT_EQ(client().phaseKind(), PhaseKind::connected);
        EXPECT_LT(heldBytes() - began, memoryGrowth) << (heldBytes() - began) / 1024 << " KiB more";
    }

    // The output only grew, at most once a second, to at most the largest format there is.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - steady);
    {
        const std::lock_guard g(sound.lock);
        EXPECT_LE(sound.opened.size(), 1u + static_cast<std::size_t>(seconds.count())) << seconds.count() << " s";
        EXPECT_LE(sound.opened.size(), 9u);
        for (std::size_t i = 1; i < sound.opened.size(); ++i) {
            EXPECT_GE(sound.opened[i].sampleRate, sound.opened[i - 1].sampleRate);
            EXPECT_GE(sound.opened[i].channels, sound.opened[i - 1].channels);
        }
        EXPECT_LE(sound.largestWrite, mostWritten);
        sound.keep = true;
    }
    // Frames outside real sound were said once, not once a frame.
    const std::string log = err.text();
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 6) << log;

    // A second of an ordinary 48 kHz stereo tone, as the agent sends it.
    send(100, [](std::size_t i) {
        return HostileAgent::audio(48000, 2, 960, dovrel::test::toneSamples(440, 0.5, 48000, 2, 480, i * 480));
    });
    const AudioFormat output = audio().player().format().value_or(AudioFormat{});
    ASSERT_GE(output.channels, 2);
    const std::lock_guard g(sound.lock);
    // From 50 ms in: the conversion lets out the end of the last hostile frame first.
    const std::size_t skip = output.sampleRate / 20 * output.channels;
    ASSERT_GT(sound.kept.size(), skip);
    const std::span<const int16_t> heard = std::span<const int16_t>(sound.kept).subspan(skip);
    for (std::size_t channel = 0; channel < 2; ++channel) {
        const dovrel::test::HeardTone t = dovrel::test::measureTone(heard, output.channels, channel, output.sampleRate);
        EXPECT_GT(t.sounding, output.sampleRate * 85 / 100);
        EXPECT_NEAR(t.hz, 440, 440 * 0.02);
        EXPECT_NEAR(t.peak, 0.5, 0.05);
    }
}
