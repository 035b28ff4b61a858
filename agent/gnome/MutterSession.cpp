/*
 * Drives a GNOME remote-desktop session and the screen cast tied to it over the session bus, with
 * all the work done on the serial queue "dovrel.gnome", which owns State. open() posts openLocked,
 * which reads the monitors, creates the remote-desktop session, creates a screen cast tied to its
 * id, records each monitor and starts the session. open() then waits on a promise that streamAdded
 * fulfils once every stream has a PipeWire node, or that a close, a failure, the session's Closed
 * signal or the compositor leaving the bus fails instead. Input and clipboard calls are posted to
 * the same queue and go to the remote-desktop session's path, doing nothing while there is none.
 * MutterSignals turns bus signals back into State calls, and a token names each opened session so
 * that a late close(token) cannot end a newer one.
 */
#include "agent/gnome/MutterSession.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QObject>
#include <fcntl.h>

#include "agent/common/AgentError.h"
#include "agent/common/AgentLog.h"
#include "agent/gnome/MutterMonitors.h"

namespace dovrel::agent {

namespace {

const QString rdName = QString::fromLatin1(MutterSession::remoteDesktopName);
const QString scName = QString::fromLatin1(MutterSession::screenCastName);
const QString rdPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString scPath = QStringLiteral("/org/gnome/Mutter/ScreenCast");
const QString rdSession = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
const QString scSession = QStringLiteral("org.gnome.Mutter.ScreenCast.Session");
const QString scStream = QStringLiteral("org.gnome.Mutter.ScreenCast.Stream");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString displayConfigName = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString displayConfigPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");

// Embedded: the pointer is drawn into the pictures, as the compositor shows it.
constexpr uint32_t cursorEmbedded = 1;

// Numbers each State's bus connection so that two sessions never share a connection name, and so
// never one connection that either could close.
std::atomic<int> connectionCount{0};

// Every failure during an open goes through here; openLocked catches it and hands it to the
// waiting promise.
[[noreturn]] void fail(const std::string& what) { throw AgentError(AgentError::Kind::capture, what); }

// Prefers the readable message, then the error name; a reply with neither reads "no answer".
std::string errorText(const QDBusMessage& reply) {
    const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return text.isEmpty() ? std::string("no answer") : text.toStdString();
}

// An error reply, an empty reply or an invalid descriptor all give an empty UniqueFd, which the
// selection callers pass on unchanged.
UniqueFd fdOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const auto fd = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    if (!fd.isValid()) return {};
    // The descriptor object closes its own copy; ours must outlive it.
    return UniqueFd(::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0));
}

// The compositor wraps the list of types in a structure of its own: (as).
QStringList mimeTypesOf(const QVariant& value) {
    // A value that is not a D-Bus argument is read as a plain string list. Any signature other
    // than "(as)" or "as" gives an empty list.
    if (!value.canConvert<QDBusArgument>()) return value.toStringList();
    const auto arg = value.value<QDBusArgument>();
    QStringList types;
    if (arg.currentSignature() == "(as)") {
        arg.beginStructure();
        arg >> types;
        arg.endStructure();
    } else if (arg.currentSignature() == "as") {
        arg >> types;
    }
    return types;
}

} // namespace

// Hears the compositor's signals on "dovrel.gnome" and hands them to the state.
class MutterSignals : public QObject {
    Q_OBJECT
public:
    std::function<void(uint32_t node, const QString& path)> onStreamAdded;
    std::function<void(const QString& path)> onClosed;
    std::function<void(const QVariantMap& options)> onOwnerChanged;
    std::function<void(const QString& mime, uint32_t serial)> onTransfer;
    std::function<void(bool present)> onNames;

public slots:
    // The message's object path tells which stream the node belongs to.
    void streamAdded(uint node, const QDBusMessage& message) { onStreamAdded(node, message.path()); }
    void closed(const QDBusMessage& message) { onClosed(message.path()); }
    void ownerChanged(const QVariantMap& options) { onOwnerChanged(options); }
    void transfer(const QString& mime, uint serial) { onTransfer(mime, serial); }
    // The argument given to onNames is not used: checkNames asks the bus for the names itself.
    void namesChanged() { onNames(false); }
};

