/*
 * Paces pictures on a grid of capture intervals: arrived and wake feed pump, which sends the held
 * picture when its slot is near and otherwise arms a wake for it. request and tick resend the last
 * picture, at the rate for owed pictures and once a second for a still screen.
 */
#include "agent/media/pipewire/PipeWirePacing.h"

#include <algorithm>

namespace dovrel::agent::pipewire {

void PicturePacer::arrived(CapturedFrame frame) {
    held_ = std::move(frame);
    pump(false);
}

void PicturePacer::keep(CapturedFrame frame) {
    held_ = std::move(frame);
    hooks_.wakeAt(slot_);
}

void PicturePacer::retime() { retimed_ = true; }

void PicturePacer::request(int count) {
    // A smaller request leaves a larger count alone, so overlapping requests do not add up.
    owed_ = std::max(owed_, count);
    if (held_) return pump(true);
    repeatOwed();
}

void PicturePacer::forget() {
    held_.reset();
    last_.reset();
}

void PicturePacer::pump(bool force) {
    if (!held_) return repeatOwed();
    const Clock::time_point t = hooks_.now();
    const Clock::duration step = hooks_.interval();
    // A default slot lies far in the past, so the check further down starts the grid at this
    // picture.
    if (retimed_) slot_ = {}; // a new rate: a new grid from this picture
    retimed_ = false;
    // At 60 a second the interval is about 16.7 ms, so a picture up to about 4.2 ms before its
    // slot goes at once.
    if (!force && t < slot_ - step / 4) return hooks_.wakeAt(slot_);
    CapturedFrame frame = std::move(*held_);
    held_.reset();
    // More than half an interval past the slot starts a fresh grid at now.
    if (t - slot_ > step / 2) slot_ = t; // off the grid (a still screen, a late wake): a new one
    slot_ += step;
    deliver(frame, t);
    // Each delivered picture pays one owed; while more remain, a wake is armed for the next slot.
    if (owed_ > 0 && --owed_ > 0) hooks_.wakeAt(slot_);
}

void PicturePacer::repeatOwed() {
    if (owed_ <= 0 || !last_) return;
    const Clock::time_point t = hooks_.now();
    CapturedFrame again = *last_;
    // A repeat carries the current time and none of the copied picture's stamps.
    again.capturedAt = t;
    again.stamps = {};
    slot_ = t + hooks_.interval();
    deliver(again, t);
    if (--owed_ > 0) hooks_.wakeAt(slot_);
}

void PicturePacer::tick() {
    const Clock::time_point t = hooks_.now();
    // Nothing is repeated while a picture waits for its slot, or before anything was delivered.
    if (held_ || !last_ || t - lastDelivered_ < heartbeat) return;
    CapturedFrame again = *last_;
    again.capturedAt = t;
    again.stamps = {};
    deliver(again, t);
}

void PicturePacer::deliver(const CapturedFrame& frame, Clock::time_point t) {
    lastDelivered_ = t;
    last_ = frame;
    hooks_.deliver(frame);
}

} // namespace dovrel::agent::pipewire
