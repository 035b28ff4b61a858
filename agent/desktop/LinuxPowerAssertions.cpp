/*
 * Carries out the Linux power assertions on the serial queue "dovrel.power". The constructor posts
 * the building of State there, each public call posts its work after it, and the destructor waits
 * there for State to be torn down. State owns one system-bus connection, on which it asks logind
 * for the sleep inhibitor without blocking and listens for PrepareForSleep, and one XCB
 * connection, which suspends the screensaver and forces DPMS levels. Outcomes leave the queue only
 * through Listeners, a shared record of the last SleepHold and the two callbacks, kept under its
 * own lock so that setting a callback never waits for the queue.
 */
#include "agent/desktop/LinuxPowerAssertions.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "agent/common/AgentLog.h"

namespace dovrel::agent {

namespace {

// logind's bus name, object path and manager interface, used both for Inhibit and for the
// PrepareForSleep signal.
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

// Numbers each State's bus connection so that no two instances share a connection name.
// connectToBus hands back the existing connection for a name already in use, and one destructor's
// disconnectFromBus would then close the other's.
std::atomic<int> connectionCount{0};

using Reply = std::unique_ptr<xcb_generic_error_t, decltype(&std::free)>;

// True only when the X server has the extension; a null answer from xcb_get_extension_data counts
// as absent.
bool present(xcb_connection_t* c, xcb_extension_t* ext) {
    const auto* data = xcb_get_extension_data(c, ext);
    return data && data->present;
}

} // namespace

// What the agent listens with, kept apart from "dovrel.power" so that replacing a callback never waits for
// that thread. A callback runs under the lock: once its replacement has returned it is not called any
// more. A callback must not call back into the assertions.
struct LinuxPowerAssertions::Listeners {
    std::mutex lock;
    std::function<void()> onWake;
    std::function<void(SleepHold)> onSleepHold;
    // The last outcome told, kept so that a callback set later hears it at once.
    SleepHold sleepHold = SleepHold::unknown;

    // Records and forwards under the one lock. A setOnSleepHold racing with an answer therefore
    // either finds the new value already stored or gets it through its callback, never neither and
    // never both.
    void tell(SleepHold now) {
        const std::lock_guard guard(lock);
        sleepHold = now;
        if (onSleepHold) onSleepHold(now);
    }
    void woke() {
        const std::lock_guard guard(lock);
        if (onWake) onWake();
    }
};

// Hears logind say that the machine has woken.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    std::function<void()> woke;

public slots:
    // logind sends PrepareForSleep(true) before suspending and PrepareForSleep(false) after
    // resuming; only the second is passed on.
    void prepareForSleep(bool sleeping) {
        if (!sleeping && woke) woke();
    }
};

