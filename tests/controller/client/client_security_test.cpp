/*
 * Checks how ClientSecurity picks, keeps and migrates the controller's identity key and which
 * agent keys it trusts, using an in-memory secret store whose failures a test can set and a
 * UserDefaults file in a temporary directory. Each test calls launch() one or more times to build
 * a ClientSecurity over the same defaults and store, so a later launch sees what an earlier one
 * left behind. The store counts writes, which lets a test tell whether and when the key was kept.
 * The last two tests check the defaults file itself: owner-only permissions, and values that
 * survive reopening.
 */
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TempHome.h"
#include "controller/client/link/ClientSecurity.h"
#include "controller/platform/UserDefaults.h"

using namespace dovrel::controller;
using dovrel::test::TempDir;

namespace {

// A secret store whose answers a test can dictate.
class MemorySecretStore final : public SecretStore {
public:
    // Keyed by service and account joined by key(), so an item written under one pair is found
    // only under that same pair.
    std::map<std::string, wex::Bytes> items;
    std::optional<int> readFailure;  // every read fails with this code
    std::optional<int> writeFailure; // every write fails with this code
    // Counts every call to write, refused ones included, because the count goes up before
    // writeFailure is checked.
    int writes = 0;

    // A set readFailure answers before the map is searched, so stored items look unreadable rather
    // than absent.
    SecretRead read(std::string_view s, std::string_view a) override {
        if (readFailure) return SecretRead::failed(*readFailure, "locked");
        const auto it = items.find(key(s, a));
        return it == items.end() ? SecretRead::notFound() : SecretRead::found(it->second);
    }
    // A refused write leaves items unchanged but still adds to writes.
    SecretWrite write(std::string_view s, std::string_view a, wex::ByteView d) override {
        ++writes;
        if (writeFailure) return {false, *writeFailure, "refused"};
        items[key(s, a)] = wex::Bytes(d.begin(), d.end());
        return {true, 0, {}};
    }
    // Reports success even when nothing was stored under that pair.
    bool remove(std::string_view s, std::string_view a) override {
        items.erase(key(s, a));
        return true;
    }
    // Points into items so a test can compare the stored identity bytes directly; null when no
    // identity item is stored.
    wex::Bytes* identity() {
        const auto it = items.find(key(ClientSecurity::identityService, ClientSecurity::identityAccount));
        return it == items.end() ? nullptr : &it->second;
    }

private:
    // For example, service "s" and account "a" give "s|a".
    static std::string key(std::string_view s, std::string_view a) { return std::string(s) + "|" + std::string(a); }
};

// dir is declared before defaults, so the temporary directory exists before the ini path is taken
// from it.
struct SecurityFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir.file("conf/DovrelController.ini"));
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();

    // Each call models a relaunch: a new ClientSecurity over the same defaults and store.
    std::unique_ptr<ClientSecurity> launch() { return std::make_unique<ClientSecurity>(defaults, store); }
};

} // namespace

TEST_F(SecurityFixture, AFirstLaunchKeepsItsNewKeyOnceAMachineTrustsItAndTheNextLaunchReadsIt) {
    const auto first = launch();
    EXPECT_TRUE(first->identityIsAuthoritative());
    EXPECT_EQ(store->writes, 0) << "nothing is worth keeping before a machine knows the key";
    // Trusting the first agent is what makes the key worth storing.
    first->trustAgent(wex::Bytes(32, 1), "Den");
    first->trustAgent(wex::Bytes(32, 2), "Lab");
    ASSERT_NE(store->identity(), nullptr);
    EXPECT_EQ(*store->identity(), first->identity().raw());
    const auto second = launch();
    EXPECT_EQ(second->identity().publicKey(), first->identity().publicKey());
    second->trustAgent(wex::Bytes(32, 3), "Loft");
    // One write across both launches and three trusts: the first launch stores the key once, and
    // the second, having read it back, writes nothing.
    EXPECT_EQ(store->writes, 1);
}

// A key found only in the defaults is copied into the store, logged once, and removed from the
// defaults.
TEST_F(SecurityFixture, LegacyDefaultsKeyMovesIntoTheSecretStoreOnce) {
    const wex::DeviceIdentity legacy;
    defaults->setData(ClientSecurity::legacyIdentityKey, legacy.raw());
    ::testing::internal::CaptureStderr();
    const auto first = launch();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first->identity().publicKey(), legacy.publicKey());
    EXPECT_NE(log.find("[dovrel] identity: identity migrated from UserDefaults to the Keychain"), std::string::npos);
    EXPECT_FALSE(defaults->data(ClientSecurity::legacyIdentityKey));
    ASSERT_NE(store->identity(), nullptr);
    EXPECT_EQ(*store->identity(), legacy.raw());

    ::testing::internal::CaptureStderr();
    // The second launch finds the key in the store, so it neither migrates nor logs anything.
    const auto second = launch();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(second->identity().publicKey(), legacy.publicKey());
}

