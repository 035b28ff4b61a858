#include "agent/media/pipewire/PipeWireStream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <pipewire/pipewire.h>
#include <spa/utils/result.h>

#include "agent/common/AgentError.h"
#include "agent/common/AgentLog.h"
#include "agent/common/Diag.h"
#include "agent/common/ThreadName.h"
#include "agent/media/frame/ReusePool.h"
#include "agent/media/pipewire/PipeWireCopy.h"
#include "agent/media/pipewire/PipeWireFormats.h"
#include "agent/media/pipewire/PipeWireHandOver.h"
#include "agent/media/pipewire/PipeWirePacing.h"
#include "runtime/SignalStack.h"

namespace dovrel::agent {

using namespace pipewire;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int emptyJoinsAllowed = 5;    // connections in a row without their buffers' memory before giving up
constexpr auto firstRejoinWait = 100ms; // doubling with each such connection in a row
constexpr int keptRatesAllowed = 5;     // new rates' connections in a row given the last one's before taking it

std::once_flag pipewireInit;

// Runs `f` on `loop`'s thread and returns once it has run.
template <typename F> void runOn(pw_loop* loop, F f) {
    pw_loop_invoke(
        loop,
        [](spa_loop*, bool, uint32_t, const void*, size_t, void* user) {
            (*static_cast<F*>(user))();
            return 0;
        },
        0, nullptr, 0, true, &f);
}

} // namespace

// The stream's lifetime: its connection to the producer's node, joined again for a new rate or when its
// buffers came without memory, and taken down; the format agreed; the events of both threads.
struct PipeWireStream::Loop {
    ScreenCapturer::FrameCallback onFrame;
    std::function<void(const std::string&)> onStopped;
    std::shared_ptr<std::atomic<int>> fps;

    pw_thread_loop* thread = nullptr;
    bool started = false;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    pw_core_events coreEvents{};
    pw_stream_events streamEvents{};
    spa_source* pacerTimer = nullptr;   // the waiting picture's slot
    spa_source* beat = nullptr;         // once a second
    spa_source* request = nullptr;      // requestFrame()
    spa_source* rate = nullptr;         // retime()
    spa_source* reoffer = nullptr;      // shared memory asked for after an unreadable DMA-BUF
    spa_source* rejoin = nullptr;       // a connection whose buffers came without their memory made again
    spa_source* relink = nullptr;       // a new rate's connection given the last one's: left, then made again
    spa_source* relinkFailed = nullptr; // a connection that failed before it was linked: made again
    spa_source* arrival = nullptr;      // a picture handed over by the data thread
    pw_loop* dataLoop = nullptr;        // PipeWire's data thread's, where process() runs and buffers go back

    // Written on the loop thread, read by waitForFormat() under `lock`.
    std::mutex lock;
    std::condition_variable formatSeen;
    std::optional<Size> size;
    std::string failure;
    std::atomic<bool> dmabuf{false};
    std::atomic<bool> retimed{false};
    std::atomic<int> asked{0}; // pictures requestFrames() wants, taken by the loop thread
    std::atomic<bool> dmabufRefused{false};

    // From the data thread to the loop thread: the newest picture's buffer, and when the data thread last
    // took one in.
    HandOver<pw_buffer> handOver;
    std::atomic<Clock::rep> arrivedAt{0};

    // Loop thread only.
    spa_video_info_raw format{};
    ReusePool<FrameBuffer> pool{3};
    std::unordered_map<const pw_buffer*, std::unique_ptr<BufferMemory>> memory; // each buffer's, while it is ours
    PicturePacer pacer{{[] { return Clock::now(); }, [this] { return captureInterval(fps->load()); },
                        [this](Clock::time_point at) { armTimer(pacerTimer, at - Clock::now()); },
                        [this](const CapturedFrame& f) {
                            if (onFrame) onFrame(f);
                        }}};
    bool leaving = false; // the stream is being taken down: its own disconnect is no stop
    bool stopped = false;
    bool connected = false;
    bool reconnecting = false; // the node being left to be joined again
    bool emptyJoin = false;    // this connection's buffers came without their memory
    bool linked = false;       // this connection has agreed a format with the producer
    int failedJoins = 0;       // connections in a row that failed before they were linked
    int emptyJoins = 0;        // such connections in a row
    uint32_t node = 0;
    bool streaming = false;
    bool offeredDmabuf = false;    // the formats last offered to the producer hold DMA-BUFs
    int offeredFps = 0;            // the highest rate asked of the producer
    spa_fraction agreedMost{};     // the most pictures a second the producer agreed to on the last connection
    bool agreedAsked = false;      // and it was what that connection asked
    bool joinedForRate = false;    // this connection was made for a new rate
    bool leaveOnStreaming = false; // this connection was given the last one's rate: left once it streams
    bool away = false;             // the node left, to be joined again once the producer has let its format go
    int keptRates = 0;             // new rates' connections in a row that were given the last one's

