// The root view's rules against a fake session client: which screen shows when, what the automatic
// connections of the launch arguments dial, and which argument wins.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "controller/ui/root/RootViewModel.h"

using namespace dovrel::controller;
using namespace dovrel::controller::test;
using Route = RootViewModel::Route;

namespace {

// Each test builds one of these: the services come from RootServices, and a program name is put
// before the given switches, as every parse call here has one, so a test lists only the switches.
struct Root : RootServices {
    // Declared before model: members are built in declaration order, so the session port exists
    // when the model's constructor receives it.
    FakeSessionPort session;
    RootViewModel model;
    explicit Root(const QStringList& args)
        : model(session, store, *account, names, LaunchArguments::parse(QStringList{"DovrelController"} + args),
                startPolling) {}
};

} // namespace

// Each switch is found on its own at its first occurrence and takes the element after it, whatever
// that element looks like; with no element after it, it is absent.
TEST(LaunchArgumentsTest, AValueIsTheNextArgumentAndALastSwitchIsAbsent) {
    const auto a = LaunchArguments::parse({"p", "-autoHost", "-pairingCode", "123456", "-autoRelay"});
    // "-pairingCode" is autoHost's value here and is still read as a switch of its own, giving
    // 123456.
    EXPECT_EQ(a.autoHost, QString("-pairingCode"));
    EXPECT_EQ(a.pairingCode, QString("123456"));
    // -autoRelay is the last element, so no value follows and it is absent.
    EXPECT_FALSE(a.autoRelay);
    // An empty element after the switch is a present, empty value, not an absent one.
    EXPECT_EQ(LaunchArguments::parse({"p", "-pairingCode", ""}).pairingCode, QString(""));
    // Only the first occurrence counts, even when it is the last argument.
    EXPECT_FALSE(LaunchArguments::parse({"p", "-autoLink", "x", "-autoLink"}).autoLink == std::nullopt);
    // The first -autoLink, at index 1, gives "x"; the later one with nothing after it is ignored.
    EXPECT_EQ(LaunchArguments::parse({"p", "-autoLink", "x", "-autoLink"}).autoLink, QString("x"));
    EXPECT_FALSE(LaunchArguments::parse({"p", "-autoHost"}).autoHost);
    // Switches match exactly.
    EXPECT_FALSE(LaunchArguments::parse({"p", "-autohost", "h", "--demo"}).autoHost);
    // "--demo" is not "-demo", so demo stays false.
    EXPECT_FALSE(LaunchArguments::parse({"p", "--demo"}).demo);
}

TEST(LaunchArgumentsTest, HostWinsOverRelayWhichWinsOverLink) {
    using A = LaunchArguments::AutoConnect;
    // With all three present, host wins whatever their order.
    EXPECT_EQ(LaunchArguments::parse({"p", "-autoLink", "l", "-autoRelay", "r", "-autoHost", "h"}).autoConnect(),
              A::host);
    EXPECT_EQ(LaunchArguments::parse({"p", "-autoLink", "l", "-autoRelay", "r"}).autoConnect(), A::relay);
    // The trailing -autoHost has no value and so is absent, which leaves relay as the strongest
    // present.
    EXPECT_EQ(LaunchArguments::parse({"p", "-autoRelay", "r", "-autoHost"}).autoConnect(), A::relay);
    EXPECT_EQ(LaunchArguments::parse({"p", "-autoLink", "l"}).autoConnect(), A::link);
    // -demo alone asks for no automatic connection.
    EXPECT_EQ(LaunchArguments::parse({"p", "-demo"}).autoConnect(), A::none);
}

TEST(LaunchArgumentsTest, Flags) {
    // -DovrelDemo sets storeDemo, and -windowSnapshot takes the path that follows it.
    const auto a = LaunchArguments::parse({"p", "-demo", "-DovrelDemo", "-windowSnapshot", "/x.png"});
    EXPECT_TRUE(a.demo);
    EXPECT_TRUE(a.storeDemo);
    EXPECT_EQ(a.windowSnapshot, QString("/x.png"));
    // storeDemo does not imply demo.
    EXPECT_FALSE(LaunchArguments::parse({"p", "-DovrelDemo"}).demo);
}

TEST(RootViewModelTest, StartsOnTheDeckWithNoMachine) {
    Root r({});
    EXPECT_EQ(r.model.route(), Route::Deck);
    // With no machine active the name is the lowercase phrase; once a dial names an unsaved
    // machine it reads "That computer", as below.
    EXPECT_EQ(r.model.activeName(), "that computer");
    EXPECT_FALSE(r.model.activeDeviceId());
    // appeared() with no automatic switch dials nothing.
    r.model.appeared();
    EXPECT_TRUE(r.session.dials.empty());
}

