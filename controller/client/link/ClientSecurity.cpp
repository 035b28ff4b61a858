/*
 * Keeps the controller's identity in the secret store, and its device identifier and per-machine
 * agent keys in the user defaults. `loadIdentity` first tries the store, then moves an identity
 * left in the defaults into it, and otherwise chooses between a throwaway key and a fresh key that
 * is kept later. `setIdentity` publishes that result once through `ready_`. `trustAgent` records a
 * machine's key and, on the first trust, hands a fresh identity to `keep_`. Each trust lookup
 * reads the defaults anew and falls back to the single legacy key until any per-machine key
 * exists.
 */
#include "controller/client/link/ClientSecurity.h"

#include "controller/client/link/Hexed.h"
#include "controller/platform/ClientLog.h"

namespace dovrel::controller {

namespace {
// Lowercasing lets "Host-A" and "host-a" share one entry.
std::string machineKey(std::string_view machine) {
    return std::string(ClientSecurity::agentPubPrefix) + lowercased(machine);
}
} // namespace

// The lambda holds its own `secrets` pointer, so the store outlives any later keep.
ClientSecurity::ClientSecurity(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<SecretStore> secrets)
    : defaults_(std::move(defaults)),
      keep_([secrets](const wex::DeviceIdentity& identity) { keepIdentity(*secrets, identity); }) {
    setIdentity(loadIdentity(*defaults_, *secrets));
}

ClientSecurity::ClientSecurity(std::shared_ptr<UserDefaults> defaults, Keep keep)
    : defaults_(std::move(defaults)), keep_(std::move(keep)) {}

void ClientSecurity::setIdentity(IdentityLoad loaded) {
    // Only the first call counts; later ones are ignored.
    if (hasIdentity()) return;
    // Only a fresh, authoritative key waits to be kept; a throwaway key never reaches `keep_`.
    toKeep_.store(!loaded.kept && loaded.authoritative);
    loaded_ = std::move(loaded);
    ready_.store(true, std::memory_order_release);
}

bool ClientSecurity::writeIdentity(SecretStore& secrets, wex::ByteView raw) {
    const SecretWrite w = secrets.write(identityService, identityAccount, raw);
    if (!w.ok) identityLog("SecItemAdd failed (OSStatus " + std::to_string(w.code) + ")");
    return w.ok;
}

bool ClientSecurity::keepIdentity(SecretStore& secrets, const wex::DeviceIdentity& identity) {
    wex::Bytes raw = identity.raw();
    const bool kept = writeIdentity(secrets, raw);
    // The raw copy is wiped whether or not the write succeeded.
    wex::Crypto::wipe(raw.data(), raw.size());
    return kept;
}

ClientSecurity::IdentityLoad ClientSecurity::loadIdentity(UserDefaults& defaults, SecretStore& secrets) {
    const SecretRead stored = secrets.read(identityService, identityAccount);
    // An item of the wrong size counts as none and falls through. The defaults' copy is removed
    // once the store holds one.
    if (stored.outcome == SecretRead::Outcome::found && stored.data.size() == wex::DeviceIdentity::rawSize) {
        defaults.remove(legacyIdentityKey);
        return {wex::DeviceIdentity(stored.data), true, std::nullopt};
    }

    const auto legacy = defaults.data(legacyIdentityKey);
    if (legacy && legacy->size() == wex::DeviceIdentity::rawSize) {
        wex::DeviceIdentity key(*legacy);
        // The identity is read back and compared before the defaults' copy is removed. This launch
        // uses the key either way; on a mismatch the copy stays for the next launch.
        if (writeIdentity(secrets, *legacy)) {
            const SecretRead back = secrets.read(identityService, identityAccount);
            if (back.outcome == SecretRead::Outcome::found && back.data == *legacy) {
                defaults.remove(legacyIdentityKey);
                identityLog("identity migrated from UserDefaults to the Keychain");
                return {std::move(key), true, std::nullopt};
            }
        }
        identityLog("Keychain write failed - identity left in UserDefaults, will retry next launch");
        return {std::move(key), true, std::nullopt};
    }

    // Machines trust this controller's key: one it cannot read now is still the one they know.
    const bool missingButKnown = stored.outcome == SecretRead::Outcome::notFound &&
                                 (hasAnyPerMachineTrust(defaults) || defaults.data(legacyAgentPubKey));
    // Both cases return `authoritative` false, so `toKeep_` stays false and nothing is ever
    // written.
    if (stored.outcome == SecretRead::Outcome::failed || missingButKnown) {
        // Never overwrite what may be the real key: a later run may read it again.
        const int code = stored.outcome == SecretRead::Outcome::failed ? stored.code : -25300;
        identityLog("identity unreadable (OSStatus " + std::to_string(code) +
                    ") - throwaway key for this launch, nothing overwritten");
        std::string why = missingButKnown ? std::string("the keyring gave no identity") : stored.message;
        // The code stands in when the store gave no message.
        if (why.empty()) why = "error " + std::to_string(code);
        return {wex::DeviceIdentity(), false, std::move(why)};
    }

    // Nothing stored and nothing to keep yet: no machine knows this key until one trusts it.
    return {wex::DeviceIdentity(), true, std::nullopt, false};
}

wex::FixedBytes<16> ClientSecurity::deviceId() {
    // The lock lets two threads using the identifier for the first time agree on one. A stored
    // value that is not 16 bytes is replaced.
    std::lock_guard guard(deviceIdLock_);
    if (const auto stored = defaults_->data(deviceIdKey)) {
        if (const auto id = wex::fixedBytes<16>(*stored)) return *id;
    }
    wex::FixedBytes<16> id{};
    wex::Crypto::fillRandom(id.data(), id.size());
    defaults_->setData(deviceIdKey, id);
    return id;
}

void ClientSecurity::trustAgent(wex::ByteView agentPub, std::string_view machine) {
    if (machine.empty()) return;
    defaults_->setData(machineKey(machine), agentPub);
    defaults_->remove(legacyAgentPubKey);
    // From here on a machine knows this key: it is worth keeping (and worth a keychain's prompt).
    if (hasIdentity() && toKeep_.exchange(false) && keep_) keep_(identity());
}

bool ClientSecurity::hasAnyPerMachineTrust(const UserDefaults& defaults) {
    for (const std::string& k : defaults.keys())
        if (k.starts_with(agentPubPrefix)) return true;
    return false;
}

std::optional<wex::Bytes> ClientSecurity::trustedAgent(std::string_view machine) const {
    if (machine.empty()) return std::nullopt;
    // Without its own entry, a machine falls back to the legacy key, and only while no machine has
    // one.
    if (auto key = defaults_->data(machineKey(machine))) return key;
    // The single key of the era before per-machine trust stands for every machine until the first
    // per-machine key exists.
    if (hasAnyPerMachineTrust(*defaults_)) return std::nullopt;
    return defaults_->data(legacyAgentPubKey);
}

void ClientSecurity::forgetAgent(std::string_view machine) {
    if (machine.empty()) return;
    const std::string key = machineKey(machine);
    const bool held = defaults_->data(key).has_value();
    defaults_->remove(key);
    // A machine without its own key was trusted through the legacy key, so forgetting it removes
    // that key for every machine.
    if (!held) defaults_->remove(legacyAgentPubKey);
}

std::optional<std::string> ClientSecurity::pairingCode() const {
    auto code = defaults_->string(pairingCodeKey);
    // An empty code counts as no code.
    if (!code || code->empty()) return std::nullopt;
    return code;
}

} // namespace dovrel::controller
