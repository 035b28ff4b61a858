// The pairing screen and the sign-in sheet driven through the real QML offscreen, with the root's model
// over a recording session port and the HTTPS account API double: keys typed into the boxes, Return,
// Back, the sheet's fields and button.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include "../../support/Settling.h"
#include "../ui/QuibPanelFakes.h"
#include "MainWindow.h"
#include "PairingTestSupport.h"
#include "ViewTestSupport.h"
#include "controller/client/input/RemoteInput.h"
#include "controller/client/session/InputBinding.h"
#include "controller/platform/QtHttpClient.h"
#include "controller/ui/look/AppearanceModel.h"
#include "controller/ui/pairing/PairingViewModel.h"
#include "controller/ui/root/RootViewModel.h"
#include "controller/ui/session/SessionViewModel.h"
#include "controller/ui/signin/SignInViewModel.h"
#include "runtime/Scheduler.h"
#include "tests/support/accountapi/AccountApiDouble.h"

Q_IMPORT_QML_PLUGIN(Dovrel_ControllerPlugin)
Q_IMPORT_QML_PLUGIN(Dovrel_LookPlugin)

using namespace dovrel::controller;
using namespace dovrel::controller::test;

namespace {

// Thirty-two hex digits: the id the shared link names, which is dialled through the relay since
// that link names no host.
const QString room = "fedcba9876543210fedcba9876543210";

// Reports a light desktop whatever the machine running the tests is set to, so the appearance
// model starts from a known scheme.
class LightDesktop final : public ColorSchemeSource {
public:
    ColorScheme current() const override { return ColorScheme::light; }
};

// Each test gets a fresh temporary folder, account API double, set of models and main window, torn
// down at its end.
struct PairingQmlTest : ::testing::Test {
    // Key presses, one character at a time, into whatever has the focus.
    void typeText(const QString& text) {
        // Each character goes as the key of its Latin-1 code, so only texts of such characters can
        // be typed this way.
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    // Members are built in declaration order, so the application exists before the double, the
    // HTTP client and the engine.
    QGuiApplication& application = viewApp();
    dovrel::test::TempDir dir;
    dovrel::test::AccountApiDouble api{dir.path()};
    // Wraps the real HTTP client, given the double's CA file, and counts the answers; tests wait
    // on that count to know a held reply has come back.
    std::shared_ptr<CountingHttpClient> http = std::make_shared<CountingHttpClient>(
        std::make_shared<QtHttpClient>(dovrel::makeSystemResolver(), api.caFile()));
    // Speaks to the double on the loopback address and the port it listens on.
    AccountApi accountApi{http, "127.0.0.1", api.port(), "relay.default", 8443};
    RootServices services;
    FakeSessionPort session;
    LightDesktop desktop;
    AppearanceModel appearance{services.defaults, desktop};
    // Made in SetUp rather than here, in an order where each takes references to the ones made
    // before it.
    std::unique_ptr<WEXClient> client;
    std::unique_ptr<RemoteInput> input;
    std::unique_ptr<RootViewModel> root;
    std::unique_ptr<FileTransfers> files;
    std::unique_ptr<SessionViewModel> sessionModel;
    std::unique_ptr<PairingViewModel> pairing;
    std::unique_ptr<SignInViewModel> signIn;
    std::unique_ptr<DeckParts> deckParts;
    PanelParts quib;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    void SetUp() override {
        ClientConfig config;
        // Settings and secrets go into the temporary folder, so each test starts from an empty
        // store.
        config.settingsPath = dir.file("c.ini");
        config.secrets = std::make_shared<FileSecretStore>(dir.file("client-secrets"));
        config.videoPort = 0;
        client = std::make_unique<WEXClient>(std::move(config), services.account);
        input = makeRemoteInput(*client, dovrel::realScheduler());
        root = std::make_unique<RootViewModel>(session, services.store, *services.account, services.names,
                                               LaunchArguments::parse({"p"}), services.startPolling);
        files = std::make_unique<FileTransfers>(*client, *client, dovrel::realScheduler());
        sessionModel =
            std::make_unique<SessionViewModel>(*client, *input, *files, dovrel::realScheduler(), QColor(16, 185, 129));
        pairing = std::make_unique<PairingViewModel>(accountApi, *services.account, *root);
        signIn = std::make_unique<SignInViewModel>(accountApi, *services.account, *root);
        deckParts = std::make_unique<DeckParts>(*root, services.store, dir.file("deck.ini"), false);
        engine = std::make_unique<QQmlApplicationEngine>();
        // Null when the main window fails to load, which the next line turns into a failed setup.
        window =
            loadMainWindow(*engine, {*root, *sessionModel, appearance, *pairing, *signIn, deckParts->deck, quib.panel});
        ASSERT_TRUE(window);
        // Key clicks go to the focus item of the active window, so the window is made active
        // before any typing.
        window->requestActivate();
    }
    // The engine, and with it the window and its bindings, goes before the models the QML reads
    // from.
    void TearDown() override { engine.reset(); }

    // By name in the scene, made by a repeater or not.
    static QQuickItem* find(QQuickItem* from, const QString& name) {
        // Depth first over child items, which include those a repeater made; the first match in
        // that order is returned, null when none.
        if (from->objectName() == name) return from;
        for (QQuickItem* child : from->childItems())
            if (QQuickItem* found = find(child, name)) return found;
        return nullptr;
    }
    // No fade of a screen or sheet around the item is under way.
    static bool settled(QQuickItem* around) {
        // Walks from the item up through every parent: any one under 0.99 opacity counts as a fade
        // still under way.
        for (; around; around = around->parentItem())
            if (around->opacity() < 0.99) return false;
        return true;
    }
    QQuickItem* item(const char* name) {
        QQuickItem* found = nullptr;
        // The wait's outcome is not checked here: a name that never shows gives null, which
        // callers catch with ASSERT_TRUE.
        waitFor([&] {
            found = find(window->contentItem(), QString::fromLatin1(name));
            return found && found->isVisible() && settled(found->parentItem());
        });
        return found;
    }
    // Where the item stands once nothing in the window moves: a field still sliding into place (a busy
    // machine draws its steps late) would miss the click.
    void click(QQuickItem* target) {
        ASSERT_TRUE(target);
        // Waits for the window's animations to end and fails with the names of whatever still
        // moves.
        const QStringList moving = dovrel::test::waitSettled(*window);
        ASSERT_TRUE(moving.isEmpty()) << moving.join(", ").toStdString();
        // The item's centre, mapped from its own coordinates into the window's, where the mouse
        // click is given.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }
    void typeCode() {
        // The Back button found visible and unfaded stands for the pairing screen being on show.
        ASSERT_TRUE(item("pairingBack"));
        // The route's fade has settled: the screen is the one on show.
        ASSERT_TRUE(waitFor([&] { return item("codeA") != nullptr; }));
        click(item("codeA"));
        // Typed in lower case; in the second part the dash is refused, so the boxes end with the
        // eight symbols of the share the tests add.
        typeText("k4m2");
        ASSERT_TRUE(waitFor([&] { return item("codeB")->hasActiveFocus(); })) << "four symbols move to the second box";
        typeText("9q-xr");
        EXPECT_EQ(item("codeA")->property("text").toString(), "K4M2");
        EXPECT_EQ(item("codeB")->property("text").toString(), "9QXR");
    }
};

} // namespace

TEST_F(PairingQmlTest, ACodeTypedIntoTheBoxesPairsThroughTheRelay) {
    // The share the code claims: its link names a relay id but no host, so the dial goes to the
    // room through the relay, with the link's six-digit code.
    api.addShare("ann", "K4M29QXR",
                 ("dovrel://pair?code=246810&name=Render%20box&id=" + room + "&kind=linux").toStdString());
    root->showPairing();
    ASSERT_NO_FATAL_FAILURE(typeCode());
    // Return in the second box sends the claim.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !session.dials.empty(); }));
    EXPECT_EQ(session.dials[0].kind, "relay");
    EXPECT_EQ(session.dials[0].target, room);
    EXPECT_EQ(session.dials[0].code, "246810");
    EXPECT_EQ(root->route(), RootViewModel::Route::Session);
    EXPECT_EQ(services.store.count(), 0) << "saved once its session stands";
    ASSERT_TRUE(session.pending.back());
    // The name comes from the link, its %20 read as a space.
    EXPECT_EQ(session.pending.back()->machine.name, "Render box");
}

TEST_F(PairingQmlTest, BackBeforeTheClaimAnswersLeavesNoMachineAndNoSession) {
    api.addShare("ann", "K4M29QXR", ("dovrel://pair?code=246810&name=Late&id=" + room).toStdString());
    // The double keeps its reply back, so Back is pressed while the claim is in flight; a held
    // count of one means the request has arrived.
    api.holdReplies(true);
    root->showPairing();
    ASSERT_NO_FATAL_FAILURE(typeCode());
    click(item("claimButton"));
    ASSERT_TRUE(waitFor([&] { return api.heldCount() == 1; }));
    click(item("pairingBack"));
    ASSERT_TRUE(waitFor([&] { return root->route() == RootViewModel::Route::Deck; }));
    api.holdReplies(false);
    // Once released, the answer reaches the client, counted in answered, after the screen has
    // gone, and must change nothing.
    api.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return http->answered == 1; }));
    EXPECT_TRUE(session.dials.empty());
    EXPECT_EQ(services.store.count(), 0);
    EXPECT_EQ(root->route(), RootViewModel::Route::Deck);
}

