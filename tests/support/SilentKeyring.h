#pragma once

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "ProcessUtil.h"
#include "TempHome.h"

namespace dovrel::test {

// A private session bus on which the Secret Service's name is owned by a keyring that never answers,
// as one waiting on a prompt nobody answers. It counts the calls made to it and tells of the first. The
// bus address is put into this process's environment, so it must be made before anything in the
// process first talks to the session bus; the bus is stopped, by its pid, when it goes.
class SilentKeyring {
public:
    SilentKeyring() {
        if (!haveCommand("dbus-daemon")) {
            reason_ = "dbus-daemon is not installed";
            return;
        }
        const auto bus =
            runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1 --address=unix:dir=" + dir_.str() +
                       " 2>/dev/null");
        const auto nl = bus.output.find('\n');
        if (bus.status != 0 || nl == std::string::npos) {
            reason_ = "dbus-daemon did not start";
            return;
        }
        const std::string address = bus.output.substr(0, nl);
        busPid_ = std::atoi(bus.output.c_str() + nl + 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        auto connection = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("keyring"));
        if (!connection.registerVirtualObject(QStringLiteral("/"), &keyring_, QDBusConnection::SubPath) ||
            !connection.registerService(QStringLiteral("org.freedesktop.secrets")))
            reason_ = "the keyring's name could not be taken on the private bus";
    }
    ~SilentKeyring() {
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring"));
        if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    }
    SilentKeyring(const SilentKeyring&) = delete;
    SilentKeyring& operator=(const SilentKeyring&) = delete;

    bool available() const { return busPid_ > 0 && reason_.empty(); }
    const std::string& reason() const { return reason_; }
    int calls() const { return keyring_.calls; }
    // Called on the bus's thread with the first call, before it is counted.
    void onFirstCall(std::function<void()> fn) { keyring_.first = std::move(fn); }

private:
    struct Keyring final : QDBusVirtualObject {
        QString introspect(const QString&) const override { return {}; }
        // Taken and never answered.
        bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
            if (message.type() != QDBusMessage::MethodCallMessage) return false;
            if (calls == 0 && first) first();
            ++calls;
            return true;
        }
        std::atomic<int> calls{0};
        std::function<void()> first;
    };

    TempDir dir_;
    int busPid_ = 0;
    std::string reason_;
    Keyring keyring_;
};

} // namespace dovrel::test