struct MutterSession::State {
    // Runs on the queue, through a sync in MutterSession's constructor. Without a bus no watcher
    // is made and checkNames is never run.
    State(MutterSession& s, const Options& o)
        : self(s), options(o), busName(QStringLiteral("dovrel.gnome.%1").arg(++connectionCount)),
          bus(o.busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, busName)
                                     : QDBusConnection::connectToBus(o.busAddress, busName)) {
        listener.onStreamAdded = [this](uint32_t node, const QString& path) { streamAdded(node, path); };
        listener.onClosed = [this](const QString& path) { sessionClosed(path); };
        listener.onOwnerChanged = [this](const QVariantMap& map) { ownerChanged(map); };
        listener.onTransfer = [this](const QString& mime, uint32_t serial) {
            if (clipboard.transfer) clipboard.transfer(mime.toStdString(), serial);
        };
        listener.onNames = [this](bool) { checkNames(); };
        if (!bus.isConnected()) return;
        watcher = std::make_unique<QDBusServiceWatcher>();
        watcher->setConnection(bus);
        watcher->setWatchedServices({rdName, scName});
        watcher->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, &listener,
                         &MutterSignals::namesChanged);
        // The first check sets offered_ before any owner change can arrive.
        checkNames();
    }

    // Stops the session while the bus is still connected, so the compositor is told to stop before
    // the connection goes.
    ~State() {
        stopLocked();
        watcher.reset();
        QDBusConnection::disconnectFromBus(busName);
    }

    MutterSession& self;
    // Copied, unlike the power assertions' options, so State does not depend on the caller's
    // Options object.
    const Options options;
    QString busName;
    QDBusConnection bus;
    MutterSignals listener;
    std::unique_ptr<QDBusServiceWatcher> watcher;

    // The session now, if any.
    QString rd;
    QString sc;
    std::vector<MutterStream> streams;
    // The path of the stream whose monitor absolute pointer positions are measured against.
    QString pointerStream;
    // The promise open() waits on. It is set only once every RecordMonitor call has succeeded, and
    // settle clears it.
    std::shared_ptr<std::promise<Opened>> opening;
    // While a session opens: when its opener gives up. The compositor answers late while it is busy (in
    // software rendering it can be for seconds after a screen cast ends); a call that gave up sooner
    // would fail an open that was still awaited, and leave behind the session the compositor makes once
    // it answers.
    std::optional<std::chrono::steady_clock::time_point> openUntil;
    bool openCalling = false; // the open's own calls are being made (others keep their usual limit)
    OnClosed onClosed;        // of the session now
    // Incremented at each open, so it names the session now or the last one; close(token) compares
    // against it.
    uint64_t token = 0;       // of the session now, or the last one
    MutterClipboardEvents clipboard;

    mutable std::mutex offerLock;
    // Unset until the first session has been introspected, then whether that session offered
    // EnableClipboard. It is read from other threads, hence the lock.
    std::optional<bool> clipboardOffered;

    // Outside the open's own calls this is the usual callTimeout. During them it is the time left
    // until openUntil, rounded up and never below 1 ms: 2.4 ms left gives 3, and a deadline
    // already 5 ms past gives 1.
    int timeout() const {
        if (!openUntil || !openCalling) return static_cast<int>(options.callTimeout.count());
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*openUntil - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
    }
    // Marks the open's own calls for the length of its scope. A call made from elsewhere while a
    // session opens keeps callTimeout.
    struct OpenCalls {
        explicit OpenCalls(State& s) : state(s) { state.openCalling = true; }
        ~OpenCalls() { state.openCalling = false; }
        OpenCalls(const OpenCalls&) = delete;
        OpenCalls& operator=(const OpenCalls&) = delete;
        State& state;
    };
    // The open under way is over, one way or the other.
    void settle() {
        opening.reset();
        openUntil.reset();
    }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QList<QVariant>& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        // Blocks the queue's thread until the compositor answers or timeout() passes, so every
        // later task on the queue waits behind it.
        return bus.call(m, QDBus::Block, timeout());
    }
    // Calls and fails the open with `what` and the compositor's reason.
    QDBusMessage require(const std::string& what, const QString& service, const QString& path, const QString& interface,
                         const QString& method, const QList<QVariant>& args = {}) {
        const QDBusMessage reply = call(service, path, interface, method, args);
        if (reply.type() != QDBusMessage::ReplyMessage) fail(what + " (" + errorText(reply) + ")");
        return reply;
    }
    // Tells the compositor without waiting for its answer.
    void send(const QString& method, const QList<QVariant>& args) {
        if (rd.isEmpty()) return;
        QDBusMessage m = QDBusMessage::createMethodCall(rdName, rd, rdSession, method);
        m.setArguments(args);
        bus.send(m);
    }

    // The compositor counts as present only while both names are owned; losing either ends any
    // open session.
    void checkNames() {
        bool present = false;
        if (bus.isConnected() && bus.interface()) {
            const auto rdOwned = bus.interface()->isServiceRegistered(rdName);
            const auto scOwned = bus.interface()->isServiceRegistered(scName);
            present = rdOwned.isValid() && rdOwned.value() && scOwned.isValid() && scOwned.value();
        }
        self.offered_ = present;
        if (!present && !rd.isEmpty()) ended("GNOME's compositor left the session bus");
    }

    // An error reply gives an empty list. monitors() turns that into an error, while openLocked
    // lets the compositor pick its primary monitor.
    std::vector<MutterMonitor> monitorsLocked() {
        const QDBusMessage reply = call(displayConfigName, displayConfigPath, displayConfigName, "GetCurrentState");
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return parseMutterMonitors(reply.arguments());
    }

    // Any earlier session is stopped first. The calls then follow the order the compositor needs:
    // a remote-desktop session, its id, a screen cast created with that id, one recorded stream
    // per monitor, and Start.
    void openLocked(std::shared_ptr<std::promise<Opened>> promise, OnClosed closedCallback,
                    std::chrono::steady_clock::time_point until) {
        stopLocked();
        openUntil = until;
        const OpenCalls calls(*this);
        // Incremented before any call is made, so a close(token) meant for the previous session no
        // longer matches, even if this open fails.
        ++token;
        onClosed = std::move(closedCallback);
        try {
            if (!bus.isConnected()) fail("no session bus (" + bus.lastError().message().toStdString() + ")");
            std::vector<MutterMonitor> monitors = monitorsLocked();
            if (monitors.empty()) monitors.push_back({}); // the compositor's own choice: its primary monitor
            rd = require("GNOME's remote desktop refused a session", rdName, rdPath, rdName, "CreateSession")
                     .arguments()
                     .value(0)
                     .value<QDBusObjectPath>()
                     .path();
            if (rd.isEmpty()) fail("GNOME's remote desktop gave no session");
            // Closed is watched as soon as the session's path is known, so the compositor ending
            // the session reaches sessionClosed.
            bus.connect(rdName, rd, rdSession, "Closed", &listener, SLOT(closed(QDBusMessage)));
            learnClipboardOffer();
            const QDBusVariant id =
                require("the remote-desktop session has no id", rdName, rd, properties, "Get", {rdSession, "SessionId"})
                    .arguments()
                    .value(0)
                    .value<QDBusVariant>();
            // The screen cast is tied to the remote-desktop session through its id, so the
            // pictures and the input belong to one session.
            QVariantMap scOptions;
            scOptions.insert("remote-desktop-session-id", id.variant());
            sc = require("GNOME's screen cast refused a session", scName, scPath, scName, "CreateSession", {scOptions})
                     .arguments()
                     .value(0)
                     .value<QDBusObjectPath>()
                     .path();
            QVariantMap recordOptions;
            recordOptions.insert("cursor-mode", QVariant::fromValue(cursorEmbedded));
            // One stream per monitor; each stream's node stays 0 until PipeWireStreamAdded names
            // it.
            for (const MutterMonitor& m : monitors) {
                const QString path = require("GNOME would not record monitor " + m.connector, scName, sc, scSession,
                                             "RecordMonitor", {QString::fromStdString(m.connector), recordOptions})
                                         .arguments()
                                         .value(0)
                                         .value<QDBusObjectPath>()
                                         .path();
                bus.connect(scName, path, scStream, "PipeWireStreamAdded", &listener,
                            SLOT(streamAdded(uint, QDBusMessage)));
                streams.push_back({m, path.toStdString(), 0});
            }
            // The promise moves into opening only here. A failure before this line reaches the
            // caller through promise, a failure from Start through opening, and the catch covers
            // both.
            opening = std::move(promise);
            // Start does not finish the open; streamAdded does, once every stream has its node.
            require("GNOME would not start the remote-desktop session", rdName, rd, rdSession, "Start");
            self.open_ = true;
        } catch (...) {
            if (promise) promise->set_exception(std::current_exception());
            if (opening) opening->set_exception(std::current_exception());
            settle();
            stopLocked();
            return;
        }
    }

    // Searches the session's introspection XML for EnableClipboard. The warning is printed the
    // first time the answer is none and whenever it turns from offered to none, not on every open.
    void learnClipboardOffer() {
        const QDBusMessage xml =
            call(rdName, rd, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        const bool offered =
            xml.type() == QDBusMessage::ReplyMessage && xml.arguments().value(0).toString().contains("EnableClipboard");
        const std::lock_guard guard(offerLock);
        if (!offered && clipboardOffered != false)
            print("⚠︎ clipboard text unavailable — GNOME's remote-desktop session here has no clipboard calls");
        clipboardOffered = offered;
    }

    // Records the node for the stream with the matching path. Only when every stream has a node
    // and an open is awaited does this finish it; a signal that arrives later only updates the
    // node.
    void streamAdded(uint32_t node, const QString& path) {
        bool all = true;
        for (MutterStream& s : streams) {
            if (QString::fromStdString(s.path) == path) s.node = node;
            all = all && s.node != 0;
        }
        if (!all || !opening) return;
        const OpenCalls calls(*this);
        for (MutterStream& s : streams) {
            // Where the compositor put the stream and how big its pictures are.
            const QDBusMessage reply =
                call(scName, QString::fromStdString(s.path), properties, "Get", {scStream, "Parameters"});
            // A failed Get leaves the monitor as GetCurrentState described it.
            if (reply.type() == QDBusMessage::ReplyMessage)
                applyStreamParameters(s.monitor, reply.arguments().value(0).value<QDBusVariant>().variant());
        }
        // Unless setPointerStream has already chosen one, pointer positions are measured on the
        // first stream.
        if (pointerStream.isEmpty()) pointerStream = QString::fromStdString(streams.front().path);
        // The compositor makes a session's pointer and keyboard at their first events and loses the
        // first key press: a move by nothing and a tap of Shift make them now, before the controller's.
        send("NotifyPointerMotionRelative", {0.0, 0.0});
        send("NotifyKeyboardKeysym", {uint32_t{0xffe1}, true}); // Shift_L
        send("NotifyKeyboardKeysym", {uint32_t{0xffe1}, false});
        enableClipboard();
        // The result carries the streams, with their nodes and monitors, and the token that
        // close(token) takes.
        opening->set_value(Opened{streams, token});
        settle();
    }

    // Needs a session, a set ownerChanged callback and an offer. It is called both at the end of
    // an open and from setClipboardEvents, so whichever of the two comes last enables the
    // clipboard.
    void enableClipboard() {
        if (rd.isEmpty() || !clipboard.ownerChanged) return;
        {
            const std::lock_guard guard(offerLock);
            if (!clipboardOffered.value_or(false)) return;
        }
        bus.connect(rdName, rd, rdSession, "SelectionOwnerChanged", &listener, SLOT(ownerChanged(QVariantMap)));
        bus.connect(rdName, rd, rdSession, "SelectionTransfer", &listener, SLOT(transfer(QString, uint)));
        const QDBusMessage reply = call(rdName, rd, rdSession, "EnableClipboard", {QVariantMap{}});
        if (reply.type() != QDBusMessage::ReplyMessage)
            print("⚠︎ GNOME would not share its clipboard with the agent (" + errorText(reply) + ")");
    }

    // The compositor's session-is-owner flag is passed on unchanged alongside the offered types.
    void ownerChanged(const QVariantMap& change) {
        if (!clipboard.ownerChanged) return;
        std::vector<std::string> types;
        for (const QString& t : mimeTypesOf(change.value("mime-types")))
            types.push_back(t.toStdString());
        clipboard.ownerChanged(types, change.value("session-is-owner").toBool());
    }

    // Closed from a path that is not the current session's is ignored.
    void sessionClosed(const QString& path) {
        if (path != rd && path != sc) return;
        ended("GNOME ended the remote-desktop session");
    }

    // An open still awaited fails with the reason. onClosed is taken out before forget clears it
    // and is called last, once State has already dropped the session.
    void ended(const std::string& why) {
        if (opening) {
            opening->set_exception(std::make_exception_ptr(AgentError(AgentError::Kind::capture, why)));
            settle();
        }
        const OnClosed told = std::move(onClosed);
        forget();
        if (told) told(why);
    }

    // Drops what we knew of the session without telling the compositor.
    void forget() {
        if (!rd.isEmpty()) {
            bus.disconnect(rdName, rd, rdSession, "Closed", &listener, SLOT(closed(QDBusMessage)));
            bus.disconnect(rdName, rd, rdSession, "SelectionOwnerChanged", &listener, SLOT(ownerChanged(QVariantMap)));
            bus.disconnect(rdName, rd, rdSession, "SelectionTransfer", &listener, SLOT(transfer(QString, uint)));
        }
        for (const MutterStream& s : streams)
            bus.disconnect(scName, QString::fromStdString(s.path), scStream, "PipeWireStreamAdded", &listener,
                           SLOT(streamAdded(uint, QDBusMessage)));
        streams.clear();
        rd.clear();
        sc.clear();
        pointerStream.clear();
        onClosed = nullptr;
        self.open_ = false;
    }

    // An awaited open fails with "the session was closed". Stop is sent only when there was a
    // session, and only after forget has disconnected its signals, so the Closed it causes reaches
    // nothing.
    void stopLocked() {
        if (opening) {
            opening->set_exception(
                std::make_exception_ptr(AgentError(AgentError::Kind::capture, "the session was closed")));
        }
        settle();
        const QString path = rd;
        forget();
        // Stopping the remote-desktop session stops the screen cast tied to it.
        if (!path.isEmpty()) call(rdName, path, rdSession, "Stop");
    }
};

