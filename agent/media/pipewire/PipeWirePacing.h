#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "agent/media/frame/CapturedFrame.h"

namespace dovrel::agent::pipewire {

// When the capture's thread hands a copied picture on, at most once a frame interval on a grid: a picture
// that comes well before its slot waits for it, replaced by any newer one; one that comes a little early
// (a quarter of an interval: the compositor's pictures jitter around its frame clock's) goes at once, the
// grid kept, so that every picture of a screen that changes at the capture rate goes on, none a frame
// late. A still screen gets its last picture again every second, so the capture's watchdog sees it
// alive; a request for pictures repeats the last one at the rate while the screen sends none.
// One thread calls all of it (the capture's).
class PicturePacer {
public:
    using Clock = std::chrono::steady_clock;
    struct Hooks {
        std::function<Clock::time_point()> now;
        std::function<Clock::duration()> interval;         // the capture rate's, read at every picture
        std::function<void(Clock::time_point at)> wakeAt;  // `wake()` is to run then
        std::function<void(const CapturedFrame&)> deliver; // to the consumer
    };
    static constexpr std::chrono::seconds heartbeat{1};

    explicit PicturePacer(Hooks hooks) : hooks_(std::move(hooks)) {}

    // A new picture: it goes now or in its slot, replacing one still waiting.
    void arrived(CapturedFrame frame);
    // A picture kept across a change of buffers: it goes in its slot.
    void keep(CapturedFrame frame);
    // The timer armed through `wakeAt` ran.
    void wake() { pump(false); }
    // The capture rate changed: a new grid from the next picture.
    void retime();
    // `count` pictures wanted at the rate, the first now, newer ones counting.
    void request(int count);
    // Once a second: a still screen's last picture again.
    void tick();
    // A new picture size: nothing kept is of it.
    void forget();

private:
    void pump(bool force);
    void repeatOwed();
    void deliver(const CapturedFrame& frame, Clock::time_point t);

    Hooks hooks_;
    std::optional<CapturedFrame> held_; // the newest picture, waiting for its slot
    std::optional<CapturedFrame> last_;
    Clock::time_point slot_{};
    Clock::time_point lastDelivered_{};
    bool retimed_ = false;
    int owed_ = 0; // pictures still to deliver at the rate for a request, the next one counting
};

} // namespace dovrel::agent::pipewire
