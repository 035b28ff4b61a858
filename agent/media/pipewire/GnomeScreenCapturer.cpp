/*
 * Drives GNOME screen capture: each start opens a fresh compositor session through MutterSession,
 * picks one of its streams, connects a PipeWireStream to that stream's node and, once the format
 * is agreed, publishes the stream and its picture size. lifecycle_ lets only one start, restart,
 * refresh or destruction run at a time, while stateLock_ guards the fields that the getters and
 * callbacks read. Slow work, such as opening sessions, waiting for the format and tearing streams
 * down, runs with stateLock_ released. A generation counter, bumped at every stop and start, lets
 * stopped() drop reports from streams and sessions that have been replaced.
 */
#include "agent/media/pipewire/GnomeScreenCapturer.h"

#include <algorithm>

#include "agent/common/AgentError.h"
#include "agent/common/AgentLog.h"

namespace dovrel::agent {

namespace {

// The longest start waits in waitForFormat for the stream's agreed picture size.
constexpr auto formatWait = std::chrono::seconds(10);

MonitorInfo infoOf(const MutterMonitor& m) { return {m.connector, m.x, m.y, m.width, m.height, m.primary}; }

} // namespace

GnomeScreenCapturer::GnomeScreenCapturer(FrameCallback onFrame, std::shared_ptr<MutterSession> session)
    : GnomeScreenCapturer(std::move(onFrame), std::move(session), Options{}) {}

// fps_ is shared with every PipeWireStream made here, so a rate stored by setCaptureFPS reaches
// the running stream; it starts at 60.
GnomeScreenCapturer::GnomeScreenCapturer(FrameCallback onFrame, std::shared_ptr<MutterSession> session, Options options)
    : onFrame_(std::move(onFrame)), session_(std::move(session)), audio_(std::move(options.audio), options.clock),
      fps_(std::make_shared<std::atomic<int>>(60)) {}

// Runs under lifecycle_ so no start overlaps it, and the session is closed only after the stream
// and audio are gone.
GnomeScreenCapturer::~GnomeScreenCapturer() {
    const std::lock_guard guard(lifecycle_);
    stopUnderLock();
    // Stays 0 when this capturer never opened a session, and then nothing is closed.
    uint64_t token = 0;
    {
        const std::lock_guard state(stateLock_);
        token = sessionToken_;
    }
    // A capturer left behind by a restart that was given up on must not end its successor's session.
    if (token != 0) session_->close(token);
}

void GnomeScreenCapturer::setOnAudio(AudioCallback cb) {
    const std::lock_guard guard(stateLock_);
    onAudio_ = std::move(cb);
}

void GnomeScreenCapturer::setOnStreamStopped(StoppedCallback cb) {
    const std::lock_guard guard(stateLock_);
    onStopped_ = std::move(cb);
}

// Asks the session for monitors without stateLock_ held, then replaces the list in one step, so
// name() and displays() see either the old list or the new one.
void GnomeScreenCapturer::refreshDisplays() {
    const std::lock_guard guard(lifecycle_);
    std::vector<MonitorInfo> found;
    for (const MutterMonitor& m : session_->monitors())
        found.push_back(infoOf(m));
    const std::lock_guard state(stateLock_);
    displays_ = std::move(found);
}

void GnomeScreenCapturer::start(int index) {
    const std::lock_guard guard(lifecycle_);
    startUnderLock(index);
}

// Reopens the session on the monitor last chosen; before any start currentIndex_ is 0.
void GnomeScreenCapturer::restart() {
    const std::lock_guard guard(lifecycle_);
    int index = 0;
    {
        const std::lock_guard state(stateLock_);
        index = currentIndex_;
    }
    startUnderLock(index);
}

void GnomeScreenCapturer::startUnderLock(int index) {
    // Checked before stopping, so a bus without the screen cast leaves a running capture
    // untouched.
    if (!session_->offered())
        throw AgentError(AgentError::Kind::capture, "GNOME's screen cast is not on the session bus");
    // Stopping bumps generation_, and the increment below gives the new stream and session a
    // number that no earlier callback holds; clearing stopReported_ lets the new one report its
    // own end once.
    stopUnderLock();
    // A fresh session records every monitor; the one asked for is watched.
    uint64_t mine = 0;
    {
        const std::lock_guard state(stateLock_);
        mine = ++generation_;
        stopReported_ = false;
    }
    MutterSession::Opened opened = session_->open([this, mine](const std::string& why) { stopped(mine, why); });
    {
        // Stored before any check that can throw, so the destructor still closes a session whose
        // start failed afterwards.
        const std::lock_guard state(stateLock_);
        sessionToken_ = opened.token;
    }
    const std::vector<MutterStream>& streams = opened.streams;
    if (streams.empty()) throw AgentError(AgentError::Kind::capture, "no display found");
    // An index out of range falls to the nearest stream: with two streams, 5 picks 1 and -1 picks
    // 0.
    const int i = std::clamp(index, 0, static_cast<int>(streams.size()) - 1);
    const MutterStream& chosen = streams[static_cast<std::size_t>(i)];
    AudioCallback onAudio;
    {
        const std::lock_guard state(stateLock_);
        displays_.clear();
        for (const MutterStream& s : streams)
            displays_.push_back(infoOf(s.monitor));
        currentIndex_ = i;
        width_ = chosen.monitor.width;
        height_ = chosen.monitor.height;
        // Copied under the lock, so a concurrent setOnAudio cannot change it while it is read.
        onAudio = onAudio_;
    }
    session_->setPointerStream(chosen.path);
    // The stream's end callback carries the same generation as the session's, so either end
    // reports the stop.
    auto stream = std::make_shared<PipeWireStream>(
        chosen.node, onFrame_, [this, mine](const std::string& why) { stopped(mine, why); }, fps_);
    // stream_ is set only after this, so until the format is agreed requestFrames and
    // setCaptureFPS find no stream; that is why retime follows.
    const PipeWireStream::Size size = stream->waitForFormat(formatWait);
    const bool dmabuf = stream->usesDmaBuf();
    {
        const std::lock_guard state(stateLock_);
        stream_ = stream;
        // The pictures' own size, which the compositor may scale from the monitor's.
        width_ = size.width;
        height_ = size.height;
    }
    // The stream read the rate as it connected; one asked since reached no stream. It weighs the rate
    // now: nothing when it is the same, else a new connection, or its end for a new screen cast.
    stream->retime();
    print(std::string("• GNOME screen cast of ") +
          (chosen.monitor.connector.empty() ? "the primary monitor" : chosen.monitor.connector) + " — " +
          std::to_string(size.width) + "×" + std::to_string(size.height) + " through PipeWire (" +
          (dmabuf ? "DMA-BUF" : "shared memory") + ")");
    // Audio starts last, and only when a callback was set before this start.
    if (onAudio) audio_.start(std::move(onAudio));
}

// The stream is taken out under stateLock_ and released after it, so its teardown runs without the
// lock that stopped() and the getters take; the bump makes any stop it reports stale.
void GnomeScreenCapturer::stopUnderLock() {
    std::shared_ptr<PipeWireStream> stream;
    {
        const std::lock_guard state(stateLock_);
        stream = std::move(stream_);
        ++generation_;
    }
    stream.reset();
    audio_.stop();
}

// Reports a stop once per generation: a stale generation, or a second report for the same one, is
// dropped, and the callback runs outside the lock.
void GnomeScreenCapturer::stopped(uint64_t generation, const std::string& why) {
    StoppedCallback cb;
    {
        const std::lock_guard state(stateLock_);
        if (generation != generation_ || stopReported_) return;
        stopReported_ = true;
        cb = onStopped_;
    }
    if (cb) cb(why);
}

std::string GnomeScreenCapturer::name(int index) const {
    const std::lock_guard state(stateLock_);
    return displayName(displays_, index);
}

std::vector<MonitorInfo> GnomeScreenCapturer::displays() const {
    const std::lock_guard state(stateLock_);
    return displays_;
}

int GnomeScreenCapturer::currentIndex() const {
    const std::lock_guard state(stateLock_);
    return currentIndex_;
}

int GnomeScreenCapturer::width() const {
    const std::lock_guard state(stateLock_);
    return width_;
}

int GnomeScreenCapturer::height() const {
    const std::lock_guard state(stateLock_);
    return height_;
}

int GnomeScreenCapturer::captureFPS() const { return fps_->load(std::memory_order_relaxed); }

// The rate is clamped to 1 through maxCaptureFPS, so 0 becomes 1, and a running stream is told to
// weigh it.
void GnomeScreenCapturer::setCaptureFPS(int fps) {
    fps_->store(std::clamp(fps, 1, maxCaptureFPS), std::memory_order_relaxed);
    std::shared_ptr<PipeWireStream> stream;
    {
        const std::lock_guard state(stateLock_);
        stream = stream_;
    }
    if (stream) stream->retime();
}

void GnomeScreenCapturer::requestFrame() { requestFrames(1); }

// The pointer is copied under the lock and used outside it; the copy keeps the stream alive while
// a stop runs.
void GnomeScreenCapturer::requestFrames(int count) {
    std::shared_ptr<PipeWireStream> stream;
    {
        const std::lock_guard state(stateLock_);
        stream = stream_;
    }
    if (stream) stream->requestFrames(count);
}

// False before the format is agreed or after a stop, while stream_ is null.
bool GnomeScreenCapturer::usesDmaBuf() const {
    const std::lock_guard state(stateLock_);
    return stream_ && stream_->usesDmaBuf();
}

} // namespace dovrel::agent
