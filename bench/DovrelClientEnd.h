#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ControlTap.h"
#include "ControllerEnd.h"
#include "VideoLossHop.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TempHome.h"

namespace dovrel::controller {
class WEXClient;
class VideoSurface;
} // namespace dovrel::controller

namespace dovrel::bench {

// DovrelController's own client (WEXClient with a video surface: the code the program connects, decodes
// and asks for keyframes with) as the controller's end of a kernel-link session. It is made with the
// calling (main) thread inside the controller's namespace, so its thread, and every socket it opens
// there, belong to that namespace; the main thread goes back at once and serves the client's Qt events
// in pass(). A QCoreApplication must exist.
//
// What the client does not tell is had around it, inside the same namespace: the keyframe asks from a
// relay its control connection passes (ControlTap); with a loss share, the video's random drop from a
// hop in front of its video port (VideoLossHop). It shows pictures with pieces missing, concealed: so
// its log says which pictures came clean, not which came whole.
class DovrelClientEnd final : public ControllerEnd {
public:
    using Options = EndPlace;

    explicit DovrelClientEnd(Options options);
    ~DovrelClientEnd() override;
    DovrelClientEnd(const DovrelClientEnd&) = delete;
    DovrelClientEnd& operator=(const DovrelClientEnd&) = delete;

    uint16_t videoPort() const override;
    wex::Bytes publicKey() const override;
    bool begin(const std::string& host, uint16_t controlPort, wex::ByteView agentKey, const std::string& agentRoom,
               std::string& why) override;
    Clock::time_point sessionStart() const override { return sessionStart_; }
    ControllerLog log() override;
    void pass(Clock::duration d) override;

    // What the client's threads hand over (DovrelClientEnd.cpp).
    struct Sink;

private:
    Options options_;
    test::TempDir dir_;
    uint16_t clientPort_ = 0;
    std::string failure_; // why it could not be made
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<controller::VideoSurface> surface_;
    std::unique_ptr<controller::WEXClient> client_;
    std::optional<VideoLossHop> loss_;
    std::optional<ControlTap> tap_;
    Clock::time_point sessionStart_{};
};

} // namespace dovrel::bench
