#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "runtime/audio/PcmFormat.h"

namespace dovrel::agent {

// Whether captured sound is worth sending. Silence costs the link as much as music does (1.6 Mbit/s at
// 48 kHz stereo), and what the sound server's monitor records of a machine that plays nothing is
// silence: all zeros, or, where the server dithers, noise a few steps of the 16 bits either side of zero.
//
// A buffer is silent when none of its samples reaches `inaudiblePeak`, about -66 dB of full scale: well
// above any dither, and at any volume that keeps full scale bearable (90 dB in the room, say) under the
// noise of a quiet room. The peak, not an average, decides, so a click or the first sample of a note
// counts as sound. Sound that
// falls silent goes on for `hang` more: the fading end of a word, the breath between words and a quiet
// bar of music go whole, and a stream that pauses for less does not stop and start. Sound that comes
// back goes with the very buffer it begins in; the controller plays the gap as silence.
//
// One thread at a time.
class SilenceGate {
public:
    static constexpr int16_t inaudiblePeak = 16;
    static constexpr std::chrono::milliseconds hang{500};

    // One captured buffer of interleaved samples of `format`: whether it goes.
    bool pass(std::span<const int16_t> samples, PcmFormat format);
    // Whether the last buffer went.
    bool open() const { return open_; }
    // Closed: only sound opens it again.
    void reset();

    // Whether any sample of the buffer can be heard.
    static bool audible(std::span<const int16_t> samples);

private:
    bool open_ = false;
    std::chrono::microseconds quietFor_{0}; // silence that went since the last sound
};

} // namespace dovrel::agent
