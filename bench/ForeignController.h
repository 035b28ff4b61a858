#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ControllerEnd.h"
#include "ForeignControllerRules.h"
#include "protocol/Bytes.h"
#include "protocol/DeviceIdentity.h"
#include "protocol/NalUnits.h"
#include "protocol/SecureSession.h"
#include "protocol/VideoPayload.h"
#include "tests/support/NetNamespace.h"

namespace dovrel::test {
class TestController;
}

namespace dovrel::bench {

// A WEX controller other than DovrelController, built on the protocol library and the scripted test
// controller, that puts payloads together and asks for keyframes only as the protocol's controller must
// (ForeignControllerRules.h), with a Ping on each once-a-second tick. It asks for H.264 by announcing that it decodes
// nothing else, or for HEVC by not announcing it (the agent may still send H.264: each payload says which), drops a
// share of the video datagrams at random (seeded) before reassembly, as a lossy radio link would, and decodes whole
// payloads with libavcodec on a thread of their own to tell clean pictures.
//
// Its sockets live in a network namespace: its own thread enters it before opening them.
class ForeignController final : public ControllerEnd {
public:
    struct Options {
        EndPlace end;
        wex::VideoCodec asked = wex::VideoCodec::h264;
    };

    ForeignController(Options options, wex::DeviceIdentity identity);
    ~ForeignController();
    ForeignController(const ForeignController&) = delete;
    ForeignController& operator=(const ForeignController&) = delete;

    uint16_t videoPort() const override { return videoPort_; }
    wex::Bytes publicKey() const override {
        return wex::Bytes(identity_.publicKey().begin(), identity_.publicKey().end());
    }
    // Dials the agent and authenticates by key (it trusts any agent); true at AuthOk, which begins its
    // session's time.
    bool begin(const std::string& host, uint16_t controlPort, wex::ByteView agentKey, const std::string& agentRoom,
               std::string& why) override;
    Clock::time_point sessionStart() const override { return sessionStart_; }
    ControllerLog log() override;
    // Its own threads do the work: the caller only waits.
    void pass(Clock::duration d) override { std::this_thread::sleep_for(d); }

private:
    struct Dial {
        std::string host;
        uint16_t port = 0;
    };
    struct DecodeJob {
        Clock::time_point at;
        wex::VideoCodec codec;
        wex::VideoNALPayload payload;
        bool intact = false; // the picture before it in the stream came whole
    };

    void run(std::promise<uint16_t> port, std::future<Dial> dial, std::promise<std::string> began);
    void receive(test::TestController& c);
    // Whether a datagram is lost on the way (the share of video datagrams the options say).
    bool lostOnTheWay(wex::ByteView datagram);
    void media(test::TestController& c, const wex::OpenedFrame& frame, Clock::time_point now);
    void tick(test::TestController& c, Clock::time_point now);
    void askKeyframe(test::TestController& c, Clock::time_point now);
    void decode();

    Options options_;
    wex::DeviceIdentity identity_;
    uint16_t videoPort_ = 0;
    Clock::time_point sessionStart_{};
    std::promise<Dial> dial_;
    bool dialed_ = false;
    std::future<std::string> began_;
    std::atomic<bool> stop_{false};
    std::thread net_;

    // Its thread's own: reassembly and the keyframe rules.
    PieceReassembler reassembler_;
    KeyframeAsking asking_;
    std::mt19937 random_;
    std::optional<uint32_t> lastWholeId_;
    std::optional<wex::VideoCodec> codec_; // of the last payload
    bool haveParameterSets_ = false;
    std::size_t displayed_ = 0;

    mutable std::mutex lock_;
    ControllerLog log_;
    std::deque<DecodeJob> jobs_;
    bool decoding_ = false;
    mutable std::condition_variable jobsChanged_;
    std::thread decoder_;
};

} // namespace dovrel::bench
