/*
 * Tests the file-backed secret store and the keychain store that falls back to it. Items become
 * owner-only files under owner-only folders, a second write replaces the contents, and removing an
 * absent item still succeeds. Service and account names, however odd, cannot place files outside
 * the root or make dot-entries. Without a session bus, the keychain store writes through to files,
 * logs why, and hands out the folder notice once.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ClientTestSupport.h"
#include "controller/platform/FileSecretStore.h"
#include "controller/platform/KeychainSecretStore.h"

using namespace dovrel::controller;
using dovrel::test::TempDir;

namespace {
// Returns only the permission bits, or 0 when stat fails, so a missing path fails the mode
// expectation instead of passing.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}
} // namespace

TEST(FileSecretStore, ItemsAreOwnerOnlyFilesUnderPrivateFolders) {
    TempDir dir;
    FileSecretStore store(dir.file("Dovrel/secrets"));
    // A store that has never been written reads notFound rather than an error, and the folder need
    // not exist yet.
    EXPECT_EQ(store.read("com.plovnik.dovrel.identity", "device-identity").outcome, SecretRead::Outcome::notFound);
    const wex::Bytes key(32, 0x42);
    ASSERT_TRUE(store.write("com.plovnik.dovrel.identity", "device-identity", key).ok);
    const std::string path = store.itemPath("com.plovnik.dovrel.identity", "device-identity");
    // Items live at root/service/account.
    EXPECT_EQ(path, dir.file("Dovrel/secrets/com.plovnik.dovrel.identity/device-identity"));
    EXPECT_EQ(modeOf(path), 0600u);
    // The root and the service folder are each mode 0700, so only the owner can list them.
    EXPECT_EQ(modeOf(dir.file("Dovrel/secrets")), 0700u);
    EXPECT_EQ(modeOf(dir.file("Dovrel/secrets/com.plovnik.dovrel.identity")), 0700u);

    const auto back = store.read("com.plovnik.dovrel.identity", "device-identity");
    ASSERT_EQ(back.outcome, SecretRead::Outcome::found);
    EXPECT_EQ(back.data, key);
    // A second write to the same item replaces its contents, here 32 bytes with two.
    ASSERT_TRUE(store.write("com.plovnik.dovrel.identity", "device-identity", wex::Bytes{1, 2}).ok);
    EXPECT_EQ(store.read("com.plovnik.dovrel.identity", "device-identity").data, (wex::Bytes{1, 2}));
    EXPECT_TRUE(store.remove("com.plovnik.dovrel.identity", "device-identity"));
    EXPECT_EQ(store.read("com.plovnik.dovrel.identity", "device-identity").outcome, SecretRead::Outcome::notFound);
    // Removing an item that is already gone still reports success.
    EXPECT_TRUE(store.remove("com.plovnik.dovrel.identity", "device-identity"));
}

TEST(FileSecretStore, NamesCannotLeaveTheFolder) {
    TempDir dir;
    FileSecretStore store(dir.file("s"));
    // Names made of "..", "." and slashes must still land under the root "s" and read back by the
    // same names.
    ASSERT_TRUE(store.write("../..", "../x/../y", wex::Bytes{9}).ok);
    // A service starting with a dot and an empty account still get a file each, with no component
    // beginning with a dot.
    ASSERT_TRUE(store.write(".hidden", "", wex::Bytes{8}).ok);
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        const auto rel = std::filesystem::relative(entry.path(), dir.path());
        EXPECT_EQ(*rel.begin(), "s") << rel;
        for (const auto& part : rel)
            EXPECT_TRUE(part != ".." && part != "." && part.string()[0] != '.') << rel;
        files += entry.is_regular_file() ? 1 : 0;
    }
    // Exactly two files exist, so neither write collided with the other or was dropped.
    EXPECT_EQ(files, 2);
    EXPECT_EQ(store.read("../..", "../x/../y").data, wex::Bytes{9});
    EXPECT_EQ(store.read(".hidden", "").data, wex::Bytes{8});
}

TEST(KeychainSecretStore, WithoutASessionBusEverythingGoesToTheFileFallback) {
    // No bus to find a keychain on: the store must say so and keep working with files.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    test::app();
    TempDir dir;
    auto files = std::make_shared<FileSecretStore>(dir.file("secrets"));
    KeychainSecretStore store(files, KeyringIndex::Unlisted::unknown, std::chrono::seconds(5));
    EXPECT_FALSE(KeychainSecretStore::keychainServiceAvailable());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(store.write("svc", "acct", wex::Bytes{1, 2, 3}).ok);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[dovrel] secrets: no keyring service on the session bus"), std::string::npos);
    // takeKeptInFiles yields the files' folder the first time and nothing after, so the user is
    // told once.
    const auto told = store.takeKeptInFiles();
    ASSERT_TRUE(told) << "the user is told where, once";
    EXPECT_EQ(told->folder, files->dir());
    EXPECT_FALSE(store.takeKeptInFiles());
    EXPECT_EQ(modeOf(files->itemPath("svc", "acct")), 0600u);
    EXPECT_EQ(store.read("svc", "acct").data, (wex::Bytes{1, 2, 3}));
    EXPECT_TRUE(store.remove("svc", "acct"));
    EXPECT_EQ(store.read("svc", "acct").outcome, SecretRead::Outcome::notFound);

    // The identity store on top of it: a second launch finds the key a machine trusted in the file.
    auto defaults = std::make_shared<UserDefaults>(dir.file("DovrelController.ini"));
    auto shared = std::make_shared<KeychainSecretStore>(files, KeyringIndex::Unlisted::unknown);
    ClientSecurity first(defaults, shared);
    first.trustAgent(wex::Bytes(32, 1), "machine");
    const ClientSecurity second(defaults, shared);
    // A second ClientSecurity over the same defaults and store loads the same identity rather than
    // making a new one.
    EXPECT_EQ(first.identity().publicKey(), second.identity().publicKey());
    // The identity's raw bytes are held in the file store under ClientSecurity's identity service
    // and account.
    EXPECT_EQ(files->read(ClientSecurity::identityService, ClientSecurity::identityAccount).data,
              first.identity().raw());
}
