#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "agent/media/capture/AudioCapturer.h"

namespace dovrel::agent {

// System audio from PulseAudio (or PipeWire's pulse server): a record stream of the default output's
// monitor, 48 kHz stereo s16, delivered in buffers of 256 sample frames (5.3 ms) on its own thread
// with its own main loop. The server is found as every PulseAudio client finds it ($PULSE_SERVER,
// then the user's runtime directory).
// A recording that stops after it ran (the server went away, or its stream stopped delivering) is
// opened again on the same thread, soon and then less often, until stop(): sound comes back by itself.
class PulseAudioCapturer final : public AudioCapturer {
public:
    static constexpr uint32_t sampleRate = 48000;
    static constexpr uint8_t channels = 2;
    static constexpr std::size_t framesPerBuffer = 256;
    // A source that is not suspended delivers every few milliseconds: this long without, its stream has
    // stopped, however busy the machine.
    static constexpr std::chrono::seconds stalledAfter{3};
    // The waits before asking a server that went away again: doubling from the first to the last.
    static constexpr std::chrono::milliseconds retryFirst{500};
    static constexpr std::chrono::seconds retryLast{8};

    explicit PulseAudioCapturer(std::string source = "@DEFAULT_MONITOR@");
    ~PulseAudioCapturer() override;

    void start(Callback cb) override;
    void stop() override;
    bool running() const override;

private:
    struct Loop;
    std::string source_;
    std::shared_ptr<Loop> loop_;
    std::thread thread_;
};

} // namespace dovrel::agent