TEST_F(PairingQmlTest, ThePasteCardAndTheManualCardFilterWhatIsTyped) {
    root->showPairing();
    ASSERT_TRUE(item("linkField"));
    click(item("linkField"));
    // Return in the empty link field.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(item("linkError")) << "an empty link submitted with Return says so";
    click(item("manualCode"));
    // Letters are dropped from the code as they are typed, leaving the six digits in order.
    typeText("4a8b2x9137");
    EXPECT_EQ(item("manualCode")->property("text").toString(), "482913");
    click(item("manualAddress"));
    // The room id as the address, with Linux picked as the kind.
    typeText(room);
    click(item("platform-linux"));
    click(item("manualConnect"));
    ASSERT_TRUE(waitFor([&] { return !session.dials.empty(); }));
    EXPECT_EQ(session.dials[0].target, room);
    EXPECT_EQ(session.dials[0].name, "My computer");
    EXPECT_EQ(session.dials[0].code, "482913");
    ASSERT_TRUE(session.pending.back());
    EXPECT_EQ(session.pending.back()->machine.kind, Device::Kind::linux);
}

TEST_F(PairingQmlTest, AnAddressWithoutItsCodeIsAskedForItOnTheCodeFieldThenPairsWithIt) {
    // The fake plays the phase of a machine that wants its code: the route comes back to pairing
    // with the address kept and the code field marked and focused, and a connect with no code
    // dials nothing more.
    const auto askedForTheCode = [&](std::size_t dials) {
        session.play(PhaseKind::needsCode);
        ASSERT_EQ(root->route(), RootViewModel::Route::Pairing);
        EXPECT_EQ(item("manualCodeError")->property("text").toString(),
                  "That computer needs its six-digit pairing code: type the code its DOVRELÆ window shows.");
        EXPECT_TRUE(item("manualCode")->property("invalid").toBool());
        EXPECT_EQ(item("manualAddress")->property("text").toString(), "10.0.0.7");
        EXPECT_TRUE(waitFor([&] { return item("manualCode")->hasActiveFocus(); })) << "it takes the typing";
        click(item("manualConnect"));
        EXPECT_EQ(session.dials.size(), dials) << "without the code it would only ask again";
    };
    root->showPairing();
    click(item("manualAddress"));
    typeText("10.0.0.7");
    click(item("manualConnect"));
    // The address alone dials at once, with no code.
    ASSERT_EQ(session.dials.size(), 1u);
    // At once, the screen still on its way out.
    ASSERT_NO_FATAL_FAILURE(askedForTheCode(1));
    click(item("manualCode"));
    typeText("246810");
    QTest::keyClick(window, Qt::Key_Return);
    // Return in the code field dials again at once, this time with the code.
    ASSERT_EQ(session.dials.size(), 2u);
    EXPECT_EQ(session.dials[1].target, "10.0.0.7");
    EXPECT_EQ(session.dials[1].code, "246810");
    // Once the screen has gone, a new one says so.
    ASSERT_TRUE(waitFor([&] { return find(window->contentItem(), "manualConnect") == nullptr; }));
    ASSERT_NO_FATAL_FAILURE(askedForTheCode(2));
}

