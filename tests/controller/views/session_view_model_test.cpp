// The loading overlay's values and the status pill's word and dot for each state of the session being
// opened.
#include <memory>
#include <tuple>

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "controller/ui/session/SessionViewModel.h"

using namespace dovrel::controller;

TEST(LoadingStateTest, FollowsThePhaseAndPutsReconnectingFirst) {
    // The reconnecting flag wins over the phase: connected with reconnecting true reads
    // "Reconnecting…" at 0.45, where plain connected (below) holds at 0.85.
    EXPECT_EQ(loadingStateFor(PhaseKind::connected, {}, true, "Studio").message, "Reconnecting…");
    EXPECT_EQ(loadingStateFor(PhaseKind::connected, {}, true, "Studio").progress, 0.45);
    EXPECT_EQ(loadingStateFor(PhaseKind::disconnected, {}, false, "Studio"), (LoadingState{0.08, "Starting…", {}}));
    // Spaces and tabs around the computer's name are trimmed before it goes into the message.
    EXPECT_EQ(loadingStateFor(PhaseKind::connecting, {}, false, " \tStudio Mac\t "),
              (LoadingState{0.30, "Reaching Studio Mac…", {}}));
    // Waiting for a pairing code shares connecting's 0.30, so the gauge does not move while the
    // user types.
    EXPECT_EQ(loadingStateFor(PhaseKind::needsCode, {}, false, "x"), (LoadingState{0.30, "Waiting to pair…", {}}));
    EXPECT_EQ(loadingStateFor(PhaseKind::handshaking, {}, false, "x"), (LoadingState{0.58, "Securing the link…", {}}));
    EXPECT_EQ(loadingStateFor(PhaseKind::connected, {}, false, "x").progress, 0.85);
    // Refused: the gauge stops at rest, only this state says so.
    EXPECT_EQ(loadingStateFor(PhaseKind::rejected, "Wrong code.", false, "x"),
              (LoadingState{1.0, "Couldn't connect", "Wrong code.", true}));
}

TEST(LoadingStateTest, ALinkTooSlowIsAWarningAndTheOnlyOne) {
    const LoadingState waiting = loadingStateFor(PhaseKind::connected, {}, false, "x");
    // The slow link keeps the waiting state's progress and message, puts its own text in the
    // detail and raises the warning flag rather than the fourth one that a refusal sets.
    EXPECT_EQ(linkTooSlowState(waiting), (LoadingState{0.85, waiting.message, linkTooSlowText(), false, true}));
    // What asks the user to act, a refusal, stays an error.
    EXPECT_FALSE(loadingStateFor(PhaseKind::rejected, "Wrong code.", false, "x").warning);
}

TEST(LoadingStateTest, ABlankNameReachesThatComputer) {
    // A name that is empty, or only whitespace once trimmed, falls back to the generic wording.
    EXPECT_EQ(loadingStateFor(PhaseKind::connecting, {}, false, " \t ").message, "Reaching that computer…");
    EXPECT_EQ(loadingStateFor(PhaseKind::connecting, {}, false, "").message, "Reaching that computer…");
}

TEST(PillWordTest, EncryptedOnlyOnceTheSessionIsSealed) {
    EXPECT_EQ(pillWordFor(PhaseKind::connected, false), "encrypted");
    // Every phase before the session is sealed shows the same word.
    for (const PhaseKind phase :
         {PhaseKind::disconnected, PhaseKind::connecting, PhaseKind::needsCode, PhaseKind::handshaking})
        EXPECT_EQ(pillWordFor(phase, false), "connecting") << phaseKindName(phase);
    EXPECT_EQ(pillWordFor(PhaseKind::rejected, false), "not connected");
    // Reconnecting overrides the phase, even a connected one.
    EXPECT_EQ(pillWordFor(PhaseKind::connected, true), "reconnecting");
    EXPECT_EQ(pillWordFor(PhaseKind::connecting, true), "reconnecting");
}

TEST(PillDotTest, ConnectingNotConnectedConnectedAndReconnectingLookApart) {
    // Each case is a phase, the reconnecting flag and the dot expected for that pair.
    const std::tuple<PhaseKind, bool, PillDot> cases[] = {
        {PhaseKind::disconnected, false, PillDot::pending}, {PhaseKind::connecting, false, PillDot::pending},
        {PhaseKind::needsCode, false, PillDot::pending},    {PhaseKind::handshaking, false, PillDot::pending},
        {PhaseKind::rejected, false, PillDot::off},         {PhaseKind::connected, false, PillDot::good},
        {PhaseKind::connected, true, PillDot::warning},     {PhaseKind::connecting, true, PillDot::warning},
    };
    for (const auto& [phase, reconnecting, dot] : cases)
        EXPECT_EQ(pillDotFor(phase, reconnecting), dot) << phaseKindName(phase) << " " << reconnecting;
    // The pill hands them to the shared StatusDot as they are: they are its states.
    dovrel::controller::test::viewApp();
    QQmlEngine engine;
    QQmlComponent states(&engine);
    // The inline QML lists the StatusDot values in the same order as the PillDot values cast
    // below, so the comparison proves each PillDot's integer equals the QML value of the same
    // name.
    states.setData("import QtQuick\nimport Dovrel.Look\nQtObject { property var values: "
                   "[StatusDot.Off, StatusDot.Pending, StatusDot.Good, StatusDot.Warning] }",
                   QUrl(QStringLiteral("qrc:/qt/qml/Dovrel/Controller/DotStates.qml")));
    // The unique_ptr owns the created object; create gives null on failure, which the next line
    // reports with the component's errors.
    std::unique_ptr<QObject> made(states.create());
    ASSERT_TRUE(made) << states.errorString().toStdString();
    EXPECT_EQ(made->property("values").toList(),
              (QVariantList{static_cast<int>(PillDot::off), static_cast<int>(PillDot::pending),
                            static_cast<int>(PillDot::good), static_cast<int>(PillDot::warning)}));
}
