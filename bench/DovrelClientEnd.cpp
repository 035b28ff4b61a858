/*
 * Runs the program's own client as a controller's end and gathers what it sees into one
 * ControllerLog. The constructor makes the client with the main thread briefly inside the
 * controller's namespace, and wires a counting sound player and a picture observer into a shared
 * Sink. With a loss share, it also puts a VideoLossHop in front of the client's video port.
 * begin() routes the control connection through a ControlTap on the loopback. log() merges the
 * Sink with the tap's keyframe asks and the hop's datagram counts.
 */
#include "DovrelClientEnd.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <span>

#include "BenchClient.h"
#include "EventLoopWait.h"
#include "controller/client/audio/AudioOutput.h"
#include "controller/client/session/WEXClient.h"
#include "controller/client/video/VideoSurface.h"

namespace dovrel::bench {

using namespace std::chrono_literals;

// What the client's decoder thread and sound player hand over, read by log().
struct DovrelClientEnd::Sink {
    // Guards log, which the picture observer, the sound player and log() all reach from their own
    // threads.
    std::mutex lock;
    ControllerLog log;
};

namespace {

// A player that plays nothing and notes the sound it is given.
class CountingOutput final : public controller::AudioOutput {
public:
    CountingOutput(std::shared_ptr<DovrelClientEnd::Sink> sink, controller::AudioFormat format)
        : sink_(std::move(sink)), format_(format) {}
    void write(std::span<const int16_t> samples) override;
    std::chrono::milliseconds buffered() const override { return {}; }
    bool failed() const override { return false; }

private:
    std::shared_ptr<DovrelClientEnd::Sink> sink_;
    controller::AudioFormat format_;
};

// The calling thread inside `place` while the object lives, and back where it was afterwards.
class NamespaceVisit {
public:
    // The current namespace is opened before entering `place`, so the destructor has a descriptor
    // to return to with setns.
    explicit NamespaceVisit(const test::NetNamespace& place)
        : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        if (home_ < 0) throw std::runtime_error("cannot open this thread's network namespace");
        place.enter();
    }
    ~NamespaceVisit() {
        ::setns(home_, CLONE_NEWNET);
        ::close(home_);
    }
    NamespaceVisit(const NamespaceVisit&) = delete;
    NamespaceVisit& operator=(const NamespaceVisit&) = delete;

private:
    // The thread's namespace from before the visit, owned by the object and closed by its
    // destructor.
    int home_;
};

} // namespace

// One Sound per call, stamped when called. With stereo, 1920 samples count as 960 sample frames. A
// format that says 0 channels divides by 1 rather than 0.
void CountingOutput::write(std::span<const int16_t> samples) {
    const auto channels = std::max<uint8_t>(format_.channels, 1);
    const std::lock_guard g(sink_->lock);
    sink_->log.sound.push_back({std::chrono::steady_clock::now(), static_cast<uint32_t>(samples.size() / channels),
                                format_.sampleRate, format_.channels});
}

// The client always listens on the protocol's video port. With a loss share, videoPort() gives the
// hop's port instead.
DovrelClientEnd::DovrelClientEnd(Options options)
    : options_(std::move(options)), clientPort_(wex::WEX::videoPort), sink_(std::make_shared<Sink>()),
      surface_(std::make_shared<controller::VideoSurface>()) {
    {
        const std::lock_guard g(sink_->lock);
        // Concealment hides which pictures came whole. Only the hop counts datagrams, so counts
        // are known just when a hop exists.
        sink_->log.tellsWhole = false;
        sink_->log.countsDatagrams = options_.lossShare > 0;
    }
    controller::ClientConfig config = benchClientConfig(dir_, clientPort_);
    // Every sound stream, whatever its format, gets a CountingOutput that shares the Sink.
    config.audioOutputs = [sink = sink_](const controller::AudioFormat& format,
                                         std::string&) -> std::unique_ptr<controller::AudioOutput> {
        return std::make_unique<CountingOutput>(sink, format);
    };
    // The visit ends with this block: the main thread is back home before anything below runs,
    // while the client's thread stays in the namespace.
    try {
        // The client's thread is started here, and takes this thread's namespace with it.
        const NamespaceVisit visit(*options_.place);
        client_ = std::make_unique<controller::WEXClient>(config, std::make_shared<NoRelayAccount>());
    } catch (const std::exception& e) {
        // client_ stays empty on this path, and later calls check failure_ or client_ before using
        // it.
        failure_ = std::string("cannot place the client in ") + options_.place->name() + ": " + e.what();
        return;
    }
    // Every picture on the screen is noted as shown; only those the surface marks whole count as
    // clean.
    surface_->setObserver([sink = sink_](const controller::VideoPicture& p) {
        const std::lock_guard g(sink->lock);
        sink->log.shown.push_back(p.decodedAt);
        if (p.whole) sink->log.clean.push_back(p.decodedAt);
    });
    client_->attachVideoSurface(surface_);
    // begin() falls back to its own time if this signal has not yet set the start.
    QObject::connect(client_.get(), &controller::WEXClient::sessionEstablished, client_.get(),
                     [this] { sessionStart_ = Clock::now(); });
    if (options_.lossShare > 0) {
        loss_.emplace(*options_.place, options_.ownAddress, clientPort_, options_.lossShare, options_.seed);
        // Port 0 means the hop could not open its sockets.
        if (loss_->port() == 0) failure_ = "the lossy hop's sockets did not open in " + options_.place->name();
    }
    // The client reads its identity off the main thread just after it is made.
    if (failure_.empty() && !waitFor([&] { return client_->security().hasIdentity(); }, 10s))
        failure_ = "the client's identity was not ready within 10 s";
}

