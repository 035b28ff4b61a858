#pragma once

#include <atomic>

namespace dovrel::agent::pipewire {

// The newest picture's buffer, handed from PipeWire's real-time data thread to the capture's thread,
// which copies it out and gives it back. The data thread keeps none: in the graph's cycle that brought
// them it hands the newest over and gives every other back at once, the one handed over before and not
// yet taken included. PipeWire hands a given-back buffer to the producer only in a cycle, and GNOME's
// compositor records a picture only into a free buffer: buffers kept while the capture's thread is held
// up (a busy machine) would, once the compositor had filled every one, wait for good, and the screen
// would stand still. So the stream never holds more than two: the one handed over and the one being
// copied. `Buffer` is PipeWire's pw_buffer; tests hand over buffers of their own.
template <typename Buffer> class HandOver {
public:
    // On the data thread, in the cycle: `dequeue()` yields the producer's filled buffers, oldest first,
    // then nullptr; `giveBack(b)` returns one to the producer; `holdsPicture(b)` says whether it holds a
    // picture worth showing (and may note when it came). Returns whether any buffer came at all.
    template <typename Dequeue, typename GiveBack, typename HoldsPicture>
    bool arrive(Dequeue&& dequeue, GiveBack&& giveBack, HoldsPicture&& holdsPicture) {
        Buffer* newest = nullptr;
        while (Buffer* b = dequeue()) {
            if (newest) giveBack(newest);
            newest = b;
        }
        if (!newest) return false;
        if (holdsPicture(*newest)) newest = pending_.exchange(newest, std::memory_order_acq_rel);
        if (newest) giveBack(newest);
        return true;
    }

    // On the capture's thread: the buffer handed over, now its own to copy and give back, or nullptr.
    Buffer* take() { return pending_.exchange(nullptr, std::memory_order_acq_rel); }

    // `b` goes away (a new format, a connection ending): whether it was the one handed over, which the
    // capture's thread then takes.
    bool takeBack(Buffer* b) { return pending_.compare_exchange_strong(b, nullptr, std::memory_order_acq_rel); }

private:
    std::atomic<Buffer*> pending_{nullptr};
};

} // namespace dovrel::agent::pipewire
