/*
 * Implements the window model's setters, its forwarding of window requests and its refreshes of
 * sampled system state. Every setter goes through assign, which checks the thread, drops unchanged
 * values and emits the matching change signal. The invokables pass straight to the AgentCommands
 * reference. Refreshes read the sampler, either on the caller's thread or on a worker from the
 * global thread pool. They then post the result through onMainThread, where a QPointer skips it if
 * the model has been destroyed meanwhile.
 */
#include "agent/shell/AppModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include "runtime/SignalStack.h"

namespace dovrel::agent {

namespace {

// Takes the signal as a pointer to member so one helper serves every property; the equality test
// is what keeps a repeated value from notifying, and Q_ASSERT catches an off-thread write only in
// debug builds.
template <typename T, typename Signal> void assign(AppModel* model, T& field, const T& value, Signal changed) {
    Q_ASSERT(QThread::currentThread() == model->thread());
    if (field == value) return;
    field = value;
    // The field is written before the signal goes out, so a slot that reads the getter sees the
    // new value.
    emit(model->*changed)();
}

// Runs `apply` on the main thread if the model still exists then. The weak pointer is only looked at
// there, where the model is destroyed.
template <typename Apply> void onMainThread(const QPointer<AppModel>& model, Apply apply) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, before one is created or after it is gone, the change is dropped
    // rather than posted.
    if (!app) return;
    // Queued on the application object, which lives on the main thread, so the lambda runs there
    // whichever thread posts it.
    QMetaObject::invokeMethod(
        app,
        [model, apply = std::move(apply)]() mutable {
            if (model) apply(*model);
        },
        Qt::QueuedConnection);
}

} // namespace

// commands_ is held by reference, so the AgentCommands must outlive this model; the sampler is
// shared with any background task still running.
AppModel::AppModel(AgentCommands& commands, std::shared_ptr<AppModelSampler> sampler, QObject* parent)
    : QObject(parent), commands_(commands), sampler_(std::move(sampler)) {}
AppModel::~AppModel() = default;

void AppModel::setPairingCode(const QString& v) { assign(this, pairingCode_, v, &AppModel::pairingCodeChanged); }
void AppModel::setResting(bool v) { assign(this, resting_, v, &AppModel::restingChanged); }
void AppModel::setPairingURL(const QString& v) { assign(this, pairingURL_, v, &AppModel::pairingURLChanged); }
void AppModel::setDeviceId(const QString& v) { assign(this, deviceId_, v, &AppModel::deviceIdChanged); }
void AppModel::setLanIP(const QString& v) { assign(this, lanIP_, v, &AppModel::lanIPChanged); }
void AppModel::setWgIP(const QString& v) { assign(this, wgIP_, v, &AppModel::wgIPChanged); }
void AppModel::setMac(const QString& v) { assign(this, mac_, v, &AppModel::macChanged); }
void AppModel::setDeviceName(const QString& v) { assign(this, deviceName_, v, &AppModel::deviceNameChanged); }
void AppModel::setStatusText(const QString& v) { assign(this, statusText_, v, &AppModel::statusTextChanged); }
void AppModel::setConnectedClient(const QString& v) {
    assign(this, connectedClient_, v, &AppModel::connectedClientChanged);
}
void AppModel::setScreenRecording(bool v) { assign(this, screenRecording_, v, &AppModel::screenRecordingChanged); }
void AppModel::setAccessibility(bool v) { assign(this, accessibility_, v, &AppModel::accessibilityChanged); }
void AppModel::setClipboardText(bool v) { assign(this, clipboardText_, v, &AppModel::clipboardTextChanged); }
// Each field notifies on its own, so a sample that flips two permissions emits two signals and an
// unchanged one emits none.
void AppModel::setDesktopAccess(const DesktopAccess& a) {
    setScreenRecording(a.screenCapture);
    setAccessibility(a.inputControl);
    setClipboardText(a.clipboardText);
}
void AppModel::setWakeReady(bool v) { assign(this, wakeReady_, v, &AppModel::wakeReadyChanged); }
void AppModel::setOnBattery(bool v) { assign(this, onBattery_, v, &AppModel::onBatteryChanged); }
void AppModel::setVideoFps(int v) { assign(this, videoFps_, v, &AppModel::videoFpsChanged); }
void AppModel::setVideoPath(const QString& v) { assign(this, videoPath_, v, &AppModel::videoPathChanged); }
void AppModel::setGrantExpiryText(const QString& v) {
    assign(this, grantExpiryText_, v, &AppModel::grantExpiryTextChanged);
}
void AppModel::setGrantBusy(bool v) { assign(this, grantBusy_, v, &AppModel::grantBusyChanged); }
void AppModel::setGrantError(const QString& v) { assign(this, grantError_, v, &AppModel::grantErrorChanged); }
void AppModel::setGrantNotice(const QString& v) { assign(this, grantNotice_, v, &AppModel::grantNoticeChanged); }
void AppModel::setGrantTTLHours(double v) { assign(this, grantTTLHours_, v, &AppModel::grantTTLHoursChanged); }
void AppModel::setShareCode(const QString& v) { assign(this, shareCode_, v, &AppModel::shareCodeChanged); }
void AppModel::setShareCodeNote(const QString& v) { assign(this, shareCodeNote_, v, &AppModel::shareCodeNoteChanged); }
void AppModel::setShareCodeExpiresAt(const QDateTime& v) {
    assign(this, shareCodeExpiresAt_, v, &AppModel::shareCodeExpiresAtChanged);
}
void AppModel::setAccount(const QString& v) { assign(this, account_, v, &AppModel::accountChanged); }
void AppModel::setAccountBusy(bool v) { assign(this, accountBusy_, v, &AppModel::accountBusyChanged); }
void AppModel::setAccountError(const QString& v) { assign(this, accountError_, v, &AppModel::accountErrorChanged); }
void AppModel::setCodePairingPaused(bool v) {
    assign(this, codePairingPaused_, v, &AppModel::codePairingPausedChanged);
}
void AppModel::setWrongCodeAddresses(const QStringList& v) {
    assign(this, wrongCodeAddresses_, v, &AppModel::wrongCodeAddressesChanged);
}
void AppModel::setCodeDrawnAfterWrongCodes(const QString& v) {
    assign(this, codeDrawnAfterWrongCodes_, v, &AppModel::codeDrawnAfterWrongCodesChanged);
}