DovrelClientEnd::~DovrelClientEnd() {
    if (client_) {
        // Disconnects first and pumps half a second so the client's events can run before it is
        // destroyed.
        client_->disconnectSession();
        pump(500ms);
        client_.reset();
    }
    // Cleared before the Sink can be the only thing left, so the surface stops writing into it.
    surface_->setObserver({});
    tap_.reset();
    loss_.reset();
}

uint16_t DovrelClientEnd::videoPort() const {
    // 0 tells the caller the end could not be made.
    if (!failure_.empty()) return 0;
    return loss_ ? loss_->port() : clientPort_;
}

wex::Bytes DovrelClientEnd::publicKey() const {
    // Empty until the client has its identity.
    if (!client_ || !client_->security().hasIdentity()) return {};
    const auto& key = client_->security().identity().publicKey();
    return wex::Bytes(key.begin(), key.end());
}

bool DovrelClientEnd::begin(const std::string& host, uint16_t controlPort, wex::ByteView agentKey,
                            const std::string& agentRoom, std::string& why) {
    if (!failure_.empty()) {
        why = failure_;
        return false;
    }
    // The agent's key and room are trusted before dialing, so the session can check them.
    client_->security().trustAgent(agentKey, agentRoom);
    // A relay for each begin(): the client dials it on the loopback and it dials the agent, which
    // lets the asks be read off the client's bytes.
    tap_.emplace(*options_.place, host, controlPort);
    if (tap_->port() == 0) {
        why = "the control relay could not listen in " + options_.place->name();
        return false;
    }
    client_->connectToHost(QString("127.0.0.1:%1").arg(tap_->port()));
    // Waits up to 15 s for the connected phase; the relay's own reason, if any, is appended.
    if (!waitFor([&] { return client_->phaseKind() == controller::PhaseKind::connected; }, 15s)) {
        why = "no session (status \"" + client_->status().toStdString() + "\")";
        if (!tap_->failure().empty()) why += "; " + tap_->failure();
        return false;
    }
    // A default time point means the signal has not set a start.
    if (sessionStart_ == Clock::time_point{}) sessionStart_ = Clock::now();
    return true;
}

ControllerLog DovrelClientEnd::log() {
    ControllerLog out;
    {
        const std::lock_guard g(sink_->lock);
        // Copied under the lock; the relay's asks and the hop's counts are kept outside the Sink
        // and added after.
        out = sink_->log;
    }
    if (tap_) out.keyframeAsks = tap_->keyframeAsks();
    if (loss_) {
        out.videoDatagrams = loss_->videoDatagrams();
        out.droppedHere = loss_->dropped();
    }
    // A failure is reported only for a session that began and is no longer connected.
    if (client_ && sessionStart_ != Clock::time_point{} && client_->phaseKind() != controller::PhaseKind::connected)
        out.failure = client_->status().toStdString();
    return out;
}

// Truncated to whole milliseconds: 1.9 ms pumps for 1 ms.
void DovrelClientEnd::pass(Clock::duration d) { pump(std::chrono::duration_cast<std::chrono::milliseconds>(d)); }

} // namespace dovrel::bench