TEST(RootViewModelTest, AnAutomaticHostSessionStaysOnTheDeckUntilItStands) {
    Root r({"-autoHost", "10.0.0.7:47810", "-pairingCode", "123456"});
    QSignalSpy routes(&r.model, &RootViewModel::routeChanged);
    // The automatic dial is made in appeared(), not when the model is built; a host dial goes at
    // once, carrying the pairing code as its code.
    r.model.appeared();
    ASSERT_EQ(r.session.dials.size(), 1u);
    EXPECT_EQ(r.session.dials[0].kind, "host");
    EXPECT_EQ(r.session.dials[0].target, "10.0.0.7:47810");
    EXPECT_EQ(r.session.dials[0].code, "123456");
    EXPECT_EQ(r.model.activeName(), "That computer");
    EXPECT_TRUE(r.model.openingSession());
    EXPECT_EQ(r.session.targetIsWindows, false);
    EXPECT_EQ(r.session.targetKind, std::nullopt) << "no machine is saved at that address";

    r.session.play(PhaseKind::connecting);
    r.session.play(PhaseKind::handshaking);
    // connecting and handshaking keep the deck; openingSession stays true until connected.
    EXPECT_EQ(r.model.route(), Route::Deck);
    r.session.play(PhaseKind::connected);
    EXPECT_EQ(r.model.route(), Route::Session);
    EXPECT_FALSE(r.model.openingSession());
    // Exactly one routeChanged over the whole run, from Deck to Session.
    EXPECT_EQ(routes.count(), 1);
}

