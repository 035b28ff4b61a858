#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "controller/platform/FileSecretStore.h"
#include "controller/platform/KeyringIndex.h"
#include "controller/platform/SecretStore.h"

namespace dovrel::controller {

// The desktop's keychain (the Secret Service, or KWallet on Plasma, through QtKeychain) with a file
// fallback for sessions where none answers. Writes go to the keychain when one is there and to the
// file otherwise, or when the keychain cannot keep the item; a successful keychain write removes the
// file copy. Reads look in the keychain first and then in the file, so an item is found wherever an
// earlier session had to put it; but only items the keychain may hold are asked of it (KeyringIndex,
// in the fallback's folder), so a start with nothing stored asks it nothing. Spins a local Qt event
// loop on the calling thread while the keychain answers (an unlock prompt may take the user a while;
// past the time-out the keychain counts as silent): the program calls it on the secrets thread only
// (SecretsThread).
class KeychainSecretStore final : public SecretStore {
public:
    // `unlisted`: what the keychain holds of items not in the list, when there is no list yet: nothing
    // on a first start, not known when an earlier version may have kept items there.
    KeychainSecretStore(std::shared_ptr<FileSecretStore> fallback, KeyringIndex::Unlisted unlisted,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Whether a keychain service is registered or can be started on the session bus.
    static bool keychainServiceAvailable();

    SecretRead read(std::string_view service, std::string_view account) override;
    SecretWrite write(std::string_view service, std::string_view account, wex::ByteView data) override;
    bool remove(std::string_view service, std::string_view account) override;
    std::optional<KeptInFiles> takeKeptInFiles() override { return std::exchange(keptInFiles_, std::nullopt); }

    const FileSecretStore& fallback() const { return *fallback_; }
    // The list's file: "<fallback folder>/.keyring-items" (no item's folder begins with a dot).
    static std::string indexPath(const FileSecretStore& fallback);

private:
    bool available();
    void noteFallback(std::string_view why);
    // An item goes to the file for `why`: logged once, and told to the user once.
    void keepInFile(std::string_view why);

    std::shared_ptr<FileSecretStore> fallback_;
    KeyringIndex index_;
    std::chrono::milliseconds timeout_;
    int availability_ = -1; // -1 not yet asked, 0 no, 1 yes
    bool fallbackNoted_ = false;
    bool keptInFilesTold_ = false;
    std::optional<KeptInFiles> keptInFiles_;
};

// The keychain with its file fallback in the default places.
std::shared_ptr<SecretStore> makeSystemSecretStore(KeyringIndex::Unlisted unlisted);

} // namespace dovrel::controller
