#pragma once

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "SessionBus.h"

namespace dovrel::test {

// A private session bus on which the Secret Service's name is owned by a keyring that never answers,
// as one waiting on a prompt nobody answers. It counts the calls made to it and tells of the first. The
// bus address is put into this process's environment, so it must be made before anything in the
// process first talks to the session bus; the bus is stopped, by its pid, when it goes.
class SilentKeyring {
public:
    SilentKeyring() {
        if (!bus_.available()) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        auto connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("keyring"));
        registered_ = connection.registerVirtualObject(QStringLiteral("/"), &keyring_, QDBusConnection::SubPath) &&
                      connection.registerService(QStringLiteral("org.freedesktop.secrets"));
    }
    ~SilentKeyring() { QDBusConnection::disconnectFromBus(QStringLiteral("keyring")); }
    SilentKeyring(const SilentKeyring&) = delete;
    SilentKeyring& operator=(const SilentKeyring&) = delete;

    bool available() const { return bus_.available() && registered_; }
    std::string reason() const {
        return bus_.available() ? "the keyring's name could not be taken on the private bus" : bus_.reason();
    }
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

    SessionBus bus_;
    bool registered_ = false;
    Keyring keyring_;
};

} // namespace dovrel::test
