/*
 * Paces video pieces through a token bucket whose due time moves on by each piece's cost at the
 * rate. PiecePacer sends a piece on the caller's thread when nothing waits and its slot is now;
 * otherwise it queues the piece with its slot for the "dovrel.pace" thread, which sleeps on wake_
 * until the front's slot and sends in order. All state is under lock_, held too while pieces go to
 * their route. A change of session clears the queue and refills the bucket.
 */
#include "agent/link/PiecePacer.h"

#include <algorithm>
#include <cstdint>

#include "agent/common/Diag.h"
#include "agent/common/ThreadName.h"
#include "runtime/SignalStack.h"

namespace dovrel::agent {

// A negative rate becomes 0, which turns pacing off.
void PaceSchedule::setRate(int64_t bitsPerSecond) { rate_ = std::max<int64_t>(bitsPerSecond, 0); }

Instant PaceSchedule::slot(Instant now, std::size_t bytes) {
    if (rate_ <= 0) return now;
    // The bucket is full again at due_; it holds `burst` of the rate, so a piece may leave as soon as
    // the bucket is no more than that short of full.
    const Instant at = std::max(now, due_ - burst);
    // Bits over rate, in nanoseconds: 1200 bytes at 9.6 Mbit/s cost 9600 / 9.6e6 s, one
    // millisecond.
    const auto cost =
        std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(bytes) * 8e9 / static_cast<double>(rate_)));
    // An idle bucket (due_ past) counts from now, so idle time never saves up more than `burst`.
    due_ = std::max(due_, now) + std::chrono::duration_cast<Duration>(cost);
    return at;
}

Instant PaceSchedule::lastSlot(Instant now, std::size_t bytes) const {
    if (rate_ <= 0) return now;
    const auto cost =
        std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(bytes) * 8e9 / static_cast<double>(rate_)));
    // As slot, without moving due_: full bucket, 8 Mbit/s, 60000 bytes cost 60 ms, so the last
    // leaves at now + 60 - 30 = now + 30 ms.
    return std::max(now, std::max(due_, now) + std::chrono::duration_cast<Duration>(cost) - burst);
}

std::size_t PaceSchedule::bytesBy(Instant now, Instant by) const {
    if (rate_ <= 0) return SIZE_MAX;
    // The inverse of lastSlot: the time until `by`, plus the burst, beyond when the bucket is full
    // again, in bytes at the rate.
    const Duration left = by + burst - std::max(due_, now);
    if (left <= Duration{}) return 0;
    return static_cast<std::size_t>(std::chrono::duration<double>(left).count() * static_cast<double>(rate_) / 8);
}

PiecePacer::PiecePacer(Route route, Current current) : route_(std::move(route)), current_(std::move(current)) {}

PiecePacer::~PiecePacer() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined after the wake, so run sees stopping_ and returns without sending what waits.
    if (thread_.joinable()) thread_.join();
}

void PiecePacer::setBudget(int64_t bitsPerSecond) {
    const std::lock_guard guard(lock_);
    // A budget of 10 Mbit/s paces at 12 Mbit/s.
    schedule_.setRate(static_cast<int64_t>(static_cast<double>(bitsPerSecond) * aboveBudget));
}

std::size_t PiecePacer::backlog() const {
    const std::lock_guard guard(lock_);
    return waitingBytes_;
}

void PiecePacer::dropOtherSessionsUnderLock(const SendTarget& target) {
    // Checking the front is enough: every admits and send clears the queue on a change of session,
    // so all that waits shares one session.
    if (waiting_.empty() || waiting_.front().target->session == target.session) return;
    Diag::add(Diag::Counter::videoDropped, static_cast<int64_t>(waiting_.size()));
    waiting_.clear();
    waitingBytes_ = 0;
    // The bucket counted bytes that never left.
    schedule_.refill();
}

bool PiecePacer::admits(const std::shared_ptr<const SendTarget>& target, std::size_t bytes, bool keyframe) {
    if (!target) return false;
    const Instant now = std::chrono::steady_clock::now();
    const std::lock_guard guard(lock_);
    dropOtherSessionsUnderLock(*target);
    return (keyframe && waiting_.empty()) || schedule_.lastSlot(now, bytes) - now <= longestWait;
}

std::size_t PiecePacer::room() const {
    const Instant now = std::chrono::steady_clock::now();
    const std::lock_guard guard(lock_);
    return schedule_.bytesBy(now, now + longestWait);
}

PiecePacer::Handed PiecePacer::send(const std::shared_ptr<const SendTarget>& target, std::vector<wex::Bytes> pieces) {
    Handed out;
    if (!target || pieces.empty()) return out;
    const Instant now = std::chrono::steady_clock::now();
    const std::lock_guard guard(lock_);
    if (stopping_) {
        out.dropped = pieces.size();
        return out;
    }
    dropOtherSessionsUnderLock(*target);
    bool queued = false;
    for (auto& piece : pieces) {
        // Every piece takes a slot, also one sent at once, so the bucket counts it.
        const Instant due = schedule_.slot(now, piece.size());
        const std::size_t size = piece.size();
        // Only while nothing waits, so a due piece never overtakes one queued before it.
        if (waiting_.empty() && due <= now) {
            if (route_(*target, std::move(piece))) {
                ++out.pieces;
                out.bytes += size;
            } else {
                ++out.dropped;
            }
            continue;
        }
        waiting_.push_back({target, std::move(piece), due});
        waitingBytes_ += size;
        // Counted as handed although it may still be dropped when its time comes.
        ++out.pieces;
        out.bytes += size;
        queued = true;
    }
    if (queued) {
        // The thread starts with the first piece that has to wait.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_one();
    }
    return out;
}

void PiecePacer::sendDueUnderLock(Instant now) {
    int64_t dropped = 0;
    while (!waiting_.empty() && waiting_.front().due <= now) {
        Waiting w = std::move(waiting_.front());
        waiting_.pop_front();
        waitingBytes_ -= w.piece.size();
        // The session is checked when the piece leaves, so pieces of one that ended meanwhile are
        // dropped.
        if (!current_(*w.target) || !route_(*w.target, std::move(w.piece))) ++dropped;
    }
    if (dropped) Diag::add(Diag::Counter::videoDropped, dropped);
}

void PiecePacer::run() {
    armSignalStack();
    nameCurrentThread("dovrel.pace");
    std::unique_lock lk(lock_);
    while (!stopping_) {
        if (waiting_.empty()) {
            wake_.wait(lk);
            continue;
        }
        const Instant due = waiting_.front().due;
        if (due > std::chrono::steady_clock::now()) {
            // A wake by send or a spurious one loops back and checks the front again.
            wake_.wait_until(lk, due);
            continue;
        }
        sendDueUnderLock(std::chrono::steady_clock::now());
    }
}

} // namespace dovrel::agent
