#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "runtime/Scheduler.h"

namespace dovrel::controller {

// The session window's notice banner: why the session's computer does not take the session back
// (with the offer to end it), else the warning that Windows shows a secure screen the agent cannot
// reach, else that the link is too slow for the picture, else the window's own notice, else the agent's
// last error. The last two clear themselves 7 s after the last change of either, or when the banner is
// closed; the first two stay while they hold; the slow link stays until it is closed or the link
// recovers. A clear removes only what it was scheduled for: a notice raised after it was armed stays.
// Each notice has the look of what it says: news, a warning or an error. Main thread.
class SessionNotices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The session window's model holds its notices.")
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool secureScreen READ secureScreen NOTIFY changed)
    Q_PROPERTY(bool offersEnd READ offersEnd NOTIFY changed)
    Q_PROPERTY(QString severity READ severityName NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(bool dismissable READ dismissable NOTIFY changed)

public:
    static constexpr auto clearAfter = std::chrono::milliseconds(7000);

    explicit SessionNotices(Scheduler& clock, QObject* parent = nullptr);
    ~SessionNotices() override;

    QString text() const;
    bool shown() const { return !text().isEmpty(); }
    bool secureScreen() const { return secure_ && !away_; }
    // The banner says why the session cannot go on, and offers to end it.
    bool offersEnd() const { return away_.has_value(); }
    // News (a file that arrived, the screen put to rest); a warning (a request the window held back, a
    // slow link, a screen out of reach); an error (the agent's, or a session that cannot go on).
    enum class Severity { info, warning, error };
    Severity severity() const;
    QString severityName() const;
    // The notice's mark: a program that went away, the shielded screen, a warning's triangle, an error's
    // mark, news.
    QString symbol() const;
    // The banner has a close button: all but what stays while it holds.
    bool dismissable() const { return shown() && !away_ && !secure_; }
    const std::optional<QString>& localNotice() const { return local_; }

    enum class Tone { news, refusal };
    void setLocalNotice(const std::optional<QString>& notice, Tone tone = Tone::news);
    // The agent's last error as the client now publishes it.
    void setAgentError(const std::optional<QString>& error);
    void setSecureScreen(bool on);
    // Why the session's computer does not take the session back while it is re-dialled; nothing once
    // it does, or the session is over.
    void setAway(const std::optional<QString>& why);
    // The pictures keep arriving damaged, and what to do about it; it stays while that holds.
    void setSlowLink(const std::optional<QString>& advice);
    // The banner closed: what it showed goes at once, the slow link, else the notice and the agent's
    // error (never the secure-screen warning, nor the reason the session cannot go on).
    Q_INVOKABLE void dismiss();
    // The window closed: nothing more is cleared later.
    void stop();

signals:
    void changed();
    // The agent's error was dismissed or timed out: the client should forget it.
    void agentErrorCleared();

private:
    void scheduleClear();

    Scheduler& clock_;
    std::optional<QString> local_;
    Tone localTone_ = Tone::news;
    std::optional<QString> agentError_;
    bool secure_ = false;
    std::optional<QString> away_;
    std::optional<QString> slowLink_;
    bool slowLinkClosed_ = false; // until the link recovers
    std::unique_ptr<Timer> clear_;
};

// The secure-screen condition: a Windows target whose statistics flag the secure desktop (0x04)
// without full control (0x02).
bool secureScreenShown(bool targetIsWindows, std::optional<uint8_t> deckFlags);

} // namespace dovrel::controller