TEST(RootViewModelTest, AnAutomaticRelaySessionNamesItsRoomAsTheActiveMachine) {
    // The trailing value-less -autoHost is absent, so relay is chosen.
    Root r({"-autoRelay", "0123456789abcdef0123456789abcdef", "-autoHost"});
    r.model.appeared();
    // It goes once the signed-in account, which it would dial with, has been read.
    ASSERT_TRUE(waitUntil([&] { return r.session.dials.size() == 1u; }));
    EXPECT_EQ(r.session.dials[0].kind, "relay");
    EXPECT_EQ(r.session.dials[0].target, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(r.session.dials[0].name, "That computer");
    EXPECT_EQ(r.session.dials[0].code, "");
    // No account has been saved, so the relay dial carries no account, token or relay address, and
    // its code is empty.
    EXPECT_FALSE(r.session.relayDials[0].account || r.session.relayDials[0].token || r.session.relayDials[0].relay);
    // The room id becomes the active device id.
    EXPECT_EQ(r.model.activeDeviceId(), QString("0123456789abcdef0123456789abcdef"));
}

TEST(RootViewModelTest, DemoModeStillDialsAnAutomaticHost) {
    Root r({"-demo", "-autoHost", "h"});
    r.model.appeared();
    ASSERT_EQ(r.session.dials.size(), 1u);
    EXPECT_EQ(r.session.dials[0].target, "h");
    // demos stays 0: no demo session is started when an automatic host is dialled.
    EXPECT_EQ(r.session.demos, 0);
}

TEST(RootViewModelTest, NeedingACodeLeavesTheSessionOrAnAutomaticDialForPairing) {
    Root r({"-autoHost", "h"});
    r.model.appeared();
    // needsCode from the automatic dial moves the deck to Pairing and sets a notice.
    r.session.play(PhaseKind::needsCode);
    EXPECT_EQ(r.model.route(), Route::Pairing) << "the dial the command line made says what it needs";
    EXPECT_FALSE(r.model.notice().isEmpty());

    r.session.play(PhaseKind::connected);
    ASSERT_EQ(r.model.route(), Route::Session);
    // needsCode also takes a standing session to Pairing.
    r.session.play(PhaseKind::needsCode);
    EXPECT_EQ(r.model.route(), Route::Pairing);
    // Cancelling the pairing screen only changes the screen.
    r.model.cancelPairing();
    EXPECT_EQ(r.model.route(), Route::Deck);
    // cancelPairing goes back to the deck without calling disconnect.
    EXPECT_EQ(r.session.disconnects, 0);
}

TEST(RootViewModelTest, EndingTheSessionDisconnectsAndKeepsTheLastMachine) {
    Root r({"-autoRelay", "room"});
    r.model.appeared();
    ASSERT_TRUE(waitUntil([&] { return r.session.dials.size() == 1u; }));
    r.session.play(PhaseKind::connected);
    // endSession disconnects once and returns to the deck, keeping the last machine's name and id.
    r.model.endSession();
    EXPECT_EQ(r.session.disconnects, 1);
    EXPECT_EQ(r.model.route(), Route::Deck);
    EXPECT_FALSE(r.model.openingSession());
    EXPECT_EQ(r.model.activeName(), "That computer");
    EXPECT_EQ(r.model.activeDeviceId(), QString("room"));
    // A later connected phase of nothing this view opened does not bring the session back.
    r.session.play(PhaseKind::connected);
    // After endSession the view has nothing opening, so this connected phase leaves the route
    // alone.
    EXPECT_EQ(r.model.route(), Route::Deck);
}

// The route after endSession depends on where the attempt began and whether it reached connected.
TEST(RootViewModelTest, AnAttemptThatNeverStoodEndsWhereItWasStarted) {
    Root r({});
    Device saved;
    saved.name = "Studio";
    saved.host = "10.0.0.5";
    r.store.setDevices({saved});
    // From the pairing screen, refused: back there, told why and of what.
    r.model.showPairing();
    r.model.connectLAN("10.0.0.9", "Lab", "000000", Device::Kind::linux);
    ASSERT_EQ(r.model.route(), Route::Session);
    r.session.refuse("Wrong pairing code.", RefusedPart::code);
    r.model.endSession();
    // Begun from Pairing and refused before connecting, so it goes back to Pairing with the
    // refusal's text and part.
    EXPECT_EQ(r.model.route(), Route::Pairing);
    EXPECT_EQ(r.model.returned(), (PairingTarget::Returned{"Wrong pairing code.", RefusedPart::code}));
    // Ended on its way, from there too: back, refused by nothing.
    r.model.connectLAN("10.0.0.9", "Lab", "123456", Device::Kind::linux);
    // Starting a new attempt clears the previous way back.
    EXPECT_FALSE(r.model.returned()) << "a visit of the pairing screen is told only its own way back";
    r.session.play(PhaseKind::connecting);
    r.model.endSession();
    // Ended while connecting: Returned is present but default, with no refusal in it.
    EXPECT_EQ(r.model.returned(), PairingTarget::Returned{});
    // Once a session stood, or when the deck started it, the deck.
    r.model.connectLAN("10.0.0.9", "Lab", "123456", Device::Kind::linux);
    r.session.play(PhaseKind::connected);
    r.session.refuse("The session was ended on the other computer.", RefusedPart::none);
    r.model.endSession();
    // It reached connected, so ending goes to the deck even though a refusal came afterwards.
    EXPECT_EQ(r.model.route(), Route::Deck);
    // open(0) starts from the deck, so even a code refusal ends there with nothing returned.
    r.model.open(0);
    r.session.refuse("Wrong pairing code.", RefusedPart::code);
    r.model.endSession();
    EXPECT_EQ(r.model.route(), Route::Deck);
    EXPECT_FALSE(r.model.returned());
}

TEST(RootViewModelTest, AnIdentityTheKeychainCouldNotGiveBackOffersTheRestartThatAsksItAgain) {
    Root r({});
    QSignalSpy restarts(&r.model, &RootViewModel::restartRequested);
    r.session.problem = QStringLiteral("the keyring did not answer");
    emit r.session.identityProblemChanged();
    // identityProblemChanged with a problem set raises the Keychain alert, quoting the problem
    // text.
    ASSERT_EQ(r.model.alert(), RootViewModel::Alert::Keychain);
    EXPECT_TRUE(r.model.alertText().contains("the keyring did not answer"));
    EXPECT_FALSE(r.model.alertAcknowledgeOnly()) << "it offers the way out, and a way to leave it for now";
    EXPECT_FALSE(r.model.alertDestructive());
    EXPECT_EQ(r.model.alertConfirm(), "Restart DOVRELÆ");
    EXPECT_EQ(r.model.alertCancel(), "Not now");
    // Declining clears the alert without a restart; the next identityProblemChanged raises it
    // again.
    r.model.answerAlert(false);
    EXPECT_EQ(r.model.alert(), RootViewModel::Alert::None);
    EXPECT_EQ(restarts.count(), 0);
    emit r.session.identityProblemChanged();
    ASSERT_EQ(r.model.alert(), RootViewModel::Alert::Keychain);
    r.model.answerAlert(true);
    EXPECT_EQ(restarts.count(), 1);
    // Accepting emits restartRequested once and does not call disconnect.
    EXPECT_EQ(r.session.disconnects, 0) << "the program ends the session the way quitting does";

    // The other questions keep their Cancel.
    r.account->save({"ada", "secret-token", "relay.example", 8443});
    r.model.accountTapped();
    ASSERT_EQ(r.model.alert(), RootViewModel::Alert::SignOut);
    EXPECT_EQ(r.model.alertCancel(), "Cancel");
}

TEST(RootViewModelTest, OtherPhasesChangeNothing) {
    Root r({"-autoHost", "h"});
    r.model.appeared();
    r.model.showPairing();
    // On the pairing screen none of these phases changes the route or ends openingSession.
    for (PhaseKind k : {PhaseKind::rejected, PhaseKind::disconnected, PhaseKind::connecting, PhaseKind::handshaking}) {
        r.session.play(k);
        EXPECT_EQ(r.model.route(), Route::Pairing);
        EXPECT_TRUE(r.model.openingSession());
    }
}
