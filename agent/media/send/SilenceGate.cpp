#include "agent/media/send/SilenceGate.h"

#include <algorithm>

namespace dovrel::agent {

bool SilenceGate::audible(std::span<const int16_t> samples) {
    return std::any_of(samples.begin(), samples.end(),
                       [](int16_t s) { return s >= inaudiblePeak || s <= -inaudiblePeak; });
}

bool SilenceGate::pass(std::span<const int16_t> samples, PcmFormat format) {
    if (audible(samples)) {
        quietFor_ = {};
        open_ = true;
        return true;
    }
    if (!open_ || format.sampleRate == 0 || format.channels == 0) return false;
    const auto frames = static_cast<int64_t>(samples.size() / format.channels);
    quietFor_ += std::chrono::microseconds(frames * 1'000'000 / format.sampleRate);
    open_ = quietFor_ <= hang;
    return open_;
}

void SilenceGate::reset() {
    open_ = false;
    quietFor_ = {};
}

} // namespace dovrel::agent
