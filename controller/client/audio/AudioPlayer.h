#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "controller/client/audio/AudioOutput.h"
#include "runtime/Scheduler.h"
#include "runtime/audio/AudioResampler.h"

namespace dovrel::controller {

// Plays the remote machine's sound. The first frame after a stop opens an output of at least 48 kHz
// stereo, the agent's own format, or of the frame's when that has more. The agent lowers its rate and
// channel count while its link is slow and raises them again after; frames of a lower rate or fewer
// channels than the output are converted into it as one stream (AudioResampler), so such changes play
// on without a gap. A frame of a higher rate or more channels replaces the output with one of the larger
// of each, so the output only grows until the next stop, and at most once a second: a frame that comes
// sooner is converted down into the output it finds. An output that cannot be opened is tried again
// after a second, not on every frame.
//
// The peer chooses every frame's header, so what one frame may cost is bounded whatever it says: frames
// outside the rates and channel counts real sound has are dropped (said once until the next stop), and
// of a frame longer than an output keeps only its newest part is played. `play` and `stop` on one
// thread at a time (the session's audio thread); the figures from any thread, also while an output is
// being opened.
class AudioPlayer {
public:
    static constexpr std::chrono::seconds retryAfterFailure{1};
    static constexpr std::chrono::seconds growAtMostEvery{1};
    static constexpr AudioFormat leastOutput{48000, 2};
    // Real sound: the agent sends nothing below 8 kHz (telephone sound), and no sound card records or
    // plays above 192 kHz or, in its usual outputs, more than 8 channels (7.1).
    static constexpr uint32_t minSampleRate = 8000;
    static constexpr uint32_t maxSampleRate = 192000;
    static constexpr uint32_t maxChannels = 8;
    // The rates an output opens at: every sound server plays them, and a peer that raises its rate a
    // hertz at a time grows the output twice at most.
    static constexpr uint32_t outputRates[] = {48000, 96000, 192000};
    // Sound of one frame beyond what an output keeps would only push out its own beginning.
    static constexpr std::chrono::milliseconds longestFrame = AudioOutput::maxBuffered;

    explicit AudioPlayer(AudioOutputFactory factory, const Scheduler* clock = nullptr);

    // `pcm` holds signed 16-bit samples interleaved by channel; a trailing partial sample frame is not
    // played. Frames without samples or channels are ignored, frames of other than real sound dropped.
    void play(std::span<const int16_t> pcm, uint32_t sampleRate, uint32_t channels);
    // Closes the output; the next frame opens a new one.
    void stop();

    bool running() const;
    // The output's format, and the format of the last frame played into it.
    std::optional<AudioFormat> format() const;
    std::optional<AudioFormat> incoming() const;
    uint64_t outputsOpened() const;
    std::chrono::milliseconds buffered() const;
    // Bytes the conversion holds for the sound, however many frames went through it.
    std::size_t conversionBytes() const;

    // Whether a frame of this format is sound as real devices make it.
    static bool realSound(uint32_t sampleRate, uint32_t channels);
    // The least output format that holds both.
    static AudioFormat outputFor(AudioFormat frame, AudioFormat output);

private:
    Instant now() const;
    void playFrame(std::span<const int16_t> pcm, AudioFormat frame);

    AudioOutputFactory factory_;
    const Scheduler* clock_;
    mutable std::mutex lock_;
    std::unique_ptr<AudioOutput> output_;
    std::optional<AudioFormat> format_;
    std::optional<AudioFormat> incoming_;
    AudioFormat grown_ = leastOutput; // the largest output since the last stop
    AudioResampler convert_;          // used by `play` and `stop` only
    std::optional<Instant> lastFailure_;
    std::optional<Instant> lastOpened_;
    uint64_t opened_ = 0;
    bool saidNotSound_ = false;
    bool saidOutOfMemory_ = false;
};

} // namespace dovrel::controller