MutterSession::MutterSession() : MutterSession(Options{}) {}

// Waits for State on the queue, so the bus has been reached and offered_ set before the
// constructor returns.
MutterSession::MutterSession(Options options) : queue_(std::make_unique<SerialQueue>("dovrel.gnome")) {
    queue_->sync([&] { state_ = std::make_unique<State>(*this, options); });
}

// State goes first, on its own thread, and the queue itself after it.
MutterSession::~MutterSession() {
    queue_->sync([this] { state_.reset(); });
    queue_.reset();
}

// Read on the caller's thread under the lock, without going through the queue.
std::optional<bool> MutterSession::clipboardOffered() const {
    const std::lock_guard guard(state_->offerLock);
    return state_->clipboardOffered;
}

std::vector<MutterMonitor> MutterSession::monitors() {
    std::vector<MutterMonitor> out;
    queue_->sync([&] { out = state_->monitorsLocked(); });
    if (out.empty()) throw AgentError(AgentError::Kind::capture, "GNOME lists no monitor");
    return out;
}

// Posts the open and waits on the caller's thread until the deadline, which the queue's calls also
// respect through openUntil. On time-out, close() stops whatever the queue has built, and the
// error gives whole seconds: 2500 ms reads as 2 s.
MutterSession::Opened MutterSession::open(OnClosed onClosed, std::chrono::milliseconds timeout) {
    auto promise = std::make_shared<std::promise<Opened>>();
    std::future<Opened> result = promise->get_future();
    const auto until = std::chrono::steady_clock::now() + timeout;
    queue_->post([this, promise, until, onClosed = std::move(onClosed)]() mutable {
        state_->openLocked(promise, std::move(onClosed), until);
    });
    if (result.wait_until(until) != std::future_status::ready) {
        close();
        throw AgentError(AgentError::Kind::capture,
                         "GNOME's screen cast sent no stream within " + std::to_string(timeout.count() / 1000) + " s");
    }
    // Rethrows the failure that openLocked, ended or stopLocked set.
    return result.get();
}

