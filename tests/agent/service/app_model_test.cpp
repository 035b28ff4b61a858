#include <mutex>
#include <thread>

#include <QVariant>

#include <gtest/gtest.h>

#include "../shell/FakeAgentCommands.h"
#include "AgentTestSupport.h"
#include "agent/shell/AppModel.h"

using dovrel::agent::AppModel;

TEST(AppModel, StartsWithPlaceholdersAndNotifiesOnlyRealChanges) {
    dovrel::test::qtApp();
    dovrel::test::FakeAgentCommands commands;
    AppModel m(commands, nullptr);
    EXPECT_EQ(m.pairingCode(), "------");
    EXPECT_EQ(m.statusText(), "Starting…");
    EXPECT_EQ(m.deviceName(), "Computer");
    EXPECT_TRUE(m.connectedClient().isEmpty());
    EXPECT_TRUE(m.pairingURL().isEmpty());

    int changes = 0;
    QObject::connect(&m, &AppModel::statusTextChanged, [&] { ++changes; });
    m.setStatusText("Device connecting…");
    m.setStatusText("Device connecting…");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(m.property("statusText").toString(), "Device connecting…");

    bool called = false;
    m.disconnectSession(); // nothing set: nothing happens
    commands.onDisconnectSession = [&] { called = true; };
    m.disconnectSession();
    EXPECT_TRUE(called);
}

namespace {

// Power assertions whose answer about sleep the test gives, from a thread of its own.
class ScriptedPower final : public dovrel::agent::PowerAssertions {
public:
    void hold() override { ++holds; }
    void setOnWake(std::function<void()>) override {}
    void setOnSleepHold(std::function<void(dovrel::agent::SleepHold)> onSleepHold) override {
        const std::lock_guard g(lock_);
        onSleepHold_ = std::move(onSleepHold);
    }
    // Tells the listener, as the power thread would; false when nobody listens.
    bool tell(dovrel::agent::SleepHold hold) {
        const std::lock_guard g(lock_);
        if (!onSleepHold_) return false;
        std::thread([&] { onSleepHold_(hold); }).join();
        return true;
    }
    std::atomic<int> holds{0};

private:
    std::mutex lock_;
    std::function<void(dovrel::agent::SleepHold)> onSleepHold_;
};

} // namespace

// What logind answered the agent's hold reaches the window's model on the main thread, and an agent that
// is gone hears nothing more.
TEST(AppModel, TheAgentsHoldOnSleepReachesTheModelAsLogindAnsweredIt) {
    auto power = std::make_shared<ScriptedPower>();
    dovrel::test::AgentHarness::Options options;
    options.power = power;
    dovrel::test::AgentHarness h(options);
    EXPECT_EQ(power->holds.load(), 1);
    EXPECT_EQ(h.model.sleepHold(), dovrel::agent::SleepHold::unknown);
    ASSERT_TRUE(power->tell(dovrel::agent::SleepHold::refused));
    EXPECT_TRUE(dovrel::test::waitUntil([&] { return h.model.sleepHold() == dovrel::agent::SleepHold::refused; }));
    ASSERT_TRUE(power->tell(dovrel::agent::SleepHold::held));
    EXPECT_TRUE(dovrel::test::waitUntil([&] { return h.model.sleepHold() == dovrel::agent::SleepHold::held; }));
    h.agent.reset();
    EXPECT_FALSE(power->tell(dovrel::agent::SleepHold::refused)) << "the agent let go of its listener";
}
