// The program's first start on a desktop whose keyring never answers (as one showing a prompt nobody
// answers): its graph, offscreen, with the real secret store, pairs with the scripted agent at once. The
// keyring is asked nothing until a machine trusts this computer's new key, and that key is kept (in
// files, once the keyring has been given up) all the same.
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <QGuiApplication>

#include <gtest/gtest.h>

#include "../../support/SilentKeyring.h"
#include "../../support/TempHome.h"
#include "TestAgent.h"
#include "controller/app/CompositionRoot.h"
#include "controller/client/link/ClientSecurity.h"
#include "controller/client/session/WEXClient.h"
#include "controller/platform/FileSecretStore.h"
#include "controller/platform/UserDefaults.h"

using namespace std::chrono_literals;
using namespace dovrel::controller;

namespace {
template <typename F> bool waitUntil(F&& done, std::chrono::seconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
} // namespace

TEST(FirstStart, AKeyringThatNeverAnswersHoldsUpNothingAndIsAskedOnlyForAKeyAMachineTrusts) {
    dovrel::test::TempDir home;
    dovrel::test::SilentKeyring keyring; // first: the bus must be set before anything talks to one
    if (!keyring.available()) GTEST_SKIP() << "no private session bus: " << keyring.reason();
    for (const auto& [name, folder] : {std::pair{"HOME", ""},
                                       {"XDG_CONFIG_HOME", "/config"},
                                       {"XDG_DATA_HOME", "/data"},
                                       {"XDG_CACHE_HOME", "/cache"}})
        ::setenv(name, (home.str() + folder).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    int argc = 1;
    char arg0[] = "first_start_keyring_test";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);

    dovrel::test::TestAgent agent;
    ASSERT_TRUE(agent.listen());
    ::setenv("DOVREL_VIDEO_PORT", "0", 1);
    ::setenv("DOVREL_INPUT_PORT", std::to_string(agent.inputPort()).c_str(), 1);
    const std::string settings = home.file("settings.ini");
    // What the settings held when the keyring was first asked: a machine's trust, or nothing yet.
    std::atomic<bool> askedBeforeTrust{false};
    keyring.onFirstCall([&] {
        const UserDefaults seen(settings);
        askedBeforeTrust = !seen.data(std::string(ClientSecurity::agentPubPrefix) + agent.deviceId()).has_value();
    });
    {
        CompositionRoot root({{QStringLiteral("DovrelController"), QStringLiteral("-autoHost"),
                               QStringLiteral("127.0.0.1:%1").arg(agent.controlPort()), QStringLiteral("-pairingCode"),
                               QString::fromStdString(agent.pairingCode)},
                              settings,
                              nullptr});
        std::string error;
        ASSERT_TRUE(root.start(error)) << error;
        ASSERT_TRUE(waitUntil([&] { return root.client().phaseKind() == PhaseKind::connected; }, 60s))
            << root.client().status().toStdString();
        // The new key is worth keeping now: the keyring is asked, and answers nothing.
        ASSERT_TRUE(waitUntil([&] { return keyring.calls() > 0; }, 60s));
        EXPECT_FALSE(askedBeforeTrust) << "the keyring was asked before any machine knew this computer";
        root.client().disconnectSession();
    }
    // Going, the program gave up on the keyring and kept the key in its files.
    const FileSecretStore files(FileSecretStore::defaultDir());
    EXPECT_EQ(files.itemPath(ClientSecurity::identityService, ClientSecurity::identityAccount).rfind(home.str(), 0),
              0u);
    EXPECT_TRUE(
        std::filesystem::exists(files.itemPath(ClientSecurity::identityService, ClientSecurity::identityAccount)));
}
