#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Bytes.h"
#include "protocol/NalUnits.h"

namespace dovrel::test {
class NetNamespace;
}

namespace dovrel::bench {

// Where a controller's end lives, of whatever kind: its network namespace and address there, and the
// share of the video datagrams it drops at random (seeded), as a lossy radio link would.
struct EndPlace {
    const test::NetNamespace* place = nullptr;
    std::string ownAddress; // in that namespace, where the video arrives
    double lossShare = 0;
    uint32_t seed = 1;
};

// What the controller's end of a kernel-link session saw, each with when it arrived.
struct ControllerLog {
    struct Picture {
        std::chrono::steady_clock::time_point at;
        std::size_t bytes = 0; // of its video payload
    };
    struct Sound {
        std::chrono::steady_clock::time_point at;
        uint32_t sampleFrames = 0; // samples per channel
        uint32_t rate = 0;
        uint8_t channels = 0;
    };
    // Whether `whole` is known: an end that shows pictures with pieces missing (concealed) may not say
    // which of them came whole.
    bool tellsWhole = true;
    std::vector<Picture> whole; // every piece came (a payload given up on never counts)
    // Decoded without concealment on an unbroken chain: since a keyframe, or since a refresh wave that
    // ran its course, no picture was missing.
    std::vector<std::chrono::steady_clock::time_point> clean;
    // Every picture put on the screen, concealed ones too.
    std::vector<std::chrono::steady_clock::time_point> shown;
    std::vector<Sound> sound;
    std::vector<std::chrono::steady_clock::time_point> keyframeAsks;
    std::vector<wex::VideoCodec> codecs; // that the payloads announced, each once, in order; empty: unknown
    bool countsDatagrams = true;         // else the two counts below are not known
    uint64_t videoDatagrams = 0;         // that arrived, before the random drop
    uint64_t droppedHere = 0;            // by the random drop
    std::string failure;                 // why its session broke off, if it did
};

// The controller's end of one kernel-link session, in the controller's network namespace: it opens its
// video port at once, is paired with the agent by its key, dials the agent and records what it sees.
class ControllerEnd {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ControllerEnd() = default;
    // Where the agent sends its video; 0 when the end could not open its sockets.
    virtual uint16_t videoPort() const = 0;
    // The key the agent is paired with.
    virtual wex::Bytes publicKey() const = 0;
    // Dials the agent (whose key and relay room are given, for an end that checks them) and
    // authenticates; true once the session stands, which begins its time.
    virtual bool begin(const std::string& host, uint16_t controlPort, wex::ByteView agentKey,
                       const std::string& agentRoom, std::string& why) = 0;
    virtual Clock::time_point sessionStart() const = 0;
    // What it saw so far; pictures still being decoded are waited for (at most a few seconds).
    virtual ControllerLog log() = 0;
    // Lets `d` pass on the calling (main) thread, serving whatever the end needs served there.
    virtual void pass(Clock::duration d) = 0;
};

} // namespace dovrel::bench
