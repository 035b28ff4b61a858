#include "controller/ui/look/SteppedBreath.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "controller/ui/look/MotionGate.h"

namespace dovrel::controller {

using std::chrono::milliseconds;

SteppedBreath::SteppedBreath(QObject* parent) : QObject(parent) {
    ticks_.setSingleShot(true);
    ticks_.setTimerType(Qt::PreciseTimer);
    connect(&ticks_, &QTimer::timeout, this, &SteppedBreath::takeTick);
}

SteppedBreath::~SteppedBreath() {
    if (window_) window_->removeEventFilter(this);
}

void SteppedBreath::componentComplete() {
    // Made now that the item it is declared in is its parent; owned here, it goes with the breath.
    gate_ = new MotionGate(this);
    connect(gate_, &MotionGate::shownChanged, this, &SteppedBreath::start);
    if (auto* item = qobject_cast<QQuickItem*>(parent())) {
        connect(item, &QQuickItem::windowChanged, this, &SteppedBreath::follow);
        follow(item->window());
    }
    reconsider();
}

void SteppedBreath::follow(QQuickWindow* window) {
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

bool SteppedBreath::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::HoverMove:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        // Someone is there: the breath goes on, or starts again.
        lastInput_ = std::chrono::steady_clock::now();
        if (resting_) {
            resting_ = false;
            reconsider();
        }
        break;
    default: break;
    }
    return false;
}

void SteppedBreath::setRestAfter(int ms) {
    if (ms == restAfter_) return;
    restAfter_ = ms;
    emit restAfterChanged();
}

void SteppedBreath::setRunning(bool on) {
    if (on == running_) return;
    running_ = on;
    emit runningChanged();
    start();
}

void SteppedBreath::start() {
    // What comes into view, or starts to breathe, is shown breathing before it rests.
    resting_ = false;
    reconsider();
}

void SteppedBreath::setDuration(int ms) {
    if (ms == duration_) return;
    duration_ = ms;
    emit durationChanged();
}

double SteppedBreath::levelAt(milliseconds time, milliseconds duration) {
    if (duration.count() <= 0 || time.count() <= 0) return 0;
    const auto way = static_cast<double>(duration.count());
    const double along = std::fmod(static_cast<double>(time.count()), 2 * way) / way; // 0..2
    const double t = along <= 1 ? along : 2 - along;
    const double eased = t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
    return std::round(eased * steps) / steps;
}

milliseconds SteppedBreath::nextChange(milliseconds time, milliseconds duration) {
    if (duration.count() <= 0) return time + tick;
    const auto way = static_cast<double>(duration.count());
    // Where the eased level crosses each half step on the way in; the way out crosses them mirrored.
    std::array<double, 2 * steps> crossings{};
    for (int k = 0; k < steps; ++k) {
        const double y = (k + 0.5) / steps;
        const double t = y < 0.5 ? std::sqrt(y / 2) : 1 - std::sqrt((1 - y) / 2);
        crossings[static_cast<std::size_t>(k)] = t * way;
        crossings[static_cast<std::size_t>(2 * steps - 1 - k)] = (2 - t) * way;
    }
    const double cycle = 2 * way;
    const auto now = static_cast<double>(std::max<int64_t>(time.count(), 0));
    const double start = now - std::fmod(now, cycle);
    double next = start + cycle + crossings.front();
    for (const double at : crossings)
        if (start + at > now) {
            next = start + at;
            break;
        }
    // On the shared grid, at or just past the crossing, so that every breath changes in the same frame.
    const auto ticks = static_cast<int64_t>(std::floor(next / static_cast<double>(tick.count()))) + 1;
    return milliseconds(ticks * tick.count());
}

void SteppedBreath::reconsider() {
    const bool breathing = running_ && gate_ && gate_->shown() && !resting_;
    if (breathing == breathing_) return;
    breathing_ = breathing;
    if (breathing) {
        lastInput_ = std::chrono::steady_clock::now();
        takeTick();
    } else {
        ticks_.stop();
        setLevel(0);
    }
    emit breathingChanged();
}

void SteppedBreath::takeTick() {
    // Woken only when the level is due to change: between steps the breath costs nothing.
    const auto clock = std::chrono::steady_clock::now();
    const auto now = std::chrono::duration_cast<milliseconds>(clock.time_since_epoch());
    setLevel(levelAt(now, milliseconds(duration_)));
    // Nobody there for a while: the breath it is in is over, and it rests.
    if (level_ == 0 && clock - lastInput_ >= milliseconds(restAfter_)) {
        resting_ = true;
        reconsider();
        return;
    }
    ticks_.start(std::max(nextChange(now, milliseconds(duration_)) - now, milliseconds(1)));
}

void SteppedBreath::setLevel(double level) {
    if (level == level_) return;
    level_ = level;
    emit levelChanged();
}

} // namespace dovrel::controller