TEST_F(PairingQmlTest, TheSheetSignsInAndTheDeckShowsTheAccount) {
    api.addAccount("ada", "correct horse");
    // Signed out, a tap on the account opens the sign-in sheet; it opens on creating an account,
    // so the test switches to signing in and waits for the model to follow.
    root->accountTapped();
    ASSERT_TRUE(item("signInSubmit"));
    click(item("modeSignIn"));
    ASSERT_TRUE(waitFor([&] { return !signIn->creating(); }));
    click(item("signInAccount"));
    typeText("Ada");
    click(item("signInPassword"));
    typeText("correct horse");
    click(item("signInSubmit"));
    // The sheet closes once signed in, or the model's error is shown; typed as Ada, the account is
    // read back as ada.
    ASSERT_TRUE(waitFor([&] { return !root->showSignIn(); })) << signIn->error().toStdString();
    EXPECT_EQ(root->accountName(), "ada");
    EXPECT_EQ(services.account->current()->account, "ada");
    // The double saw the password as typed; the model empties it once signed in.
    EXPECT_EQ(api.requests("/v1/signin").at(0).json().value("password"), "correct horse");
    EXPECT_TRUE(signIn->password().isEmpty());

    // Signed out, the sheet opens empty.
    root->accountTapped();
    // The tap while signed in raises an alert; answering yes signs out, and the next tap opens the
    // sheet with both fields empty.
    root->answerAlert(true);
    ASSERT_FALSE(services.account->current());
    root->accountTapped();
    ASSERT_TRUE(item("signInSubmit"));
    EXPECT_TRUE(item("signInPassword")->property("text").toString().isEmpty());
    EXPECT_TRUE(item("signInAccount")->property("text").toString().isEmpty());
}