    ~Loop() {
        if (!thread) return;
        if (started) pw_thread_loop_stop(thread);
        pw_loop* loop = pw_thread_loop_get_loop(thread);
        if (stream) {
            leaving = true;
            // The data thread calls process() through the listener until the stream has left the graph
            // and a call under way has returned: only then may the listener go.
            pw_stream_disconnect(stream);
            if (dataLoop) runOn(dataLoop, [] {});
            spa_hook_remove(&streamListener);
            pw_stream_destroy(stream);
        }
        for (spa_source* s : {pacerTimer, beat, request, rate, reoffer, rejoin, relink, relinkFailed, arrival})
            if (s) pw_loop_destroy_source(loop, s);
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
        }
        if (context) pw_context_destroy(context);
        pw_thread_loop_destroy(thread);
    }

    void stop(const std::string& why) { end("• screen capture STOPPED by the system: " + why, why); }

    // The stream ends, and says so once: `line` for the log, `why` to its owner.
    void end(const std::string& line, const std::string& why) {
        {
            const std::lock_guard guard(lock);
            if (!size && failure.empty()) failure = why;
        }
        formatSeen.notify_all();
        if (stopped) return;
        stopped = true;
        print(line);
        if (onStopped) onStopped(why);
    }

    void formatChanged(const spa_pod* param) {
        const std::optional<spa_video_info_raw> info = rawVideoFormat(param);
        if (!info) return;
        // The same size and pixels (a new rate, on a new connection) keep the last picture and the one
        // waiting for its slot: a still screen sends no other.
        if (info->size.width != format.size.width || info->size.height != format.size.height ||
            info->format != format.format) {
            pacer.forget();
            pool.clear();
        }
        format = *info;
        linked = true;
        weighAgreedRate(info->max_framerate);
        const bool viaDmabuf = (info->flags & SPA_VIDEO_FLAG_MODIFIER) != 0;
        dmabuf = viaDmabuf;
        uint8_t buffer[1024];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, buffer, sizeof buffer);
        const spa_pod* params[] = {buffersParam(b, viaDmabuf), headerParam(b)};
        pw_stream_update_params(stream, params, 2);
        {
            const std::lock_guard guard(lock);
            size = Size{static_cast<int>(info->size.width), static_cast<int>(info->size.height)};
        }
        formatSeen.notify_all();
    }

    // The formats this stream takes at the capture rate now, built in `b`: linear DMA-BUFs first unless
    // they proved unreadable, then shared memory.
    std::vector<const spa_pod*> formats(spa_pod_builder& b) {
        offeredFps = std::clamp(fps->load(), 1, maxCaptureFPS);
        offeredDmabuf = !dmabufRefused.load();
        std::vector<const spa_pod*> params;
        if (offeredDmabuf) params.push_back(enumFormat(b, true, offeredFps));
        params.push_back(enumFormat(b, false, offeredFps));
        return params;
    }

    // The formats offered anew: the producer renegotiates.
    void offerFormats() {
        uint8_t buffer[2048];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, buffer, sizeof buffer);
        std::vector<const spa_pod*> params = formats(b);
        pw_stream_update_params(stream, params.data(), static_cast<uint32_t>(params.size()));
    }

    // A DMA-BUF the CPU cannot read: ask for shared memory from now on, on the loop's next turn, never from
    // inside a buffer's removal in the middle of a disconnect.
    void refuseDmabuf() {
        if (!dmabufRefused.exchange(true)) pw_loop_signal_event(pw_thread_loop_get_loop(thread), reoffer);
    }

    // A connection made since asked for shared memory only (a new rate's): nothing to renegotiate.
    void reofferFormats() {
        print("⚠︎ the screen's DMA-BUFs cannot be read here — asking GNOME for shared memory instead");
        if (!stopped && offeredDmabuf) offerFormats();
    }

    // A new rate is agreed on a new connection, not by renegotiating this one: GNOME's compositor drops
    // the picture it is recording while a running stream renegotiates and records again only when the
    // screen next changes, so the last change before it (a window's fade-in ending as the agent starts, a
    // click just before a session) would never come. A stream that starts gets the screen as it is.
    //
    // A rate that is asked with no most at all, or one that was, is no new connection's to agree: the
    // producer keeps the format it has while the one offered admits it, and a most of 0/0 admits, and is
    // admitted by, every other. Such a change ends the stream, for its owner to make a new one of a new
    // screen cast, which starts with the screen as it is.
    void rateChanged() {
        if (retimed.exchange(false)) pacer.retime();
        if (stopped) return; // ended: nothing to join again
        const int now = std::clamp(fps->load(), 1, maxCaptureFPS);
        if (now == offeredFps) return pacer.wake();
        if (unlimited(now) != unlimited(offeredFps))
            return end("• screen capture: a new screen cast for " + std::to_string(now) + " pictures a second",
                       "a capture rate of " + std::to_string(now) + " needs a new screen cast");
        keptRates = 0;
        joinAgain();
        joinedForRate = true;
    }

    static bool unlimited(int rate) { return mostPicturesAsked(rate).denom == 0; }

    // PipeWire links a new connection to a producer that is not idle (it has not yet answered being told
    // that its last link went, which a busy machine delays, or it has not yet run at all) with the format
    // the producer has, whatever the connection asked: the new rate would never be agreed, and the
    // compositor would go on recording at the old one. A producer lets its format go only once it has run
    // and then been left idle: such a connection is left once it streams (or after a while, should it
    // never), and made again after a wait; a producer that keeps its format all the same is taken at its
    // word after a few tries.
    void weighAgreedRate(spa_fraction most) {
        const bool ours = asksFor(most, offeredFps);
        const bool kept =
            joinedForRate && agreedAsked && !ours && most.num == agreedMost.num && most.denom == agreedMost.denom;
        joinedForRate = false;
        if (kept && keptRates < keptRatesAllowed) {
            print("⚠︎ the screen's stream was given its last rate on a new connection — joining it again");
            away = false;
            leaveOnStreaming = true;
            return armTimer(relink, firstRejoinWait * (1 << keptRates));
        }
        keptRates = 0;
        agreedMost = most;
        agreedAsked = ours;
    }

    // The relink timer: first the node is left, then, after a wait that doubles with each try, joined
    // again at the rate asked now.
    void relinkTurn() {
        if (stopped) return;
        if (!away) {
            away = true;
            leaveOnStreaming = false;
            leave();
            return armTimer(relink, firstRejoinWait * (1 << keptRates++));
        }
        away = false;
        joinedForRate = true;
        join();
    }

    // PipeWire at times hands a new connection the producer's buffers before the producer has given them
    // their memory (GNOME's compositor makes it anew for each connection; more often when the machine is
    // busy): not one picture of such a connection could be read, and a screen that then stands still
    // would stay stale. Such a connection is made again, a while later each time: made again at once,
    // it came the same way about a third of the time.
    void bufferAdded(pw_buffer& b) {
        const spa_buffer& buf = *b.buffer;
        const bool hasMemory =
            buf.n_datas > 0 && (buf.datas[0].data || (buf.datas[0].fd >= 0 && (buf.datas[0].type == SPA_DATA_MemFd ||
                                                                               buf.datas[0].type == SPA_DATA_DmaBuf)));
        if (buf.n_datas > 0) {
            auto mem = std::make_unique<BufferMemory>(buf.datas[0]);
            b.user_data = mem.get();
            memory[&b] = std::move(mem);
        }
        if (hasMemory || emptyJoin) return;
        emptyJoin = true;
        armTimer(rejoin, firstRejoinWait * (1 << std::min(emptyJoins, emptyJoinsAllowed)));
    }

    // The buffers go before a new format is agreed and as a connection ends (a new rate's). One still
    // waiting to be copied holds the screen as it is, which a still screen sends no other time: it is
    // copied now, while its memory is there, to go out in its slot; it is not ours to give back any more.
    void bufferRemoved(pw_buffer& b) {
        if (handOver.takeBack(&b) && !leaving) {
            CapturedFrame frame;
            if (copy(b, frame)) pacer.keep(std::move(frame));
        }
        b.user_data = nullptr;
        memory.erase(&b);
    }

    void joinEmptyAgain() {
        if (stopped || !emptyJoin) return;
        if (++emptyJoins > emptyJoinsAllowed)
            return stop("PipeWire gave the screen's stream no memory for its pictures " + std::to_string(emptyJoins) +
                        " times in a row");
        print("⚠︎ the screen's stream came without memory for its pictures — joining it again");
        joinAgain();
    }

    // Leaves the producer's node and joins it again, with the formats at the capture rate now.
    void joinAgain() {
        away = false;
        leaveOnStreaming = false;
        pw_loop_update_timer(pw_thread_loop_get_loop(thread), relink, nullptr, nullptr, false);
        leave();
        join();
    }

    // Leaves the producer's node; the stream's end that follows is no end of the capture.
    void leave() {
        reconnecting = true;
        pw_stream_disconnect(stream);
        reconnecting = false;
    }

    void join() {
        if (const int res = connect(); res < 0)
            stop("the screen's stream could not be joined again (" + std::string(spa_strerror(res)) + ")");
    }

    // Joins the producer's node with the formats at the capture rate now.
    int connect() {
        uint8_t buffer[2048];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, buffer, sizeof buffer);
        std::vector<const spa_pod*> params = formats(b);
        emptyJoin = false;
        linked = false;
        // When the node goes (its session ended), the stream ends with it: the session manager would
        // otherwise link it to whichever node takes the same number next, another session's screen among
        // them.
        return pw_stream_connect(stream, PW_DIRECTION_INPUT, node,
                                 static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                              PW_STREAM_FLAG_DONT_RECONNECT |
                                                              PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                                 params.data(), static_cast<uint32_t>(params.size()));
    }

    // On PipeWire's data thread, in the graph's cycle that brought the buffers, where nothing may block:
    // the newest picture is handed over and the capture's thread woken at once to copy it. An empty or
    // damaged picture says nothing new about the screen.
    void process() {
        const Clock::time_point now = Clock::now();
        const bool came =
            handOver.arrive([this] { return pw_stream_dequeue_buffer(stream); },
                            [this](pw_buffer* b) { pw_stream_queue_buffer(stream, b); },
                            [now](pw_buffer& b) {
                                auto* mem = static_cast<BufferMemory*>(b.user_data);
                                const spa_buffer* buf = b.buffer;
                                const spa_chunk* chunk = buf->n_datas > 0 ? buf->datas[0].chunk : nullptr;
                                if (!mem || !chunk || chunk->size == 0 || (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
                                    return false;
                                mem->madeAt = madeAt(*buf, now);
                                mem->arrivedAt = now;
                                return true;
                            });
        if (!came) return;
        arrivedAt.store(now.time_since_epoch().count(), std::memory_order_relaxed);
        pw_loop_signal_event(pw_thread_loop_get_loop(thread), arrival);
    }

    // The data thread took a picture in: the newest is copied out and its buffer given back at once.
    void pictureArrived() {
        Diag::stamp(Diag::Stamp::lastStreamAt, Clock::time_point(Clock::duration(arrivedAt.load())));
        pw_buffer* b = handOver.take();
        if (!b) return;
        CapturedFrame frame;
        const bool copied = copy(*b, frame);
        giveBack(b);
        if (copied) pacer.arrived(std::move(frame));
    }

    bool copy(const pw_buffer& b, CapturedFrame& frame) {
        const CopyResult r = copyOut(b, format, pool, frame);
        if (r == CopyResult::unreadableDmabuf) refuseDmabuf();
        return r == CopyResult::copied;
    }

    // Gives `b` back to the producer on the data thread, the one thread that queues buffers (PipeWire's
    // queues take one writer); returns once it is back, so that no buffer of a connection this thread
    // ends next is given back after it ended. The data thread blocks on nothing, so the wait is short.
    void giveBack(pw_buffer* b) {
        runOn(dataLoop, [this, b] { pw_stream_queue_buffer(stream, b); });
    }

    void armTimer(spa_source* timer, Clock::duration after) {
        const auto wait = std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(after).count(), 1);
        timespec value{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
        timespec none{};
        pw_loop_update_timer(pw_thread_loop_get_loop(thread), timer, &value, &none, false);
    }

    void tick() {
        if (streaming) Diag::stamp(Diag::Stamp::lastStreamAt, Clock::now());
        pacer.tick();
    }

    void requested() { pacer.request(asked.exchange(0)); }

    void stateChanged(pw_stream_state state, const char* error) {
        if (leaving) return;
        streaming = state == PW_STREAM_STATE_STREAMING;
        if (state == PW_STREAM_STATE_PAUSED || streaming) connected = true;
        if (streaming && !emptyJoin) emptyJoins = 0;
        if (streaming && leaveOnStreaming) armTimer(relink, 0ns);
        if (streaming) failedJoins = 0;
        // The session manager may not know a node that was only just made (a busy machine delays it) and
        // fails the connection while it links it all the same: one that fails before a format was agreed
        // is made again a while later, unless it was linked meanwhile, a few times before giving up.
        if (state == PW_STREAM_STATE_ERROR && !linked && failedJoins < emptyJoinsAllowed) {
            print(std::string("⚠︎ the screen's stream could not be linked yet (") +
                  (error ? error : "no reason given") + ") — joining it again");
            return armTimer(relinkFailed, firstRejoinWait * (1 << failedJoins++));
        }
        if (state == PW_STREAM_STATE_ERROR)
            stop(std::string("the screen's stream failed: ") + (error ? error : "no reason given"));
        else if (state == PW_STREAM_STATE_UNCONNECTED && connected && !reconnecting)
            stop("the screen's stream was disconnected");
    }
};

PipeWireStream::PipeWireStream(uint32_t node, ScreenCapturer::FrameCallback onFrame,
                               std::function<void(const std::string&)> onStopped, std::shared_ptr<std::atomic<int>> fps)
    : loop_(std::make_shared<Loop>()) {
    std::call_once(pipewireInit, [] { pw_init(nullptr, nullptr); });
    Loop& l = *loop_;
    l.onFrame = std::move(onFrame);
    l.onStopped = std::move(onStopped);
    l.fps = std::move(fps);
    l.node = node;
    l.thread = pw_thread_loop_new("dovrel.capture", nullptr);
    if (!l.thread) throw AgentError(AgentError::Kind::capture, "PipeWire could not make its thread");
    pw_loop* loop = pw_thread_loop_get_loop(l.thread);
    l.context = pw_context_new(loop, nullptr, 0);
    if (!l.context) throw AgentError(AgentError::Kind::capture, "PipeWire could not start here");
    pw_data_loop* dataThread = pw_context_get_data_loop(l.context);
    l.dataLoop = pw_data_loop_get_loop(dataThread);
    // PipeWire started its data thread with the context; it is ours all the same. It gets its signal stack
    // now, before any stream runs there: once pictures flow it must not map memory.
    if (pw_data_loop_get_thread(dataThread)) runOn(l.dataLoop, [] { armSignalStack(); });
    pw_thread_loop_lock(l.thread);
    struct Unlock {
        pw_thread_loop* t;
        ~Unlock() { pw_thread_loop_unlock(t); }
    } unlock{l.thread};
    l.core = pw_context_connect(l.context, nullptr, 0);
    if (!l.core)
        throw AgentError(AgentError::Kind::capture,
                         std::string("cannot reach the PipeWire daemon (") + std::strerror(errno) + ")");
    l.coreEvents.version = PW_VERSION_CORE_EVENTS;
    l.coreEvents.error = [](void* data, uint32_t id, int, int res, const char* message) {
        if (id == PW_ID_CORE && res == -EPIPE)
            static_cast<Loop*>(data)->stop(std::string("PipeWire went away (") + (message ? message : "") + ")");
    };
    pw_core_add_listener(l.core, &l.coreListener, &l.coreEvents, &l);

    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Screen", nullptr);
    l.stream = pw_stream_new(l.core, "dovrel-screen", props);
    if (!l.stream) throw AgentError(AgentError::Kind::capture, "PipeWire would not make a stream");
    l.streamEvents.version = PW_VERSION_STREAM_EVENTS;
    l.streamEvents.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
        static_cast<Loop*>(data)->stateChanged(state, error);
    };
    l.streamEvents.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
        if (param && id == SPA_PARAM_Format) static_cast<Loop*>(data)->formatChanged(param);
    };
    l.streamEvents.process = [](void* data) { static_cast<Loop*>(data)->process(); };
    l.streamEvents.add_buffer = [](void* data, pw_buffer* b) { static_cast<Loop*>(data)->bufferAdded(*b); };
    l.streamEvents.remove_buffer = [](void* data, pw_buffer* b) { static_cast<Loop*>(data)->bufferRemoved(*b); };
    pw_stream_add_listener(l.stream, &l.streamListener, &l.streamEvents, &l);

    l.pacerTimer = pw_loop_add_timer(
        loop, [](void* data, uint64_t) { static_cast<Loop*>(data)->pacer.wake(); }, &l);
    l.beat = pw_loop_add_timer(
        loop, [](void* data, uint64_t) { static_cast<Loop*>(data)->tick(); }, &l);
    l.request = pw_loop_add_event(
        loop, [](void* data, uint64_t) { static_cast<Loop*>(data)->requested(); }, &l);
    l.rate = pw_loop_add_event(
        loop, [](void* data, uint64_t) { static_cast<Loop*>(data)->rateChanged(); }, &l);
    l.reoffer = pw_loop_add_event(
        loop, [](void* data, uint64_t) { static_cast<Loop*>(data)->reofferFormats(); }, &l);
    l.rejoin = pw_loop_add_timer(
        loop, [](void* data, uint64_t) { static_cast<Loop*>(data)->joinEmptyAgain(); }, &l);
    l.relinkFailed = pw_loop_add_timer(
        loop,
        [](void* data, uint64_t) {
            Loop& self = *static_cast<Loop*>(data);
            if (!self.stopped && !self.linked) self.joinAgain();
        },
        &l);
    l.relink = pw_loop_add_timer(
        loop, [](void* data, uint64_t) { static_cast<Loop*>(data)->relinkTurn(); }, &l);
    l.arrival = pw_loop_add_event(
        loop, [](void* data, uint64_t) { static_cast<Loop*>(data)->pictureArrived(); }, &l);
    timespec second{1, 0};
    pw_loop_update_timer(loop, l.beat, &second, &second, false);

    const int res = l.connect();
    if (res < 0)
        throw AgentError(AgentError::Kind::capture,
                         "PipeWire would not connect to the screen's stream (" + std::string(spa_strerror(res)) + ")");
    if (pw_thread_loop_start(l.thread) < 0)
        throw AgentError(AgentError::Kind::capture, "PipeWire could not start its thread");
    l.started = true;
    pw_loop_invoke(
        loop,
        [](spa_loop*, bool, uint32_t, const void*, size_t, void*) {
            // PipeWire started the thread; it is ours all the same.
            armSignalStack();
            nameCurrentThread("dovrel.capture");
            return 0;
        },
        0, nullptr, 0, false, nullptr);
}

