#pragma once

#include "controller/platform/SecretStore.h"

namespace dovrel::controller {

// Secrets as files for a desktop where no Secret Service answers: <dir>/<service>/<account>, folders
// 0700 and files 0600, each written atomically so that a crash never leaves half a key.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::string dir);

    // $XDG_DATA_HOME/Dovrel/secrets, by default ~/.local/share/Dovrel/secrets.
    static std::string defaultDir();
    const std::string& dir() const { return dir_; }
    // Where the item lives (whether or not it exists).
    std::string itemPath(std::string_view service, std::string_view account) const;
    // The item's place under the folder, "service/account" with each name escaped: one line of text, a
    // name no two items share.
    static std::string itemName(std::string_view service, std::string_view account);
    // Makes `dir` and every folder above it that is missing, each 0700; true when it stands.
    static bool makePrivateFolders(const std::string& dir);

    SecretRead read(std::string_view service, std::string_view account) override;
    SecretWrite write(std::string_view service, std::string_view account, wex::ByteView data) override;
    bool remove(std::string_view service, std::string_view account) override;

private:
    std::string dir_;
};

} // namespace dovrel::controller