// With keys in both places, the stored one is used and the defaults copy is deleted without a log
// line.
TEST_F(SecurityFixture, AStoredKeyWinsAndTheLegacyCopyIsRemovedSilently) {
    const wex::DeviceIdentity stored, legacy;
    store->write(ClientSecurity::identityService, ClientSecurity::identityAccount, stored.raw());
    defaults->setData(ClientSecurity::legacyIdentityKey, legacy.raw());
    ::testing::internal::CaptureStderr();
    const auto s = launch();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s->identity().publicKey(), stored.publicKey());
    EXPECT_FALSE(defaults->data(ClientSecurity::legacyIdentityKey));
}

// A 31-byte item is not a usable key, so a new key is made and stored once an agent is trusted.
TEST_F(SecurityFixture, AnItemOfTheWrongSizeIsReplacedByANewKey) {
    store->write(ClientSecurity::identityService, ClientSecurity::identityAccount, wex::Bytes(31, 7));
    const auto s = launch();
    EXPECT_TRUE(s->identityIsAuthoritative());
    s->trustAgent(wex::Bytes(32, 1), "Den");
    ASSERT_NE(store->identity(), nullptr);
    EXPECT_EQ(*store->identity(), s->identity().raw());
}

TEST_F(SecurityFixture, AnUnreadableStoreGivesAThrowawayKeyAndOverwritesNothing) {
    const wex::DeviceIdentity real;
    store->write(ClientSecurity::identityService, ClientSecurity::identityAccount, real.raw());
    store->readFailure = 9;
    // This is 1 here, because the setup write above was counted.
    const int writesBefore = store->writes;
    ::testing::internal::CaptureStderr();
    const auto s = launch();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(s->identityIsAuthoritative());
    EXPECT_NE(s->identity().publicKey(), real.publicKey());
    EXPECT_EQ(store->writes, writesBefore);
    // The unreadable item is left as it was.
    EXPECT_EQ(*store->identity(), real.raw());
    EXPECT_NE(log.find("identity unreadable (OSStatus 9) - throwaway key for this launch, nothing overwritten"),
              std::string::npos);
    // The store's own message, "locked", is passed on as the reason.
    EXPECT_EQ(ClientSecurity::loadIdentity(*defaults, *store).unreadable, "locked");
}

// An agent key in the defaults shows the controller has been paired before, so an empty store is
// treated as unreadable and no new key is stored.
TEST_F(SecurityFixture, AKeyMachinesTrustIsNotReplacedWhenTheStoreFindsNone) {
    // A locked keychain whose prompt was dismissed answers "no item" for the key it keeps.
    defaults->setData(std::string(ClientSecurity::agentPubPrefix) + "abcd", wex::Bytes(32, 1));
    const auto s = launch();
    EXPECT_FALSE(s->identityIsAuthoritative());
    EXPECT_EQ(store->writes, 0);
    EXPECT_EQ(store->identity(), nullptr);
    EXPECT_TRUE(ClientSecurity::loadIdentity(*defaults, *store).unreadable);
}

TEST_F(SecurityFixture, AFailedMigrationKeepsTheLegacyCopyForTheNextLaunch) {
    const wex::DeviceIdentity legacy;
    defaults->setData(ClientSecurity::legacyIdentityKey, legacy.raw());
    // Every write is refused, so the migration cannot finish.
    store->writeFailure = 7;
    ::testing::internal::CaptureStderr();
    const auto s = launch();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s->identity().publicKey(), legacy.publicKey());
    EXPECT_TRUE(s->identityIsAuthoritative());
    // The legacy copy stays in the defaults so a later launch can try the migration again.
    EXPECT_EQ(defaults->data(ClientSecurity::legacyIdentityKey), legacy.raw());
    EXPECT_NE(log.find("SecItemAdd failed (OSStatus 7)"), std::string::npos);
    EXPECT_NE(log.find("Keychain write failed - identity left in UserDefaults, will retry next launch"),
              std::string::npos);
}

TEST_F(SecurityFixture, DeviceIdIsSixteenStableBytesAndAWrongLengthIsReplaced) {
    const auto s = launch();
    const auto id = s->deviceId();
    EXPECT_EQ(s->deviceId(), id);
    EXPECT_EQ(launch()->deviceId(), id);
    // A 15-byte id in the defaults is replaced by a fresh 16-byte one, which is also written back.
    defaults->setData(ClientSecurity::deviceIdKey, wex::Bytes(15, 1));
    const auto fresh = s->deviceId();
    EXPECT_NE(fresh, id);
    EXPECT_EQ(defaults->data(ClientSecurity::deviceIdKey)->size(), 16u);
}

