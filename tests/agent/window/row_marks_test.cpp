// The rules by which each row of the window marks its state, so that a mark never says other than its
// words: what a missing capability shows and which button it offers; the readiness rows, badge and
// status dot.

#include <gtest/gtest.h>

#include <map>

#include "WindowTestSupport.h"
#include "agent/shell/RowMark.h"

using namespace dovrel;
using namespace dovrel::test;

// While a capability is missing its row says why and what to do, with its command, at once; its button
// shows only where the desktop has the panel it opens, and once the capability works only where the row
// offers its settings.
TEST(RowMarks, AFixRowSaysWhyAtOnceAndOffersOnlyAButtonThatDoesSomething) {
    FakeLauncher launcher;
    launcher.installed = {"nm-connection-editor"};
    const agent::Fix withPanel{"nm-connection-editor", {}, "Let the card wake it:", "sudo ethtool -s eth0 wol g"};
    const agent::Fix commandOnly{{}, {}, "Allow your own user:", "xhost +SI:localuser:$USER"};
    const agent::Fix wordsOnly{{}, {}, "Copy and paste through a file.", {}};
    const agent::Fix panelNotInstalled{"gnome-control-center", {"sharing"}, "Turn sharing on:", {}};
    const struct {
        const char* name;
        bool ok;
        agent::Fix fix;
        QString settings; // the button's words while it works
        const char* symbol;
        QString hint;
        QStringList commands;
        QString action;
    } rows[] = {
        {"missing, a panel",
         false,
         withPanel,
         "Settings",
         "exclamationmark.triangle",
         withPanel.hint,
         {withPanel.command},
         "Enable"},
        {"working, a panel", true, withPanel, "Settings", "checkmark.circle", {}, {}, "Settings"},
        {"working, a panel, no settings", true, withPanel, {}, "checkmark.circle", {}, {}, {}},
        {"missing, a command",
         false,
         commandOnly,
         {},
         "exclamationmark.triangle",
         commandOnly.hint,
         {commandOnly.command},
         {}},
        {"missing, nothing to run", false, wordsOnly, {}, "exclamationmark.triangle", wordsOnly.hint, {}, {}},
        {"missing, panel not installed",
         false,
         panelNotInstalled,
         {},
         "exclamationmark.triangle",
         panelNotInstalled.hint,
         {},
         {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        launcher.opened.clear();
        agent::FixRow row("Title", "Enable", r.settings, launcher);
        row.set(r.ok, r.fix);
        EXPECT_EQ(row.symbol(), r.symbol);
        EXPECT_EQ(row.tone(), r.ok ? agent::tone::good : agent::tone::warning);
        EXPECT_EQ(row.hint(), r.hint);
        EXPECT_EQ(row.commands(), r.commands);
        EXPECT_EQ(row.actionText(), r.action);
        row.openPanel();
        EXPECT_EQ(launcher.opened.size(), r.fix.panelProgram == "nm-connection-editor" ? 1 : 0);
    }
}

// A readiness row's mark follows whether it holds and whether its words only advise; its link shows
// where it opens a panel, and only while the row does not hold.
TEST(RowMarks, AReadinessRowsMarkAndLinkFollowItsState) {
    FakeLauncher launcher;
    launcher.installed = {"gnome-control-center"};
    agent::ReadinessRow withPanel("Never sleep", {"gnome-control-center", "power"}, launcher);
    agent::ReadinessRow noPanel("Disk encryption", {}, launcher);
    const struct {
        bool ok, advice;
        const char* symbol;
        const QString& tone;
    } states[] = {{true, false, "checkmark.circle", agent::tone::good},
                  {true, true, "checkmark.circle", agent::tone::good}, // holding, it advises nothing
                  {false, false, "exclamationmark.triangle", agent::tone::warning},
                  {false, true, "info.circle", agent::tone::quiet}};
    for (const auto& s : states) {
        for (agent::ReadinessRow* row : {&withPanel, &noPanel}) {
            row->set(s.ok, "words", {}, s.advice);
            EXPECT_EQ(row->symbol(), s.symbol);
            EXPECT_EQ(row->tone(), s.tone);
            EXPECT_EQ(row->actionText(), row == &withPanel && !s.ok ? "Open" : "");
        }
    }
}

// The same words never stand beside two marks: whatever the board's power-restore policy is found (or
// not yet found) to be, a row's words go with one state only, and the badge's tone follows readiness.
TEST(RowMarks, ThePowerRowsWordsGoWithOneMarkAndTheBadgeFollowsReadiness) {
    guiApp();
    using PR = agent::Readiness::PowerRestore;
    FakeLauncher launcher;
    agent::Readiness answers;
    agent::UnattendedChecker checker([&] { return answers; }, "ana", "GNOME", launcher);
    int published = 0;
    QObject::connect(&checker, &agent::UnattendedChecker::changed, [&] { ++published; });
    std::map<QString, agent::RowState> stateOf;
    for (const PR power : {PR::notChecked, PR::battery, PR::restores, PR::staysOff, PR::unknown}) {
        answers = {};
        answers.autoLogin = answers.noSleep = answers.supervised = true;
        answers.powerRestore = power;
        answers.powerPolicy = power == PR::staysOff ? "always-off" : "always-on";
        answers.restartAfterPower = power == PR::battery || power == PR::restores;
        const int before = published;
        checker.refresh();
        ASSERT_TRUE(waitFor([&] { return published > before; }));
        ASSERT_EQ(checker.answers().powerRestore, power);
        const agent::ReadinessRow& row = *checker.powerRow();
        const auto [at, fresh] = stateOf.emplace(row.detail(), row.state());
        EXPECT_TRUE(fresh || at->second == row.state()) << row.detail().toStdString();
        EXPECT_EQ(checker.badgeTone(), checker.ready() ? agent::tone::good : agent::tone::warning);
        EXPECT_EQ(checker.badge() == "Ready", checker.ready());
    }
    EXPECT_EQ(stateOf.size(), 5u) << "each finding its own words";
}

TEST(RowMarks, TheStatusDotWaitsUntilADeviceHoldsThisComputerAndWarnsWhilePairingIsPaused) {
    TestWindow w;
    EXPECT_EQ(w.vm->statusTone(), agent::tone::pending);
    w.model.setCodePairingPaused(true);
    EXPECT_EQ(w.vm->statusTone(), agent::tone::warning);
    w.model.setConnectedClient("Ana's phone");
    EXPECT_EQ(w.vm->statusTone(), agent::tone::good) << "a paired device holds it all the same";
}