struct LinuxPowerAssertions::State {
    // Runs on the queue because connecting can wait for the bus. Each connection is named
    // "dovrel.power.N", with N counting up from 1.
    State(const LinuxPowerOptions& o, std::shared_ptr<Listeners> l)
        : options(o), listeners(l), busName(QStringLiteral("dovrel.power.%1").arg(++connectionCount)),
          bus(o.systemBusAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, busName)
                                           : QDBusConnection::connectToBus(o.systemBusAddress, busName)) {
        // Captures the shared Listeners rather than this State, so a wake goes through the lock
        // that callback replacement uses.
        watcher.woke = [l] { l->woke(); };
    }
    // Order matters here. Dropping asking first disconnects its finished slot, which uses this
    // State. Resetting the inhibitor closes logind's descriptor and so lifts the inhibition. Only
    // after that is the bus connection given up.
    ~State() {
        asking.reset(); // an answer still to come is nobody's now
        inhibitor.reset();
        if (watching)
            bus.disconnect(login1, login1Path, login1Manager, "PrepareForSleep", &watcher, SLOT(prepareForSleep(bool)));
        QDBusConnection::disconnectFromBus(busName);
        if (x) xcb_disconnect(x); // also ends the screensaver suspension
    }

    // A reference into the outer object's options_, which outlives State because the outer
    // destructor resets state_ first.
    const LinuxPowerOptions& options;
    std::shared_ptr<Listeners> listeners;
    QString busName;
    QDBusConnection bus;
    std::optional<QDBusUnixFileDescriptor> inhibitor;
    std::unique_ptr<QDBusPendingCallWatcher> asking; // logind's answer to the inhibitor asked for
    SleepWatcher watcher;
    // True only once the PrepareForSleep connection has succeeded, so the destructor disconnects
    // only what was connected.
    bool watching = false;
    // Null until connectX first needs the display.
    xcb_connection_t* x = nullptr;
    // Whether this side last saw the screensaver suspension take effect.
    bool displayHeld = false;

    // ---- logind

    // Asked without waiting: logind may take up to the time-out to answer, and this thread serves the
    // display and rest mode meanwhile.
    void inhibitSleep() {
        // One inhibitor per agent: a repeated hold() does nothing while one is held or still being
        // asked for.
        if (inhibitor || asking) return;
        if (!bus.isConnected()) {
            print("⚠︎ could not keep this computer from sleeping — no system bus (" +
                  bus.lastError().message().toStdString() + ")");
            listeners->tell(SleepHold::noSystemBus);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(login1, login1Path, login1Manager, "Inhibit");
        call.setArguments({QStringLiteral("idle:sleep"), QStringLiteral("DOVRELÆ"),
                           QStringLiteral("DOVRELÆ remote access - stay reachable"), QStringLiteral("block")});
        // options.dbusTimeoutMs bounds logind's answer. Past it the call finishes with an error
        // reply whose name is neither of the two that answered() treats as no logind, so it is
        // reported as refused.
        asking = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, options.dbusTimeoutMs));
        QObject::connect(asking.get(), &QDBusPendingCallWatcher::finished, &watcher, [this] {
            const QDBusMessage reply = asking->reply();
            // Released and deleted later because the watcher is still inside its own signal.
            // Clearing asking also lets a later hold() ask again after a failure.
            asking.release()->deleteLater(); // inside its own signal
            listeners->tell(answered(reply));
        });
    }

    SleepHold answered(const QDBusMessage& reply) {
        // Any error reply, or a reply without arguments, is a failure. ServiceUnknown and
        // NameHasNoOwner mean nothing on the bus answers for logind; every other error counts as
        // refused.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            const QString error = reply.errorName();
            if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
                print("⚠︎ could not keep this computer from sleeping — no logind on the system bus (" +
                      reply.errorMessage().toStdString() + ")");
                return SleepHold::noLogind;
            }
            print("⚠︎ could not keep this computer from sleeping — logind refused (" +
                  reply.errorMessage().toStdString() + ")");
            return SleepHold::refused;
        }
        const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
        if (!fd.isValid()) {
            print("⚠︎ could not keep this computer from sleeping — logind handed out no inhibitor");
            return SleepHold::noInhibitor;
        }
        inhibitor = fd; // holds its own copy of the descriptor; closing it ends the inhibition
        return SleepHold::held;
    }

    // Connects at most once, and only on a live bus. When the bus is down nothing is watched, and
    // a later setOnWake posts another try.
    void watchWake() {
        if (watching || !bus.isConnected()) return;
        watching =
            bus.connect(login1, login1Path, login1Manager, "PrepareForSleep", &watcher, SLOT(prepareForSleep(bool)));
    }

    // ---- the X screensaver and DPMS

    bool connectX(std::string& why) {
        // Reuses a healthy connection. One in error, because the X server went away, is replaced,
        // and displayHeld is cleared since the suspension ended with the old connection.
        if (x && !xcb_connection_has_error(x)) return true;
        if (x) xcb_disconnect(x); // the display went away; its suspension went with it
        displayHeld = false;
        // An empty display name passes null, which makes xcb read $DISPLAY.
        x = xcb_connect(options.displayName.empty() ? nullptr : options.displayName.c_str(), nullptr);
        // xcb_connect does not return null on failure but a connection in error, which still has
        // to be freed with xcb_disconnect.
        if (xcb_connection_has_error(x)) {
            xcb_disconnect(x);
            x = nullptr;
            why = "no X display to reach";
            return false;
        }
        return true;
    }

    bool suspendScreenSaver(bool on, std::string& why) {
        if (!connectX(why)) return false;
        if (!present(x, &xcb_screensaver_id)) {
            why = "the X server has no screensaver extension";
            return false;
        }
        // The checked request plus xcb_request_check makes this a round trip, so displayHeld
        // follows what the server accepted.
        Reply error(xcb_request_check(x, xcb_screensaver_suspend_checked(x, on ? 1 : 0)), &std::free);
        if (error) {
            why = "the X server refused to suspend its screensaver";
            return false;
        }
        displayHeld = on;
        return true;
    }

    void holdDisplay() {
        std::string why;
        if (!suspendScreenSaver(true, why)) print("⚠︎ could not keep the display awake — " + why);
    }

    void releaseDisplay() {
        std::string why;
        // When the display or its extension is out of reach, no suspension is left, so the flag
        // drops anyway.
        if (!suspendScreenSaver(false, why)) displayHeld = false; // nothing held to release
    }

    bool dpmsOff(std::string& why) {
        if (!connectX(why)) return false;
        if (!present(x, &xcb_dpms_id)) {
            why = "the X server has no DPMS";
            return false;
        }
        // A failed capability query gives a null reply, which is treated as not capable.
        std::unique_ptr<xcb_dpms_capable_reply_t, decltype(&std::free)> capable(
            xcb_dpms_capable_reply(x, xcb_dpms_capable(x), nullptr), &std::free);
        if (!capable || !capable->capable) {
            why = "the display is not DPMS capable";
            return false;
        }
        // DPMS is enabled before the level is forced, because forcing a level is refused while
        // DPMS is disabled. Both requests are checked, and either refusal fails the whole step.
        Reply enable(xcb_request_check(x, xcb_dpms_enable_checked(x)), &std::free);
        Reply off(xcb_request_check(x, xcb_dpms_force_level_checked(x, XCB_DPMS_DPMS_MODE_OFF)), &std::free);
        if (enable || off) {
            why = "the X server refused DPMS off";
            return false;
        }
        return true;
    }

    // What a key press would do: the screensaver's clock starts over and a display that DPMS turned
    // off comes back on.
    void userActivity() {
        std::string why;
        if (!connectX(why)) return;
        xcb_force_screen_saver(x, XCB_SCREEN_SAVER_RESET);
        if (present(x, &xcb_dpms_id)) {
            // Refused (BadMatch) when DPMS is disabled, and then the display is on anyway.
            Reply ignored(xcb_request_check(x, xcb_dpms_force_level_checked(x, XCB_DPMS_DPMS_MODE_ON)), &std::free);
        }
        // Without DPMS no request here is checked, so nothing else flushes the screensaver reset
        // to the server.
        xcb_flush(x);
    }
};

