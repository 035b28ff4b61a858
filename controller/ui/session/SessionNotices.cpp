/*
 * Each setter stores its value and emits changed only when something actually differs; text,
 * severity and symbol are then worked out again from the stored fields, always checking them in
 * the same order. The local notice and the agent error share one clear timer, which is set again
 * whenever either of them is set. That timer remembers the values it was set for and, when it
 * fires, resets only fields that still hold them. dismiss removes the top layer that may be closed
 * and leaves any layer beneath it showing.
 */
#include "controller/ui/session/SessionNotices.h"

namespace dovrel::controller {

bool secureScreenShown(bool targetIsWindows, std::optional<uint8_t> deckFlags) {
    // Masking with 0x06 and comparing to 0x04 needs bit 0x04 set and bit 0x02 clear: 0x05 gives
    // true, 0x06 and 0x00 give false, and no flags at all gives false.
    return targetIsWindows && deckFlags && (*deckFlags & 0x06) == 0x04;
}

SessionNotices::SessionNotices(Scheduler& clock, QObject* parent) : QObject(parent), clock_(clock) {}

SessionNotices::~SessionNotices() = default;

QString SessionNotices::text() const {
    if (away_) return *away_;
    if (secure_)
        return tr("Windows is showing a secure screen (lock, sign-in, UAC or Ctrl+Alt+Del). DOVRELÆ can't see or "
                  "control it without Full control - turn that on in DOVRELÆ on the PC. To get back now, press Esc "
                  "at the PC itself.");
    // A slow link that was closed falls through, so the local notice or the error beneath it
    // shows.
    if (slowLink_ && !slowLinkClosed_) return *slowLink_;
    if (local_) return *local_;
    // Returns an empty string when nothing holds, which is what shown() tests.
    return agentError_.value_or(QString());
}

SessionNotices::Severity SessionNotices::severity() const {
    if (away_) return Severity::error;
    if (secure_ || (slowLink_ && !slowLinkClosed_)) return Severity::warning;
    // Only the refusal tone raises a local notice to a warning.
    if (local_) return localTone_ == Tone::refusal ? Severity::warning : Severity::info;
    return agentError_ ? Severity::error : Severity::info;
}

QString SessionNotices::severityName() const {
    switch (severity()) {
    case Severity::warning: return QStringLiteral("warning");
    case Severity::error: return QStringLiteral("error");
    case Severity::info: break;
    }
    return QStringLiteral("info");
}

QString SessionNotices::symbol() const {
    if (away_) return QStringLiteral("app.slash");
    if (secure_) return QStringLiteral("lock.shield");
    // Everything else takes its mark from severity, so a slow link gets the triangle and an agent
    // error gets the circle.
    switch (severity()) {
    case Severity::warning: return QStringLiteral("exclamationmark.triangle");
    case Severity::error: return QStringLiteral("exclamationmark.circle");
    case Severity::info: break;
    }
    return QStringLiteral("info.circle");
}

void SessionNotices::setLocalNotice(const std::optional<QString>& notice, Tone tone) {
    // The same text with a different tone still counts as a change and sets the timer again.
    if (notice == local_ && tone == localTone_) return;
    local_ = notice;
    localTone_ = tone;
    emit changed();
    // Clearing the local notice with nullopt also sets the timer again for a standing agent error,
    // which then gets a fresh 7 s.
    scheduleClear();
}

void SessionNotices::setAgentError(const std::optional<QString>& error) {
    const bool same = error == agentError_;
    agentError_ = error;
    if (!same) emit changed();
    // The same error again is news too: it gets its full 7 s.
    scheduleClear();
}

void SessionNotices::setSecureScreen(bool on) {
    if (on == secure_) return;
    secure_ = on;
    emit changed();
}

void SessionNotices::setAway(const std::optional<QString>& why) {
    if (why == away_) return;
    away_ = why;
    emit changed();
}

void SessionNotices::setSlowLink(const std::optional<QString>& advice) {
    if (advice == slowLink_) return;
    // Closed, it stays away while the link stays slow; a link that recovered and slowed again is news.
    if (!advice) slowLinkClosed_ = false;
    slowLink_ = advice;
    emit changed();
}

void SessionNotices::dismiss() {
    // Matches dismissable(): while away or the secure screen shows, closing does nothing.
    if (secure_ || away_) return;
    // What is shown goes; a notice it covered shows next, with the rest of its time.
    if (slowLink_ && !slowLinkClosed_) {
        slowLinkClosed_ = true;
        emit changed();
        return;
    }
    // The notice and the error go together here, so the pending clear has nothing left to do.
    clear_.reset();
    const bool hadError = agentError_.has_value();
    if (local_) {
        local_.reset();
        emit changed();
    }
    if (hadError) {
        agentError_.reset();
        emit changed();
        // The view model connects this signal to the client's clearLastAgentError.
        emit agentErrorCleared();
    }
}

void SessionNotices::stop() { clear_.reset(); }

void SessionNotices::scheduleClear() {
    clear_.reset();
    // Nothing is left to time out, so no timer is set; the old one has already been dropped.
    if (!local_ && !agentError_) return;
    // What this clear is for: a notice or error that differs when it fires was raised after it and
    // keeps its own time.
    clear_ = clock_.after(clearAfter, [this, local = local_, error = agentError_] {
        bool any = false;
        if (local_ && local_ == local) {
            local_.reset();
            any = true;
        }
        const bool errorGoes = agentError_ && agentError_ == error;
        if (errorGoes) {
            agentError_.reset();
            any = true;
        }
        if (any) emit changed();
        // agentErrorCleared goes out after changed, and only when the error itself was removed.
        if (errorGoes) emit agentErrorCleared();
    });
}

} // namespace dovrel::controller
