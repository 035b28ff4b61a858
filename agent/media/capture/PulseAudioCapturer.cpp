#include "agent/media/capture/PulseAudioCapturer.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include "agent/common/AgentError.h"
#include "agent/common/AgentLog.h"
#include "agent/common/ThreadName.h"
#include "runtime/SignalStack.h"

namespace dovrel::agent {

namespace {

// A sound server that takes longer than this to open a stream is treated as absent.
constexpr std::chrono::seconds startTimeout{5};

struct MainloopFree {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextFree {
    void operator()(pa_context* c) const {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct StreamFree {
    void operator()(pa_stream* s) const {
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};

// What the server said of the last call that failed on `c`.
std::string serverError(pa_context* c) { return std::string("PulseAudio: ") + pa_strerror(pa_context_errno(c)); }

} // namespace

// Everything the audio thread uses lives here, shared with the capturer, so the thread can finish
// safely whatever happens to the capturer object.
struct PulseAudioCapturer::Loop {
    using Clock = std::chrono::steady_clock;
    std::string source;
    Callback cb;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
    std::mutex lock; // guards `mainloop`, which stop() wakes
    pa_mainloop* mainloop = nullptr;
    std::promise<std::string> started; // empty text: the stream runs; else why it could not start
    bool startReported = false;
    std::vector<int16_t> pending; // samples not yet making up a whole buffer
    Clock::time_point lastData;   // when the stream last brought anything, a hole included
    bool lost = false;            // the recording stopped after it had run, and is not back

    void run();
    // One connection to the server, until it fails, its stream stops delivering, or stop(): why it ended.
    std::string record(pa_mainloop* ml);
    // One pass of the main loop, waiting `most` at the longest; false when the loop failed.
    bool iterate(pa_mainloop* ml, Clock::duration most);
    void report(const std::string& error) {
        if (startReported) return;
        startReported = true;
        started.set_value(error);
    }
    void onReadable(pa_stream* s);
};

PulseAudioCapturer::PulseAudioCapturer(std::string source) : source_(std::move(source)) {}

PulseAudioCapturer::~PulseAudioCapturer() { stop(); }

bool PulseAudioCapturer::running() const { return loop_ && loop_->running.load(); }

void PulseAudioCapturer::start(Callback cb) {
    stop();
    auto loop = std::make_shared<Loop>();
    loop->source = source_;
    loop->cb = std::move(cb);
    std::future<std::string> started = loop->started.get_future();
    loop_ = loop;
    thread_ = std::thread([loop] { loop->run(); });
    if (started.wait_for(startTimeout) != std::future_status::ready) {
        stop();
        throw AgentError(AgentError::Kind::capture,
                         "PulseAudio did not answer within " + std::to_string(startTimeout.count()) + " s");
    }
    if (const std::string error = started.get(); !error.empty()) {
        stop();
        throw AgentError(AgentError::Kind::capture, error);
    }
}

void PulseAudioCapturer::stop() {
    if (!loop_) return;
    loop_->stopRequested = true;
    {
        const std::lock_guard guard(loop_->lock);
        if (loop_->mainloop) pa_mainloop_wakeup(loop_->mainloop);
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    loop_.reset();
}

void PulseAudioCapturer::Loop::onReadable(pa_stream* s) {
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
        lastData = Clock::now();
        // A hole (data == nullptr) is audio the server lost; nothing to send for it.
        if (data) {
            const auto* samples = static_cast<const int16_t*>(data);
            pending.insert(pending.end(), samples, samples + bytes / sizeof(int16_t));
        }
        pa_stream_drop(s);
    }
    const std::size_t whole = framesPerBuffer * channels;
    std::size_t at = 0;
    for (; pending.size() - at >= whole && !stopRequested; at += whole)
        if (cb) cb(std::span<const int16_t>(pending.data() + at, whole), sampleRate, channels);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
}

bool PulseAudioCapturer::Loop::iterate(pa_mainloop* ml, Clock::duration most) {
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(most).count();
    return pa_mainloop_prepare(ml, static_cast<int>(std::max<int64_t>(usec, 0))) >= 0 && pa_mainloop_poll(ml) >= 0 &&
           pa_mainloop_dispatch(ml) >= 0;
}

std::string PulseAudioCapturer::Loop::record(pa_mainloop* ml) {
    std::unique_ptr<pa_context, ContextFree> ctx;
    if (pa_context* c = pa_context_new(pa_mainloop_get_api(ml), "Dovrel")) {
        if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const std::string why = serverError(c);
            pa_context_unref(c);
            return why;
        }
        ctx.reset(c);
    } else {
        return "PulseAudio: out of memory";
    }
    std::unique_ptr<pa_stream, StreamFree> stream; // goes before the context it belongs to
    pending.clear();
    while (!stopRequested) {
        if (!iterate(ml, stalledAfter / 4)) return "PulseAudio main loop failed";
        const pa_context_state_t cs = pa_context_get_state(ctx.get());
        if (cs == PA_CONTEXT_FAILED || cs == PA_CONTEXT_TERMINATED) return serverError(ctx.get());
        if (cs == PA_CONTEXT_READY && !stream) {
            const pa_sample_spec format{PA_SAMPLE_S16LE, sampleRate, channels};
            pa_stream* s = pa_stream_new(ctx.get(), "system audio", &format, nullptr);
            if (!s) return serverError(ctx.get());
            stream.reset(s);
            pa_stream_set_read_callback(
                s, [](pa_stream* st, std::size_t, void* self) { static_cast<Loop*>(self)->onReadable(st); }, this);
            // Small fragments: audio should not lag the picture by more than a few milliseconds.
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = static_cast<uint32_t>(-1);
            attr.prebuf = static_cast<uint32_t>(-1);
            attr.minreq = static_cast<uint32_t>(-1);
            attr.fragsize = static_cast<uint32_t>(framesPerBuffer * channels * sizeof(int16_t));
            if (pa_stream_connect_record(s, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
                return serverError(ctx.get());
        }
        if (!stream) continue;
        const pa_stream_state_t ss = pa_stream_get_state(stream.get());
        if (ss == PA_STREAM_FAILED || ss == PA_STREAM_TERMINATED)
            return "PulseAudio cannot record " + source + ": " + pa_strerror(pa_context_errno(ctx.get()));
        if (ss != PA_STREAM_READY) continue;
        const auto now = Clock::now();
        if (!running) {
            running = true;
            lastData = now;
            report({});
            if (std::exchange(lost, false)) print("[audio] recording system audio again");
        }
        // A suspended source delivers nothing by right; one that runs delivers every few milliseconds.
        if (pa_stream_is_suspended(stream.get()) > 0)
            lastData = now;
        else if (now - lastData > stalledAfter)
            return "PulseAudio stopped delivering " + source;
    }
    return {};
}

void PulseAudioCapturer::Loop::run() {
    armSignalStack();
    nameCurrentThread("dovrel.capture.audio");
    std::unique_ptr<pa_mainloop, MainloopFree> ml(pa_mainloop_new());
    if (!ml) {
        report("PulseAudio: out of memory");
        return;
    }
    {
        const std::lock_guard guard(lock);
        mainloop = ml.get();
    }
    // A server that went away (restarted, say) is asked again, less often while it stays away. The loss
    // is said once, and so is the recording's return.
    Clock::duration pause = retryFirst;
    while (!stopRequested) {
        const std::string ended = record(ml.get());
        const bool ran = running.exchange(false);
        if (stopRequested) break;
        if (!startReported) {
            report(ended);
            break;
        }
        if (ran) pause = retryFirst;
        if (!lost) print("[audio] " + ended + " — asking again until it records");
        lost = true;
        for (const auto until = Clock::now() + pause; !stopRequested && Clock::now() < until;)
            if (!iterate(ml.get(), until - Clock::now())) break;
        pause = std::min<Clock::duration>(2 * pause, retryLast);
    }
    running = false;
    if (!startReported) report("stopped while starting");
    const std::lock_guard guard(lock);
    mainloop = nullptr;
}

} // namespace dovrel::agent
