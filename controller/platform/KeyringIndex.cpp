#include "controller/platform/KeyringIndex.h"

#include <filesystem>

#include "controller/platform/ClientLog.h"
#include "controller/platform/FileSecretStore.h"
#include "runtime/AtomicFile.h"

namespace dovrel::controller {

namespace {
constexpr std::string_view absentLine = "unlisted: absent";
constexpr std::string_view unknownLine = "unlisted: unknown";
} // namespace

KeyringIndex::KeyringIndex(std::string path, Unlisted whenNew) : path_(std::move(path)), whenNew_(whenNew) {}

void KeyringIndex::load() {
    if (loaded_) return;
    loaded_ = true;
    wex::Bytes bytes;
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec) || !readWholeFile(path_, bytes)) {
        // Written now, so that what this start found holds for the next one too.
        unlisted_ = whenNew_;
        save();
        return;
    }
    const std::string text(bytes.begin(), bytes.end());
    std::size_t at = 0;
    for (bool first = true; at < text.size(); first = false) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        // A list it cannot read says nothing of unlisted names: they are asked for.
        if (first)
            unlisted_ = line == absentLine ? Unlisted::absent : Unlisted::unknown;
        else if (!line.empty())
            names_.emplace(line);
        at = end + 1;
    }
}

void KeyringIndex::save() {
    std::string text(unlisted_ == Unlisted::absent ? absentLine : unknownLine);
    text += '\n';
    for (const std::string& name : names_)
        text.append(name).append("\n");
    std::string error = "cannot make " + std::filesystem::path(path_).parent_path().string();
    if (FileSecretStore::makePrivateFolders(std::filesystem::path(path_).parent_path().string()))
        error =
            writeFileAtomically(path_, wex::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0600);
    // Without it, the next start asks the keyring for what the earlier ones may have kept there.
    if (!error.empty()) clientLog("secrets: cannot keep the list of keyring items: " + error);
}

bool KeyringIndex::mayHold(std::string_view name) {
    load();
    return unlisted_ == Unlisted::unknown || names_.contains(name);
}

void KeyringIndex::listed(std::string_view name) {
    load();
    if (names_.emplace(name).second) save();
}

void KeyringIndex::unlisted(std::string_view name) {
    load();
    if (const auto it = names_.find(name); it != names_.end()) {
        names_.erase(it);
        save();
    }
}

} // namespace dovrel::controller