PipeWireStream::~PipeWireStream() {
    if (loop_->thread && pw_thread_loop_in_thread(loop_->thread)) {
        // A thread cannot join itself: another takes the loop down once this callback has returned.
        std::thread([loop = std::move(loop_)]() mutable {
            armSignalStack();
            loop.reset();
        }).detach();
    }
}

PipeWireStream::Size PipeWireStream::waitForFormat(std::chrono::milliseconds timeout) {
    Loop& l = *loop_;
    std::unique_lock lk(l.lock);
    if (!l.formatSeen.wait_for(lk, timeout, [&] { return l.size || !l.failure.empty(); }))
        throw AgentError(AgentError::Kind::capture, "GNOME's screen stream agreed on no picture format within " +
                                                        std::to_string(timeout.count() / 1000) + " s");
    if (!l.size) throw AgentError(AgentError::Kind::capture, l.failure);
    return *l.size;
}

bool PipeWireStream::usesDmaBuf() const { return loop_->dmabuf.load(); }

void PipeWireStream::requestFrame() { requestFrames(1); }

void PipeWireStream::requestFrames(int count) {
    if (count <= 0) return;
    int before = loop_->asked.load();
    while (before < count && !loop_->asked.compare_exchange_weak(before, count)) {
    }
    if (loop_->thread && loop_->request) pw_loop_signal_event(pw_thread_loop_get_loop(loop_->thread), loop_->request);
}

void PipeWireStream::retime() {
    loop_->retimed = true;
    if (loop_->thread && loop_->rate) pw_loop_signal_event(pw_thread_loop_get_loop(loop_->thread), loop_->rate);
}

} // namespace dovrel::agent