// options_ is moved in before the posted task reads it. Because the queue keeps order, every call
// posted after the constructor finds state_ built.
LinuxPowerAssertions::LinuxPowerAssertions(LinuxPowerOptions options)
    : options_(std::move(options)), listeners_(std::make_shared<Listeners>()),
      queue_(std::make_unique<SerialQueue>("dovrel.power")) {
    // Reaching the system bus waits for it: on this queue, not on the caller's thread.
    queue_->post([this] { state_ = std::make_unique<State>(options_, listeners_); });
}

// Waits until State has been destroyed on its own thread, which releases the inhibitor, the
// screensaver suspension and both connections.
LinuxPowerAssertions::~LinuxPowerAssertions() {
    queue_->sync([this] { state_.reset(); });
}

// Sleep and display are held independently: each step logs its own failure and never stops the
// other.
void LinuxPowerAssertions::hold() {
    queue_->post([this] {
        state_->inhibitSleep();
        state_->holdDisplay();
    });
}

// The screensaver suspension is lifted first, because a suspended screensaver holds off DPMS; then
// the display is forced off.
void LinuxPowerAssertions::restDisplay() {
    queue_->post([this] {
        state_->releaseDisplay();
        std::string why;
        if (!state_->dpmsOff(why)) print("⚠︎ could not turn the display off — " + why);
    });
}

void LinuxPowerAssertions::wakeDisplay() {
    queue_->post([this] {
        state_->userActivity();
        state_->holdDisplay();
    });
}

// The callback is swapped on the caller's thread under the lock. Watching starts on the queue only
// when a callback is set; clearing the callback leaves the signal connected, and woke() then calls
// nothing.
void LinuxPowerAssertions::setOnWake(std::function<void()> onWake) {
    const bool listening = static_cast<bool>(onWake);
    {
        const std::lock_guard guard(listeners_->lock);
        listeners_->onWake = std::move(onWake);
    }
    if (listening) queue_->post([this] { state_->watchWake(); });
}

// A known outcome is replayed at once, under the lock, so a listener set after logind answered
// still hears it. unknown is never replayed.
void LinuxPowerAssertions::setOnSleepHold(std::function<void(SleepHold)> onSleepHold) {
    const std::lock_guard guard(listeners_->lock);
    listeners_->onSleepHold = std::move(onSleepHold);
    if (listeners_->onSleepHold && listeners_->sleepHold != SleepHold::unknown)
        listeners_->onSleepHold(listeners_->sleepHold);
}

void LinuxPowerAssertions::waitIdle() {
    queue_->sync([] {});
}

// Synchronises with the queue, so it reflects every hold() posted before. It is true only once
// logind's descriptor is held, not while the request is still waiting for an answer.
bool LinuxPowerAssertions::sleepInhibited() {
    bool held = false;
    queue_->sync([&] { held = state_->inhibitor.has_value(); });
    return held;
}

// Reads Listeners without touching the queue, so it never waits behind logind or the X server.
SleepHold LinuxPowerAssertions::sleepHold() {
    const std::lock_guard guard(listeners_->lock);
    return listeners_->sleepHold;
}

bool LinuxPowerAssertions::displayHeld() {
    bool held = false;
    queue_->sync([&] { held = state_->displayHeld; });
    return held;
}

} // namespace dovrel::agent

#include "LinuxPowerAssertions.moc"
