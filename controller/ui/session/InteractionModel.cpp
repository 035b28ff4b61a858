/*
 * Keeps one session window's pointer state for QML: the chosen mode, drag lock, the local pointer
 * position and a short-lived click ripple. Each setter changes state only when the value differs
 * and then emits its own notify signal. The cursor marker depends on both pointerSeen_ and
 * pictureShown_, so a change to either can emit showCursorMarkerChanged. Ripples expire through a
 * Scheduler timer held in rippleTimer_.
 */
#include "controller/ui/session/InteractionModel.h"

namespace dovrel::controller {

InteractionModel::InteractionModel(Scheduler& clock, QColor accent, QObject* parent)
    : QObject(parent), clock_(clock), accent_(accent) {}

InteractionModel::~InteractionModel() = default;

QString InteractionModel::nameOf(CursorMode mode) {
    switch (mode) {
    case CursorMode::direct: return QStringLiteral("direct");
    case CursorMode::relative: return QStringLiteral("relative");
    case CursorMode::hybrid: return QStringLiteral("hybrid");
    }
    // Reached only if the mode holds a value outside the enum; it falls back to the default mode's
    // name.
    return QStringLiteral("hybrid");
}

QStringList InteractionModel::modes() const {
    return {nameOf(CursorMode::direct), nameOf(CursorMode::relative), nameOf(CursorMode::hybrid)};
}

QString InteractionModel::titleOf(const QString& mode) {
    if (mode == nameOf(CursorMode::direct)) return tr("Direct");
    if (mode == nameOf(CursorMode::relative)) return tr("Trackpad");
    if (mode == nameOf(CursorMode::hybrid)) return tr("Hybrid");
    return {};
}

QString InteractionModel::symbolOf(const QString& mode) {
    if (mode == nameOf(CursorMode::direct)) return QStringLiteral("hand.tap");
    if (mode == nameOf(CursorMode::relative)) return QStringLiteral("rectangle.and.hand.point.up.left");
    if (mode == nameOf(CursorMode::hybrid)) return QStringLiteral("cursorarrow.motionlines");
    return {};
}

void InteractionModel::setMode(const QString& name) {
    // A name that matches no mode leaves everything unchanged and emits nothing.
    for (CursorMode m : {CursorMode::direct, CursorMode::relative, CursorMode::hybrid}) {
        if (nameOf(m) != name) continue;
        if (m == mode_) return;
        mode_ = m;
        emit modeChanged();
        return;
    }
}

void InteractionModel::setDragLock(bool on) {
    if (on == dragLock_) return;
    dragLock_ = on;
    emit dragLockChanged();
}

void InteractionModel::pointerAt(QPointF point) {
    if (point != cursorScreen_) {
        cursorScreen_ = point;
        emit cursorScreenChanged();
    }
    if (!pointerSeen_) {
        pointerSeen_ = true;
        // The marker only becomes visible if a picture is shown; otherwise showCursorMarker stays
        // false and no signal is needed.
        if (pictureShown_) emit showCursorMarkerChanged();
    }
}

void InteractionModel::clickAt(QPointF point) {
    // Without a picture no ripple is made, in keeping with setPictureShown, which clears one when
    // the picture goes.
    if (!pictureShown_) return;
    // A fresh id for each click lets the timer tell its own ripple apart from a later one.
    const QUuid id = QUuid::createUuid();
    ripple_ = Ripple{id, point, accent_, QStringLiteral("left")};
    emit rippleChanged();
    // Only this ripple goes when its time is up; a later click's stays.
    rippleTimer_ = clock_.after(rippleLifetime, [this, id] {
        if (!ripple_ || ripple_->id != id) return;
        ripple_.reset();
        emit rippleChanged();
    });
}

void InteractionModel::reset() {
    setMode(nameOf(CursorMode::hybrid));
    setDragLock(false);
    rippleTimer_.reset();
    if (ripple_) {
        ripple_.reset();
        emit rippleChanged();
    }
    if (pointerSeen_) {
        pointerSeen_ = false;
        // The marker was visible only while a picture was shown, so the signal is needed only
        // then.
        if (pictureShown_) emit showCursorMarkerChanged();
    }
    // Returns to the initial origin, signalled only if the pointer had moved.
    if (cursorScreen_ != QPointF(0, 0)) {
        cursorScreen_ = QPointF(0, 0);
        emit cursorScreenChanged();
    }
}

void InteractionModel::setPictureShown(bool shown) {
    if (shown == pictureShown_) return;
    pictureShown_ = shown;
    // Since showCursorMarker is pointerSeen_ && pictureShown_, it changes with pictureShown_ only
    // once the pointer has been seen.
    if (pointerSeen_) emit showCursorMarkerChanged();
    // Hiding the picture drops a ripple at once instead of waiting out its 500 ms.
    if (!shown && ripple_) {
        rippleTimer_.reset();
        ripple_.reset();
        emit rippleChanged();
    }
}

} // namespace dovrel::controller
