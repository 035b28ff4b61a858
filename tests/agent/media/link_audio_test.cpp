// The sound's share of the link: what it takes at each rate, how a tone sounds in it, and what waits
// for a whole frame.
// (Frames in each format, and the stream across a change of it: send_path_test.)
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "agent/media/send/AudioLinkFormat.h"
#include "agent/media/send/LinkAudio.h"
#include "tests/support/ToneMeasure.h"

using namespace dovrel;
using namespace dovrel::agent;

namespace {

constexpr int64_t lan = 12'000'000, relay = 2'500'000;
constexpr PcmFormat captured{48000, 2};

struct Frame {
    PcmFormat format;
    std::vector<int16_t> pcm;
};

// Feeds `buffers` captured buffers of a 440 Hz tone, from buffer `from` of it on.
void feedTone(LinkAudio& audio, std::vector<Frame>& frames, std::size_t buffers, std::size_t from = 0) {
    for (std::size_t b = from; b < from + buffers; ++b)
        audio.add(test::toneSamples(440, 0.5, 48000, 2, 256, b * 256), captured,
                  [&](std::span<const int16_t> pcm, PcmFormat format) {
                      frames.push_back({format, std::vector<int16_t>(pcm.begin(), pcm.end())});
                  });
}

} // namespace

TEST(AudioLinkFormat, TheFullBudgetKeepsTheCapturedSoundAndALowerRateGetsAQuarterOfIt) {
    // At the full budget of either kind of link, or above it: the sound as captured.
    for (const auto& [rate, full] :
         std::initializer_list<std::pair<int64_t, int64_t>>{{lan, lan}, {relay, relay}, {20'000'000, lan}})
        EXPECT_EQ(AudioLinkFormat::forRate(rate, full), captured) << rate << " of " << full;
    // Sealed frames of 256 sample frames: 1069 bytes each for stereo, 187.5 of them a second at 48 kHz.
    EXPECT_EQ(AudioLinkFormat::bitRate({48000, 2}), 1'603'500);
    EXPECT_EQ(AudioLinkFormat::bitRate({8000, 1}), 139'250);

    // Below the full budget: within a quarter unless at the least, and never less for more rate, nor
    // less than the least at none.
    int64_t last = 0;
    for (int64_t rate = 0; rate < lan; rate += 50'000) {
        const PcmFormat f = AudioLinkFormat::forRate(rate, lan);
        const int64_t bits = AudioLinkFormat::bitRate(f);
        if (f != AudioLinkFormat::least) {
            EXPECT_LE(bits * 4, rate) << rate;
        }
        EXPECT_GE(f.sampleRate, AudioLinkFormat::least.sampleRate) << rate;
        EXPECT_GE(bits, last) << rate;
        last = bits;
    }
}

TEST(LinkAudio, AToneKeepsItsPitchAndLevelAtEveryRateOfTheLink) {
    for (int64_t rate = 250'000; rate <= lan; rate += 250'000) {
        SCOPED_TRACE(rate);
        LinkAudio audio;
        audio.setFormatFor(rate, lan);
        std::vector<Frame> frames;
        feedTone(audio, frames, 200); // a second
        ASSERT_FALSE(frames.empty());
        const PcmFormat format = frames.front().format;
        std::vector<int16_t> heard;
        for (const Frame& f : frames) {
            ASSERT_EQ(f.format, format);
            heard.insert(heard.end(), f.pcm.begin(), f.pcm.end());
        }
        for (std::size_t c = 0; c < format.channels; ++c) {
            const test::HeardTone t = test::measureTone(heard, format.channels, c, format.sampleRate);
            EXPECT_GT(t.sounding, format.sampleRate * 9u / 10);
            EXPECT_NEAR(t.hz, 440, 440 * 0.01);
            EXPECT_NEAR(t.peak, 0.5, 0.02);
        }
    }
}

TEST(LinkAudio, AResetDropsWhatWaits) {
    LinkAudio audio;
    audio.setFormatFor(1'000'000, lan);
    std::vector<Frame> frames;
    feedTone(audio, frames, 1); // 64 samples of 12 kHz mono: not a frame yet
    EXPECT_TRUE(frames.empty());
    audio.reset();
    feedTone(audio, frames, 12, 1); // 768 samples more
    std::size_t samples = 0;
    for (const Frame& f : frames)
        samples += f.pcm.size();
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(samples, 512u);
}
