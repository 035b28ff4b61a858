// The advertised names' Avahi client on a system bus of the test's own (its own program: the bus's address
// is read once per process). The bus going away fails the client; a new one is made, and joins the bus
// once it is back, where a failed client would never be heard of again.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "../../support/ProcessUtil.h"
#include "../../support/TempHome.h"
#include "controller/platform/AdvertisedNames.h"

using namespace dovrel;
using namespace std::chrono_literals;

TEST(AvahiClient, AClientTheBusFailedIsMadeAnewAndJoinsTheBusOnceItIsBack) {
    if (!test::haveCommand("dbus-daemon") || !test::haveCommand("dbus-send"))
        GTEST_SKIP() << "dbus-daemon or dbus-send is not installed";
    test::TempDir dir;
    const std::string socket = dir.file("system_bus_socket");
    const std::string address = "unix:path=" + socket;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    const auto startBus = [&] {
        return std::atoi(
            test::runCommand("dbus-daemon --session --fork --print-pid=1 --address=" + address + " 2>/dev/null")
                .output.c_str());
    };
    // Whether this process holds a connection on the bus.
    const auto joined = [&] {
        const std::string bus = "dbus-send --bus=" + address +
                                " --print-reply --dest=org.freedesktop.DBus "
                                "/org/freedesktop/DBus org.freedesktop.DBus.";
        return test::runCommand("for n in $(" + bus + "ListNames 2>/dev/null | grep -o '\":[0-9.]*\"' | tr -d '\"'); " +
                                "do " + bus + "GetConnectionUnixProcessID string:$n 2>/dev/null; done")
                   .output.find("uint32 " + std::to_string(::getpid()) + "\n") != std::string::npos;
    };
    const auto waitFor = [](const auto& done) {
        for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;)
            if (done())
                return true;
            else
                std::this_thread::sleep_for(100ms);
        return false;
    };

    int bus = startBus();
    ASSERT_GT(bus, 0) << "dbus-daemon did not start";
    const auto names = controller::makeAvahiAdvertisedNames();
    ASSERT_TRUE(waitFor(joined)) << "the client never joined the bus";
    ::kill(bus, SIGTERM);
    ASSERT_TRUE(waitFor([&] {
        return test::runCommand("dbus-send --bus=" + address +
                                " --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                "org.freedesktop.DBus.GetId >/dev/null 2>&1")
                   .status != 0;
    }));
    std::filesystem::remove(socket);
    bus = startBus();
    ASSERT_GT(bus, 0) << "dbus-daemon did not start again";
    EXPECT_TRUE(waitFor(joined)) << "no new client joined the bus that came back";
    ::kill(bus, SIGTERM);
}
