/*
 * Plays the peer's 16-bit PCM frames through an output that the factory opens, converting each
 * frame into that output's format. `play` checks a frame's format, keeps only its newest part and
 * passes it to `playFrame`. Under `lock_`, `playFrame` drops an output that has failed, reopens a
 * larger one when the wanted format grows, opens the output with the lock released, and writes the
 * converted sound. `stop` clears every field so the next frame starts again from `leastOutput`,
 * and the figure getters read those same fields under the same lock.
 */
#include "controller/client/audio/AudioPlayer.h"

#include <algorithm>
#include <new>
#include <string>

#include "controller/platform/ClientLog.h"

namespace dovrel::controller {

AudioPlayer::AudioPlayer(AudioOutputFactory factory, const Scheduler* clock)
    : factory_(std::move(factory)), clock_(clock) {}

// A Scheduler passed in sets the time; without one the steady clock is used.
Instant AudioPlayer::now() const { return clock_ ? clock_->now() : std::chrono::steady_clock::now(); }

bool AudioPlayer::realSound(uint32_t sampleRate, uint32_t channels) {
    return sampleRate >= minSampleRate && sampleRate <= maxSampleRate && channels >= 1 && channels <= maxChannels;
}

// Takes the larger rate and the larger channel count, then rounds the rate up to the first of
// `outputRates`: a 44100 Hz mono frame against 48000 Hz stereo gives 48000 Hz stereo, and a 100000
// Hz frame gives 192000.
AudioFormat AudioPlayer::outputFor(AudioFormat frame, AudioFormat output) {
    uint32_t rate = std::max(frame.sampleRate, output.sampleRate);
    for (const uint32_t r : outputRates)
        if (r >= rate) {
            rate = r;
            break;
        }
    return {rate, std::max(frame.channels, output.channels)};
}

void AudioPlayer::play(std::span<const int16_t> pcm, uint32_t sampleRate, uint32_t channels) {
    if (pcm.empty() || channels == 0) return;
    // Whole sample frames only: 7 samples over 2 channels give 3 frames, and the odd sample is not
    // played.
    const std::size_t frames = pcm.size() / channels;
    if (frames == 0) return;
    if (!realSound(sampleRate, channels)) {
        const std::lock_guard g(lock_);
        // Said once; `stop` clears the flag.
        if (saidNotSound_) return;
        saidNotSound_ = true;
        clientLog("audio: frames of " + std::to_string(sampleRate) + " Hz with " + std::to_string(channels) +
                  " channel(s) are not sound a device plays - dropped, as is any such frame until the sound stops");
        return;
    }
    // The newest frames that fit in `longestFrame`: each 100 ms of it at 48000 Hz is 4800 frames.
    // The subspan skips the oldest `(frames - newest) * channels` samples.
    const std::size_t newest = std::min<std::size_t>(frames, sampleRate * longestFrame.count() / 1000);
    const AudioFormat frame{sampleRate, static_cast<uint8_t>(channels)};
    try {
        playFrame(pcm.subspan((frames - newest) * channels, newest * channels), frame);
    } catch (const std::bad_alloc&) {
        // Whatever the conversion held may be half made: the next frame begins a stream of its own.
        const std::lock_guard g(lock_);
        convert_.reset();
        if (saidOutOfMemory_) return;
        saidOutOfMemory_ = true;
        clientLog("audio: out of memory for a frame of sound - dropped it");
    }
}

void AudioPlayer::playFrame(std::span<const int16_t> pcm, AudioFormat frame) {
    std::unique_lock g(lock_);
    // A failed output counts as a failure, so the retry wait below applies to it too.
    if (output_ && output_->failed()) {
        output_.reset();
        format_.reset();
        lastFailure_ = now();
    }
    // `grown_` keeps the output from shrinking until a stop.
    const AudioFormat wanted = outputFor(frame, grown_);
    // A format that changes faster than sound could is played down into the output it finds meanwhile.
    if (output_ && wanted != *format_ && (!lastOpened_ || now() - *lastOpened_ >= growAtMostEvery)) {
        // Dropping the output here makes the block below open one of the wanted format.
        output_.reset();
        format_.reset();
    }
    if (!output_) {
        // Within `retryAfterFailure` of the last failure, frames are dropped rather than retried
        // one by one.
        if (lastFailure_ && now() - *lastFailure_ < retryAfterFailure) return;
        if (!factory_) return;
        // Reaching the sound server may take a while: the figures stay readable meanwhile.
        g.unlock();
        // `play` and `stop` run on one thread, so `output_` is not replaced while the lock is
        // released; only the getters run meanwhile.
        std::string error;
        auto output = factory_(wanted, error);
        g.lock();
        if (!output) {
            // Only the first failure in a row is logged: a success and `stop` both clear
            // `lastFailure_`.
            if (!lastFailure_) clientLog("audio: cannot play the remote sound - " + error);
            lastFailure_ = now();
            return;
        }
        output_ = std::move(output);
        lastFailure_.reset();
        format_ = wanted;
        grown_ = wanted;
        lastOpened_ = now();
        convert_.reset(); // the sound the last output played ended with it
        ++opened_;
    }
    // Records the frame's own format, even when it is converted into a larger output.
    incoming_ = frame;
    const AudioResampler::Converted converted = convert_.convert(pcm, frame, *format_);
    // Both parts of the conversion's result are written, `held` first, and an empty part is
    // skipped.
    if (!converted.held.empty()) output_->write(converted.held);
    if (!converted.samples.empty()) output_->write(converted.samples);
}

void AudioPlayer::stop() {
    const std::lock_guard g(lock_);
    output_.reset();
    format_.reset();
    incoming_.reset();
    // Also clears the once-only log flags, so each problem is said once again after a stop.
    grown_ = leastOutput;
    lastFailure_.reset();
    lastOpened_.reset();
    convert_.reset();
    saidNotSound_ = false;
    saidOutOfMemory_ = false;
}

bool AudioPlayer::running() const {
    const std::lock_guard g(lock_);
    return output_ != nullptr;
}

std::optional<AudioFormat> AudioPlayer::format() const {
    const std::lock_guard g(lock_);
    return format_;
}

std::optional<AudioFormat> AudioPlayer::incoming() const {
    const std::lock_guard g(lock_);
    return incoming_;
}

uint64_t AudioPlayer::outputsOpened() const {
    const std::lock_guard g(lock_);
    return opened_;
}

std::chrono::milliseconds AudioPlayer::buffered() const {
    const std::lock_guard g(lock_);
    // With no output open, nothing is buffered.
    return output_ ? output_->buffered() : std::chrono::milliseconds{0};
}

std::size_t AudioPlayer::conversionBytes() const {
    const std::lock_guard g(lock_);
    return convert_.heldBytes();
}

} // namespace dovrel::controller
