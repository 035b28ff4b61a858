/*
 * Fronts the session client for the Qt window. Calls made on the caller's thread become closures
 * that are posted to, or run synchronously on, a serial queue that owns the ClientCore. The core
 * reports back through the publish and show methods, which store view state and emit Qt change
 * signals. Keychain work runs on a SecretsThread, and the core hears `identityKnown` only once the
 * identity load there has finished. Relay credentials are resolved on the calling thread before
 * posting, so the core receives a finished RelayIdentity. Most publish methods compare first and
 * emit only on a real change; phase, displays, deck stats and agent errors always emit.
 */
#include "controller/client/session/WEXClient.h"

#include <QMetaObject>
#include <QVariantMap>

#include "controller/client/session/ClientCore.h"
#include "controller/client/session/Endpoints.h"
#include "controller/platform/KeychainSecretStore.h"
#include "controller/platform/SecretsThread.h"
#include "controller/platform/UserDefaults.h"
#include "runtime/Scheduler.h"

namespace dovrel::controller {

namespace {
// An empty code becomes nullopt, so the core sees no code at all rather than an empty one.
std::optional<std::string> codeArgument(const std::string& code) {
    if (code.empty()) return std::nullopt;
    return code;
}

std::shared_ptr<UserDefaults> securityDefaults(const ClientConfig& config) {
    return std::make_shared<UserDefaults>(
        config.settingsPath.empty() ? UserDefaults::defaultPath() : config.settingsPath, config.arguments);
}

std::shared_ptr<SecretsThread> secretsOf(const ClientConfig& config) {
    // A SecretsThread supplied in the config is shared as it is. Otherwise a new thread wraps the
    // configured store, or a system store when none is set.
    if (config.secretsThread) return config.secretsThread;
    // Without the program's store, what an earlier version may have put in the keychain is asked for.
    return std::make_shared<SecretsThread>(config.secrets ? config.secrets
                                                          : makeSystemSecretStore(KeyringIndex::Unlisted::unknown));
}

// A new identity is kept on the secrets thread: a keychain's prompt holds up no session.
ClientSecurity::Keep keepOn(const std::shared_ptr<SecretsThread>& secrets) {
    // Holds the thread weakly so the callback does not keep it alive; once the thread is gone, a
    // new identity is dropped rather than kept. The identity is copied into the posted task
    // because the store writes it later, on that thread.
    return [weak = std::weak_ptr<SecretsThread>(secrets)](const wex::DeviceIdentity& identity) {
        if (const auto thread = weak.lock())
            thread->post([identity](SecretStore& store) { ClientSecurity::keepIdentity(store, identity); });
    };
}
} // namespace

WEXClient::WEXClient(ClientConfig config, std::shared_ptr<const StoredRelayAccount> relayAccount, QObject* parent)
    : QObject(parent), config_(std::move(config)), relayAccount_(std::move(relayAccount)), secrets_(secretsOf(config_)),
      security_(std::make_shared<ClientSecurity>(securityDefaults(config_), keepOn(secrets_))),
      queue_(std::make_unique<SerialQueue>("dovrel.client")) {
    Scheduler& clock = config_.scheduler ? *config_.scheduler : realScheduler();
    // The core is built inside `sync`, so it is created on the client thread, and both `core_` and
    // `decoder_` are set before the constructor goes on. The decoder pointer is kept so the view
    // methods can reach it directly.
    queue_->sync([&] {
        core_ = std::make_unique<ClientCore>(*this, config_, security_, clock);
        decoder_ = &core_->decoder();
    });
    // The identity is read off this thread: a keychain waiting for its unlock prompt holds up no
    // window. Dials asked for meanwhile wait in the core; on a first start nothing is stored, and
    // nothing is asked of the keychain (KeychainSecretStore), so they go at once.
    secrets_->ask<std::optional<std::string>>(
        [security = security_](SecretStore& store) {
            // Runs on the secrets thread. Only the optional unreadable message is handed back; the
            // loaded identity itself goes straight into the shared ClientSecurity.
            ClientSecurity::IdentityLoad loaded = ClientSecurity::loadIdentity(security->defaults(), store);
            auto unreadable = loaded.unreadable;
            security->setIdentity(std::move(loaded));
            return unreadable;
        },
        this,
        [this](std::optional<std::string> unreadable) {
            // Runs once the load is done, with `this` as its context. `identityKnown` is posted
            // whether or not the identity could be read, so waiting dials go ahead in both cases.
            postToCore([](ClientCore& c) { c.identityKnown(); });
            if (!unreadable) return;
            identityProblem_ = QString::fromStdString(*unreadable);
            emit identityProblemChanged();
        });
}

WEXClient::~WEXClient() {
    // The core's sockets and timers belong to the client thread: they go there, before the thread.
    queue_->sync([&] { core_.reset(); });
    queue_.reset();
}

void WEXClient::postToCore(std::function<void(ClientCore&)> fn) {
    // Captures the raw core pointer, not `this`: the task uses only the core, which the destructor
    // frees on this same queue.
    ClientCore* core = core_.get();
    queue_->post([core, fn = std::move(fn)] { fn(*core); });
}

void WEXClient::runOnClientThread(const std::function<void(ClientCore&)>& fn) {
    // Blocks the caller until `fn` has run on the client thread, which is why `fn` can be captured
    // by reference.
    queue_->sync([&] { fn(*core_); });
}

void WEXClient::connectToHost(const QString& host, const QString& code) {
    connectToMachine(host, {}, std::nullopt, code);
}

void WEXClient::connectToMachine(const QString& host, const QString& name, const std::optional<RelayDial>& relay,
                                 const QString& code) {
    // `sessionEnding` is emitted on the caller's thread before the dial is posted.
    emit sessionEnding();
    std::optional<RelayRoute> route;
    // With relay details, the route is resolved here, so the core gets the LAN address and a relay
    // fallback in one `connectLan` call.
    if (relay)
        route = RelayRoute{relay->room, relay->name, relayIdentityFor(relay->account, relay->token, relay->relay)};
    postToCore([host = host.toStdString(), name = name.toStdString(), code = codeArgument(code.toStdString()),
                route = std::move(route)](ClientCore& c) mutable { c.connectLan(host, name, code, std::move(route)); });
}

wex::RelayIdentity WEXClient::relayIdentityFor(const std::optional<std::string>& account,
                                               const std::optional<std::string>& token,
                                               const std::optional<std::string>& relay) const {
    // The stored relay account is read here, on the main thread, like every other keychain read.
    std::optional<wex::RelayIdentity> stored;
    // The stored account is read only when the dial lacks a non-empty account or a non-empty
    // token. Example: account "a" with token "" still reads the stored identity.
    if (!(account && token && !account->empty() && !token->empty())) stored = relayAccount_->storedRelayIdentity();
    return chooseRelayIdentity(account, token, relay, stored, config_.defaultRelayHost, config_.defaultRelayPort);
}

void WEXClient::connectViaRelay(const RelayDial& dial, const std::string& code) {
    emit sessionEnding();
    const wex::RelayIdentity identity = relayIdentityFor(dial.account, dial.token, dial.relay);
    postToCore([room = dial.room, name = dial.name, identity, code = codeArgument(code)](ClientCore& c) {
        c.connectRelay(room, name, identity, code);
    });
}

void WEXClient::connectViaRelay(const QString& room, const QString& name, const QString& code) {
    // An empty account, token and relay make `relayIdentityFor` read the stored account.
    connectViaRelay(RelayDial{room.toStdString(), name.toStdString(), {}, {}, {}}, code.toStdString());
}

void WEXClient::disconnectSession() {
    emit sessionEnding();
    postToCore([](ClientCore& c) { c.disconnect(); });
}

void WEXClient::disconnectSessionNow() {
    // Unlike `disconnectSession`, this runs the disconnect synchronously on the client thread and
    // emits no `sessionEnding`; the caller waits until it has finished.
    queue_->sync([this] { core_->disconnect(); });
}

void WEXClient::cancelPairing() {
    postToCore([](ClientCore& c) { c.cancelPairing(); });
}

void WEXClient::revokePairing(const std::string& deviceId, const std::string& host, const std::string& name,
                              const std::optional<RelayDial>& relay, std::function<void(UnpairOutcome)> done) {
    // An empty deviceId returns at once, and `done` is then never called.
    if (deviceId.empty()) return;
    // The target starts without a relay identity, so it is reached only by its host unless relay
    // details are given or the host is empty. With no relay details, the identity comes from the
    // stored account and the configured defaults.
    UnpairTarget target{deviceId, host, name, std::nullopt};
    // Without a host the relay is the only way, with whatever credentials there are.
    if (relay || host.empty())
        target.relay = relay ? relayIdentityFor(relay->account, relay->token, relay->relay)
                             : relayIdentityFor(std::nullopt, std::nullopt, std::nullopt);
    postToCore([target = std::move(target), done = std::move(done)](ClientCore& c) mutable {
        c.revokePairing(target, std::move(done));
    });
}

void WEXClient::startDemo() {
    // The demo publishes a fixed picture size, phase, latency, frame rate and status here, on the
    // caller's thread, before the core is asked to start it.
    publishRemoteSize(QSizeF(1470, 956));
    publishPhase(Phase::of(PhaseKind::connected));
    publishLatencyMs(22);
    publishFps(60);
    publishStatus(QStringLiteral("demo · encrypted"));
    postToCore([](ClientCore& c) { c.startDemo(); });
}

void WEXClient::sendInputPayload(uint64_t session, wex::Bytes payload) {
    // Input for session 0, or for any session other than the one in `inputSession_`, is dropped
    // here before any hop to the client thread.
    if (session == 0 || session != inputSession_.load()) return;
    postToCore([session, payload = std::move(payload)](ClientCore& c) { c.sendInput(session, payload); });
}

void WEXClient::sendSessionCommand(uint64_t session, wex::SessionCmd command) {
    if (session == 0 || session != inputSession_.load()) return;
    postToCore([session, command](ClientCore& c) { c.sendSessionCommand(session, command); });
}

void WEXClient::switchDisplay(int index) {
    // The index is sent as one byte, so anything outside 0 to 255 is ignored. The streaming
    // display is updated at once, before the agent sends a new display list.
    if (index < 0 || index > 255) return;
    if (index != streamingDisplay_) {
        streamingDisplay_ = index;
        emit streamingDisplayChanged();
    }
    postToCore([display = static_cast<uint8_t>(index)](ClientCore& c) {
        c.sendControlSecure(wex::StreamStart{0, display}.encode(), wex::ControlType::streamStart);
    });
}

QSizeF WEXClient::remoteBounds() const {
    // Each side falls back on its own: a remote size of 0 × 900 gives 1280 × 900, and an empty
    // size gives 1280 × 720.
    return QSizeF(remoteSize_.width() > 0 ? remoteSize_.width() : 1280,
                  remoteSize_.height() > 0 ? remoteSize_.height() : 720);
}

void WEXClient::attachVideoSurface(const std::shared_ptr<VideoSurface>& surface) { decoder_->setSurface(surface); }

uint64_t WEXClient::displayedFrames() const { return decoder_->displayed(); }

std::optional<int64_t> WEXClient::agentClockOffsetUs() const { return core_->agentClock().offsetUs(); }

std::optional<int64_t> WEXClient::pictureAgeUs(uint32_t ptsUs, Instant now) const {
    // `now` is turned into microseconds since its clock's epoch, the unit `ageUs` takes alongside
    // the picture's `ptsUs`.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    return core_->agentClock().ageUs(ptsUs, us);
}

void WEXClient::toggleAudio() {
    audioMuted_ = !audioMuted_;
    emit audioMutedChanged();
    postToCore([muted = audioMuted_](ClientCore& c) { c.setAudioMuted(muted); });
}

QVariantList WEXClient::displaysForView() const {
    QVariantList out;
    // Each display becomes a map whose keys the view reads by name; its two flags are flattened
    // into booleans.
    for (const auto& d : displays_) {
        QVariantMap m;
        m["displayId"] = d.displayId;
        m["width"] = d.width;
        m["height"] = d.height;
        m["originX"] = d.originX;
        m["originY"] = d.originY;
        m["primary"] = d.flags.contains(wex::DisplayFlag::primary);
        m["streaming"] = d.flags.contains(wex::DisplayFlag::streaming);
        m["name"] = QString::fromStdString(d.name);
        out.push_back(m);
    }
    return out;
}

QVariant WEXClient::deckStatForView() const {
    // With no stats yet, an invalid QVariant is returned instead of a map.
    if (!deckStat_) return {};
    QVariantMap m;
    m["cpu"] = deckStat_->cpu;
    m["ram"] = deckStat_->ram;
    m["battery"] = deckStat_->battery;
    m["flags"] = deckStat_->flags;
    return m;
}

QVariant WEXClient::fileProgressForView() const { return fileProgress_ ? QVariant(*fileProgress_) : QVariant(); }

QVariant WEXClient::lastAgentErrorForView() const {
    return lastAgentError_ ? QVariant(QString::fromStdString(*lastAgentError_)) : QVariant();
}

void WEXClient::setTargetKind(const QString& kind) {
    if (kind == targetKind_) return;
    targetKind_ = kind;
    emit targetKindChanged();
}

void WEXClient::publishSessionWay(bool viaRelay, int videoPort) {
    // The relay flag and the video port are published together: a change to either emits the
    // single `sessionWayChanged`.
    if (viaRelay == sessionViaRelay_ && videoPort == videoPort_) return;
    sessionViaRelay_ = viaRelay;
    videoPort_ = videoPort;
    emit sessionWayChanged();
}

void WEXClient::publishStatus(const QString& s) {
    if (s == status_) return;
    status_ = s;
    emit statusChanged();
}

void WEXClient::publishPhase(const Phase& p) {
    // Published even when equal: a second `rejected` with the same text is a new refusal.
    phase_ = p;
    emit phaseChanged();
    // A re-dial that ends in a refusal, a request for the code or a disconnect is no longer reconnecting:
    // what it ended in is what the window shows.
    if (p.kind == PhaseKind::rejected || p.kind == PhaseKind::needsCode || p.kind == PhaseKind::disconnected)
        publishReconnecting(false);
}

void WEXClient::publishReconnecting(bool on) {
    // A reason is only ever set while reconnecting, and goes with it.
    if (on == reconnecting_) return;
    reconnecting_ = on;
    // The reason is cleared together with the flag, so a later reconnect never shows a stale one.
    if (!on) reconnectReason_.clear();
    emit reconnectingChanged();
}

void WEXClient::publishReconnectingIfConnected(const QString& reason) {
    // A re-dial that got as far as a handshake has left the connected phase: it is still the session's.
    if (phase_.kind != PhaseKind::connected && !reconnecting_) return;
    if (reconnecting_ && reason == reconnectReason_) return;
    reconnecting_ = true;
    reconnectReason_ = reason;
    emit reconnectingChanged();
}

void WEXClient::publishReconnectReason(const QString& reason) {
    // Only changes the reason of a reconnect already shown; it never starts one.
    if (!reconnecting_ || reason == reconnectReason_) return;
    reconnectReason_ = reason;
    emit reconnectingChanged();
}

void WEXClient::publishFps(int fps) {
    if (fps == fps_) return;
    fps_ = fps;
    emit fpsChanged();
}

void WEXClient::publishLatencyMs(int ms) {
    if (ms == latencyMs_) return;
    latencyMs_ = ms;
    emit latencyMsChanged();
}

void WEXClient::publishHasFirstFrame(bool on) {
    if (on == hasFirstFrame_) return;
    hasFirstFrame_ = on;
    emit hasFirstFrameChanged();
}

void WEXClient::publishRemoteSize(const QSizeF& size) {
    if (size == remoteSize_) return;
    remoteSize_ = size;
    emit remoteSizeChanged();
}

void WEXClient::publishDisplays(const std::vector<wex::DisplayInfo>& displays, int streaming) {
    // The displays are replaced and signalled every time without comparing; the streaming index
    // emits only when it moves.
    displays_ = displays;
    emit displaysChanged();
    if (streaming != streamingDisplay_) {
        streamingDisplay_ = streaming;
        emit streamingDisplayChanged();
    }
}

void WEXClient::publishDeckStat(const wex::DeckStat& stat) {
    // Emits on every update, even an identical one, so each stats message reaches the view.
    deckStat_ = stat;
    emit deckStatChanged();
}

void WEXClient::publishAgentError(const std::string& text) {
    // A file being sent is no longer shown as in progress.
    if (fileProgress_) {
        fileProgress_.reset();
        emit fileProgressChanged();
    }
    // The same text twice still emits, so a repeated error is shown again.
    lastAgentError_ = text;
    emit lastAgentErrorChanged();
}

void WEXClient::clearLastAgentError() {
    if (!lastAgentError_) return;
    lastAgentError_.reset();
    emit lastAgentErrorChanged();
}

void WEXClient::publishAgentDeviceId(const QString& id) {
    if (id == agentDeviceId_) return;
    agentDeviceId_ = id;
    emit agentDeviceIdChanged();
}

void WEXClient::publishPictureRefusal(const QString& text) {
    if (text == pictureRefusal_) return;
    pictureRefusal_ = text;
    emit pictureRefusalChanged();
}

void WEXClient::publishLinkTooSlow(bool on) {
    if (on == linkTooSlow_) return;
    linkTooSlow_ = on;
    emit linkTooSlowChanged();
}

void WEXClient::sendControl(wex::ControlType type, wex::Bytes payload) {
    postToCore([type, payload = std::move(payload)](ClientCore& c) { c.sendControlSecure(payload, type); });
}

void WEXClient::currentSession(std::function<void(SessionRef)> reply) {
    // `reply` is called inside the core's task, so it runs on the client thread, not the caller's.
    postToCore([reply = std::move(reply)](ClientCore& c) { reply(c.sessionRef()); });
}

void WEXClient::sendInSession(SessionRef session, wex::ControlType type, wex::Bytes payload,
                              std::function<void(bool sent)> done) {
    postToCore([session = std::move(session), type, payload = std::move(payload), done = std::move(done)](
                   ClientCore& c) mutable { c.sendInSession(session, type, payload, std::move(done)); });
}

void WEXClient::showFileProgress(std::optional<double> progress) {
    if (progress == fileProgress_) return;
    fileProgress_ = progress;
    emit fileProgressChanged();
}

void WEXClient::showFileSent(const std::string& name) { emit fileSent(QString::fromStdString(name)); }

void WEXClient::showFileFailure(const std::string& text) {
    // Clearing the progress emits `fileProgressChanged` only if a transfer was shown. The error
    // then emits even when its text is unchanged.
    showFileProgress(std::nullopt);
    lastAgentError_ = text;
    emit lastAgentErrorChanged();
}

} // namespace dovrel::controller