void MutterSession::close() {
    queue_->sync([this] { state_->stopLocked(); });
}

// Stops only when no newer open has been made since the one this token names; an older token does
// nothing.
void MutterSession::close(uint64_t token) {
    queue_->sync([this, token] {
        if (token == state_->token) state_->stopLocked();
    });
}

void MutterSession::setPointerStream(const std::string& path) {
    queue_->post([this, path] { state_->pointerStream = QString::fromStdString(path); });
}

// Positions arrive in the compositor's overall layout and are made relative to the stream's
// monitor: with that monitor at x 1920, a point at 2000 becomes 80. Nothing is sent when no stream
// matches.
void MutterSession::pointerMotion(double x, double y) {
    queue_->post([this, x, y] {
        // The compositor takes positions on the stream's own monitor.
        for (const MutterStream& s : state_->streams) {
            if (QString::fromStdString(s.path) != state_->pointerStream) continue;
            state_->send("NotifyPointerMotionAbsolute", {state_->pointerStream, x - s.monitor.x, y - s.monitor.y});
            return;
        }
    });
}

void MutterSession::pointerButton(int32_t evdevButton, bool pressed) {
    queue_->post([this, evdevButton, pressed] { state_->send("NotifyPointerButton", {evdevButton, pressed}); });
}