void AppModel::setSleepHold(SleepHold v) { assign(this, sleepHold_, v, &AppModel::sleepHoldChanged); }

void AppModel::newGrant(double ttlHours) { commands_.newGrant(ttlHours); }
void AppModel::cancelAllAccess() { commands_.cancelAllAccess(); }
void AppModel::disconnectSession() { commands_.disconnectSession(); }
void AppModel::createShareCode() { commands_.createShareCode(); }
// toStdString hands the agent UTF-8 copies of the texts.
void AppModel::signIn(const QString& account, const QString& password, bool create, const QString& invite) {
    commands_.signIn(account.toStdString(), password.toStdString(), create, invite.toStdString());
}
void AppModel::signOut() { commands_.signOut(); }
void AppModel::newPairingCode() { commands_.newPairingCode(); }
void AppModel::pairingCodeShown(bool shown) { commands_.pairingCodeShown(shown); }

// The task captures its own copy of the shared sampler, so sampling can finish even if the model
// is destroyed; work gets the weak pointer and should reach the model only through onMainThread.
template <typename Work> void AppModel::inBackground(Work work) {
    if (!sampler_) return;
    QThreadPool::globalInstance()->start(
        [sampler = sampler_, self = QPointer<AppModel>(this), work = std::move(work)]() mutable {
            // Arms this worker's signal stack before the possibly slow sampling, so a fatal signal
            // here can still be handled on its own stack.
            armSignalStack();
            work(*sampler, self);
        });
}

void AppModel::refreshPermissions() {
    // Runs the sample synchronously on the calling thread; with no sampler nothing is sampled or
    // posted.
    if (!sampler_) return;
    const DesktopAccess access = sampler_->desktopAccess();
    onMainThread(QPointer<AppModel>(this), [access](AppModel& m) { m.setDesktopAccess(access); });
}

void AppModel::refreshWakeStatus() {
    inBackground([](AppModelSampler& sampler, const QPointer<AppModel>& self) {
        // Both are sampled on the worker; a value that could not be told stays nullopt, and the
        // matching property keeps its last value.
        const std::optional<bool> wake = sampler.wakeOnMagicPacket();
        const std::optional<bool> battery = sampler.onBattery();
        onMainThread(self, [wake, battery](AppModel& m) {
            if (wake) m.setWakeReady(*wake);
            if (battery) m.setOnBattery(*battery);
        });
    });
}

void AppModel::refreshWGIP() {
    inBackground([](AppModelSampler& sampler, const QPointer<AppModel>& self) {
        // An empty result also gets posted, so wgIP is cleared when the overlay address goes away.
        const QString address = overlayAddress(sampler.ipv4Addresses());
        onMainThread(self, [address](AppModel& m) { m.setWgIP(address); });
    });
}

QString AppModel::overlayAddress(const std::vector<std::string>& addresses) {
    QString found;
    for (const std::string& a : addresses)
        if (a.rfind(overlayPrefix, 0) == 0) found = QString::fromStdString(a);
    return found;
}

} // namespace dovrel::agent
