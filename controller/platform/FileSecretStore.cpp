/*
 * Keeps each secret in its own file under `dir_`: the escaped service name is a subfolder and the
 * escaped account name is the file. A write first makes any missing folders with owner-only
 * permissions, then stores the bytes through `writeFileAtomically` with mode 0600. A read tells a
 * missing item apart from one that cannot be read.
 */
#include "controller/platform/FileSecretStore.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <QStandardPaths>
#include <sys/stat.h>

#include "runtime/AtomicFile.h"

namespace dovrel::controller {

namespace {

// A service or account name as one path component: letters, digits, "-", "_" and inner dots stay;
// anything else (slashes, a leading dot, control bytes) becomes %XX, so no name can leave the folder.
std::string component(std::string_view name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || (c == '.' && i > 0);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // Example: "/" (0x2F) becomes "%2F", and a leading "." becomes "%2E", so neither ".."
            // nor a separator can appear as a component.
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    // An empty name becomes "%". Escaping always puts two hex digits after "%", so no other name
    // maps to it, and a path never gets an empty component.
    return out.empty() ? std::string("%") : out;
}

} // namespace

FileSecretStore::FileSecretStore(std::string dir) : dir_(std::move(dir)) {}

std::string FileSecretStore::defaultDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (std::filesystem::path(base.toStdString()) / "Dovrel" / "secrets").string();
}

bool FileSecretStore::makePrivateFolders(const std::string& dir) {
    std::error_code ec;
    std::filesystem::path built;
    for (const auto& part : std::filesystem::path(dir)) {
        built /= part;
        if (std::filesystem::exists(built, ec)) continue;
        // Only folders made here get 0700; ones that already exist keep their mode. EEXIST covers
        // a folder made by someone else between the check and mkdir.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // The whole path must end up a directory, so a plain file standing in the way fails the call.
    return std::filesystem::is_directory(dir, ec);
}

std::string FileSecretStore::itemName(std::string_view service, std::string_view account) {
    return component(service) + "/" + component(account);
}

std::string FileSecretStore::itemPath(std::string_view service, std::string_view account) const {
    return (std::filesystem::path(dir_) / itemName(service, account)).string();
}

SecretRead FileSecretStore::read(std::string_view service, std::string_view account) {
    const std::string path = itemPath(service, account);
    std::error_code ec;
    // A failed check also returns false here, so it reads as not found.
    if (!std::filesystem::exists(path, ec)) return SecretRead::notFound();
    wex::Bytes data;
    if (!readWholeFile(path, data)) return SecretRead::failed(errno, std::strerror(errno));
    return SecretRead::found(std::move(data));
}

SecretWrite FileSecretStore::write(std::string_view service, std::string_view account, wex::ByteView data) {
    const std::filesystem::path path = itemPath(service, account);
    if (!makePrivateFolders(path.parent_path().string()))
        return {false, errno, "cannot make " + path.parent_path().string()};
    const std::string error = writeFileAtomically(path.string(), data, 0600);
    if (!error.empty()) return {false, EIO, error};
    return {true, 0, {}};
}

bool FileSecretStore::remove(std::string_view service, std::string_view account) {
    std::error_code ec;
    std::filesystem::remove(itemPath(service, account), ec);
    // Success means the file is absent afterwards, so removing an item that never existed also
    // returns true.
    return !std::filesystem::exists(itemPath(service, account), ec);
}

} // namespace dovrel::controller