// Machine names are lower-cased before lookup and storage, so "ABCDEF" is stored under
// agentPub.abcdef.
TEST_F(SecurityFixture, TrustIsPerMachineAndIgnoresLetterCase) {
    const auto s = launch();
    const wex::Bytes a(32, 0xaa), b(32, 0xbb);
    s->trustAgent(a, "ABCDEF");
    EXPECT_EQ(s->trustedAgent("abcdef"), a);
    EXPECT_EQ(s->trustedAgent("AbCdEf"), a);
    EXPECT_FALSE(s->trustedAgent("other"));
    EXPECT_TRUE(defaults->data("dovrel.agentPub.abcdef"));
    s->trustAgent(b, "other");
    s->forgetAgent("ABCDEF");
    EXPECT_FALSE(s->trustedAgent("abcdef"));
    EXPECT_EQ(s->trustedAgent("other"), b);
    // An empty machine name is neither stored nor matched.
    s->trustAgent(a, "");
    EXPECT_FALSE(s->trustedAgent(""));
}

// The legacy key answers for any non-empty name while there is no per-machine key.
TEST_F(SecurityFixture, TheLegacySingleKeyStandsForEveryMachineUntilTheFirstPerMachineKey) {
    const wex::Bytes legacy(32, 0x11), mine(32, 0x22);
    defaults->setData(ClientSecurity::legacyAgentPubKey, legacy);
    const auto s = launch();
    EXPECT_EQ(s->trustedAgent("anything"), legacy);
    EXPECT_FALSE(s->trustedAgent(""));
    // Forgetting a machine without its own key removes the legacy key.
    s->forgetAgent("nobody");
    EXPECT_FALSE(s->trustedAgent("anything"));

    // The legacy key is set again so that trustAgent can be seen removing it.
    defaults->setData(ClientSecurity::legacyAgentPubKey, legacy);
    s->trustAgent(mine, "m1");
    EXPECT_FALSE(defaults->data(ClientSecurity::legacyAgentPubKey));
    EXPECT_FALSE(s->trustedAgent("m2"));
    defaults->setData(ClientSecurity::legacyAgentPubKey, legacy);
    // Once a per-machine key exists, a legacy key that reappears is ignored.
    EXPECT_FALSE(s->trustedAgent("m2")); // a per-machine key exists: the legacy one no longer stands in
}

TEST_F(SecurityFixture, PairingCodeComesFromDefaultsOrTheLaunchAndEmptyMeansNone) {
    auto s = launch();
    EXPECT_FALSE(s->pairingCode());
    // An empty stored code counts as no code.
    defaults->setString(ClientSecurity::pairingCodeKey, "");
    EXPECT_FALSE(s->pairingCode());
    defaults->setString(ClientSecurity::pairingCodeKey, "654321");
    EXPECT_EQ(s->pairingCode(), "654321");
    // The same file, but with "-pairingCode 111222" among the launch arguments.
    auto withArgs = std::make_shared<UserDefaults>(defaults->path(),
                                                   QStringList{"DovrelController", "-demo", "-pairingCode", "111222"});
    ClientSecurity fromLaunch(withArgs, store);
    EXPECT_EQ(fromLaunch.pairingCode(), "111222");
}

TEST(UserDefaults, FileIsOwnerOnlyAndValuesRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("cfg/Dovrel/DovrelController.ini");
    UserDefaults d(path);
    EXPECT_FALSE(d.data("dovrel.deviceId"));
    // Bytes that carry meaning in ini text (newline, '=', '@') must come back unchanged.
    const wex::Bytes bin = {0, 1, 0xff, '\n', '=', '@'};
    ASSERT_TRUE(d.setData("dovrel.agentPub.abc", bin));
    ASSERT_TRUE(d.setString("pairingCode", "12 34"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file is owner read/write only, and its directory owner-only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    UserDefaults again(path);
    EXPECT_EQ(again.data("dovrel.agentPub.abc"), bin);
    EXPECT_EQ(again.string("pairingCode"), "12 34");
    const auto keys = again.keys();
    // Only the two values set above are present.
    EXPECT_EQ(keys.size(), 2u);
    ASSERT_TRUE(again.remove("pairingCode"));
    // The first instance no longer sees the value removed through the second.
    EXPECT_FALSE(d.string("pairingCode"));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UserDefaults, AWorldReadableFileIsMadeOwnerOnlyOnTheNextWrite) {
    TempDir dir;
    const std::string path = dir.file("DovrelController.ini");
    { UserDefaults(path).setString("a", "b"); }
    ::chmod(path.c_str(), 0644);
    // The next write brings the file back to 0600.
    UserDefaults(path).setString("c", "d");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
