// The names agents advertise on the network, as the controller hears them through the Avahi daemon: an
// agent's record is heard by its identifier in any case, and a withdrawn one is forgotten.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "../../support/AvahiDaemon.h"
#include "../../support/ChildProcess.h"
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

// A service of the agents' type published for as long as the object lives, as an agent would.
struct Published {
    Published(const std::string& instance, const std::vector<std::string>& txt) {
        std::vector<std::string> argv{test::findProgram("avahi-publish-service"), instance, "_dovrel._tcp", "47999"};
        argv.insert(argv.end(), txt.begin(), txt.end());
        process.start(argv, {});
    }
    test::ChildProcess process;
};

} // namespace

TEST(AdvertisedNames, AnAgentIsHeardByItsIdentifierUntilItWithdraws) {
    test::AvahiDaemon daemon;
    if (!daemon.available()) GTEST_SKIP() << "no Avahi daemon: " << daemon.reason();
    if (test::findProgram("avahi-publish-service").empty()) GTEST_SKIP() << "avahi-publish-service is not installed";

    // Identifiers of this run alone: other programs may advertise on the shared daemon meanwhile.
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(::getpid()));
    const std::string named = std::string("0123456789abcdef01234567") + suffix;
    const auto names = controller::makeAvahiAdvertisedNames();
    auto vm = std::make_unique<Published>("DovrelNames-" + std::string(suffix),
                                          std::vector<std::string>{"id=" + named, "n=vm", "r=1", "v=1"});

    ASSERT_TRUE(waitFor([&] { return names->nameOf(QString::fromStdString(named).toUpper()).has_value(); }));
    EXPECT_EQ(names->nameOf(QString::fromStdString(named)), QString("vm"));
    EXPECT_FALSE(names->nameOf("ffffffffffffffffffffffffffffffff"));
    vm.reset();
    EXPECT_TRUE(waitFor([&] { return !names->nameOf(QString::fromStdString(named)); }));
}