void MutterSession::pointerAxisDiscrete(uint32_t axis, int32_t steps) {
    queue_->post([this, axis, steps] { state_->send("NotifyPointerAxisDiscrete", {axis, steps}); });
}

void MutterSession::keysym(uint32_t keysym, bool pressed) {
    queue_->post([this, keysym, pressed] { state_->send("NotifyKeyboardKeysym", {keysym, pressed}); });
}

// A blocking property read used as a round trip: messages on one connection arrive in order, so
// its answer comes after the input sent before it.
void MutterSession::waitIdle() {
    queue_->sync([this] {
        if (state_->rd.isEmpty()) return;
        state_->call(rdName, state_->rd, properties, "Get", {rdSession, "SessionId"});
    });
}

// The events are stored on the queue and the clipboard is enabled right away if a session already
// offers it.
void MutterSession::setClipboardEvents(MutterClipboardEvents events) {
    queue_->post([this, events = std::move(events)] {
        state_->clipboard = events;
        state_->enableClipboard();
    });
}

void MutterSession::setSelection(const std::vector<std::string>& mimeTypes) {
    QStringList types;
    for (const std::string& t : mimeTypes)
        types << QString::fromStdString(t);
    queue_->post([this, types] {
        if (state_->rd.isEmpty()) return;
        QVariantMap options;
        options.insert("mime-types", types);
        const QDBusMessage reply = state_->call(rdName, state_->rd, rdSession, "SetSelection", {options});
        if (reply.type() != QDBusMessage::ReplyMessage)
            print("⚠︎ clipboard text from the controller could not be offered to GNOME (" + errorText(reply) + ")");
    });
}

// done is always called on the queue's thread, with an empty descriptor when there is no session
// or the call fails.
void MutterSession::selectionRead(const std::string& mimeType, std::function<void(UniqueFd)> done) {
    queue_->post([this, mime = QString::fromStdString(mimeType), done = std::move(done)] {
        if (state_->rd.isEmpty()) return done({});
        done(fdOf(state_->call(rdName, state_->rd, rdSession, "SelectionRead", {mime})));
    });
}

// serial is the one a SelectionTransfer signal gave; the descriptor returned is where the
// controller's data is written.
void MutterSession::selectionWrite(uint32_t serial, std::function<void(UniqueFd)> done) {
    queue_->post([this, serial, done = std::move(done)] {
        if (state_->rd.isEmpty()) return done({});
        done(fdOf(state_->call(rdName, state_->rd, rdSession, "SelectionWrite", {serial})));
    });
}

void MutterSession::selectionWriteDone(uint32_t serial, bool success) {
    queue_->post([this, serial, success] { state_->send("SelectionWriteDone", {serial, success}); });
}

} // namespace dovrel::agent

#include "MutterSession.moc"
