#pragma once

#include <set>
#include <string>
#include <string_view>

namespace dovrel::controller {

// The names of the items this program keeps in the desktop's keyring (never their secrets), in a
// 0600 file beside the file fallback. An item it does not list is never asked of the keyring: a first
// start, which has nothing stored, asks the keyring nothing, and so raises no prompt to unlock or make
// one. The list's first line says what an unlisted name means: nothing in the keyring (a list made on
// a first start), or not known (made after an earlier version, which kept items there without a
// list: they are asked for, and listed once found). Used on one thread; reads its file on first use.
class KeyringIndex {
public:
    enum class Unlisted { absent, unknown };

    // `whenNew`: what an unlisted name means when there is no list yet.
    KeyringIndex(std::string path, Unlisted whenNew);

    // Whether the keyring may hold the item: it is listed, or unlisted names are not known.
    bool mayHold(std::string_view name);
    void listed(std::string_view name);
    void unlisted(std::string_view name);

private:
    void load();
    void save();

    std::string path_;
    Unlisted whenNew_;
    bool loaded_ = false;
    Unlisted unlisted_ = Unlisted::unknown;
    std::set<std::string, std::less<>> names_;
};

} // namespace dovrel::controller
