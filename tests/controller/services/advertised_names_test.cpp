// The names agents advertise on the network, as the controller hears them through the Avahi daemon: an
// agent's record is heard by its identifier in any case, and a withdrawn one is forgotten.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "../../support/AvahiDaemon.h"
#include "../../support/ChildProcess.h"
#include "../../support/ProcessUtil.h"
#include "controller/platform/AdvertisedNames.h"

using namespace dovrel;
using namespace std::chrono_literals;

namespace {

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// A program that publishes for as long as the object lives, as an agent would.
struct Published {
    explicit Published(std::vector<std::string> argv) {
        argv[0] = test::findProgram(argv[0]);
        process.start(argv, {});
    }
    test::ChildProcess process;
};

} // namespace

TEST(AdvertisedNames, AnAgentIsHeardByItsIdentifierAtItsAddressUntilItWithdraws) {
    test::AvahiDaemon daemon;
    if (!daemon.available()) GTEST_SKIP() << "no Avahi daemon: " << daemon.reason();
    if (test::findProgram("avahi-publish").empty()) GTEST_SKIP() << "avahi-publish is not installed";

    // Identifiers and names of this run alone: other programs may advertise on the shared daemon meanwhile.
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(::getpid()));
    const std::string named = std::string("0123456789abcdef01234567") + suffix;
    const std::string other = std::string("fedcba9876543210fedcba98") + suffix;
    const std::string spoofHost = std::string("dovrel-spoof-") + suffix + ".local";
    const auto names = controller::makeAvahiAdvertisedNames();
    auto vm = std::make_unique<Published>(std::vector<std::string>{"avahi-publish-service",
                                                                   "DovrelNames-" + std::string(suffix), "_dovrel._tcp",
                                                                   "47999", "id=" + named, "n=vm", "r=1", "v=1"});
    // The same device named otherwise from another address, and another device at the agent's address.
    const Published spoofAddress({"avahi-publish-address", "-R", spoofHost, "127.0.0.9"});
    ASSERT_TRUE(waitFor([&] {
        return test::runCommand("avahi-resolve-host-name -4 " + spoofHost + " 2>/dev/null").output.find("127.0.0.9") !=
               std::string::npos;
    }));
    const Published spoof({"avahi-publish-service", "-H", spoofHost, "DovrelSpoof-" + std::string(suffix),
                           "_dovrel._tcp", "47999", "id=" + named, "n=pwned", "r=1", "v=1"});
    const Published neighbour({"avahi-publish-service", "DovrelOther-" + std::string(suffix), "_dovrel._tcp", "47999",
                               "id=" + other, "n=other", "r=1", "v=1"});

    const QString id = QString::fromStdString(named);
    ASSERT_TRUE(waitFor([&] { return names->nameOf(id.toUpper(), "127.0.0.1", 47999).has_value(); }));
    ASSERT_TRUE(waitFor([&] { return names->nameOf(id, "127.0.0.9", std::nullopt).has_value(); }));
    ASSERT_TRUE(waitFor([&] { return names->nameOf(QString::fromStdString(other), "127.0.0.1", 47999).has_value(); }));
    EXPECT_EQ(names->nameOf(id, "127.0.0.1", 47999), QString("vm"));
    EXPECT_EQ(names->nameOf(id, "127.0.0.1", std::nullopt), QString("vm"));
    EXPECT_FALSE(names->nameOf(id, "127.0.0.1", 47998)) << "another port";
    EXPECT_FALSE(names->nameOf(id, "127.0.0.5", std::nullopt)) << "an address nothing advertises at";
    vm.reset();
    EXPECT_TRUE(waitFor([&] { return !names->nameOf(id, "127.0.0.1", std::nullopt); }));
}
