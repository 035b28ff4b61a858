// The controller's QML, offscreen: every file compiles, the window with its three screens and the
// loading overlay comes up without a single warning, and the assistant panel's controls drive its
// view-model.
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include "../../support/Settling.h"
#include "../../support/TempHome.h"
#include "../WaitUntil.h"
#include "../ui/QuibPanelFakes.h"
#include "MainWindow.h"
#include "ViewTestSupport.h"
#include "controller/client/input/RemoteInput.h"
#include "controller/client/session/InputBinding.h"
#include "controller/platform/FileSecretStore.h"
#include "controller/ui/look/AppearanceModel.h"
#include "controller/ui/pairing/PairingViewModel.h"
#include "controller/ui/root/RootViewModel.h"
#include "controller/ui/session/SessionViewModel.h"
#include "controller/ui/signin/SignInViewModel.h"
#include "runtime/Scheduler.h"

// Q_IMPORT_QML_PLUGIN pulls in the statically linked plugins of both QML modules, so every engine
// below can resolve their imports and types from the resources.
Q_IMPORT_QML_PLUGIN(Dovrel_ControllerPlugin)
Q_IMPORT_QML_PLUGIN(Dovrel_LookPlugin)

using namespace dovrel::controller;
using namespace dovrel::controller::test;

namespace {

// Shared at file scope because the message handler is a plain function with no context of its own;
// SetUp clears it, so each test sees only what it caused.
QStringList warnings;

// Anything above debug and info counts, so a QML binding or type warning printed while loading
// makes the test fail.
void collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) warnings << text;
}

const QString moduleDir = QStringLiteral(":/qt/qml/Dovrel/Controller");

// Fields are destroyed in reverse order, so dir outlives defaults and client, which both work on
// files inside it.
struct QmlFixture : ::testing::Test {
    dovrel::test::TempDir dir;
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<WEXClient> client;
    DarkDesktop desktop;
    FakeSessionPort session;
    RootServices services;

    void SetUp() override {
        viewApp();
        warnings.clear();
        // Installed per test and removed in TearDown, so later tests in the binary do not keep
        // adding to the list.
        qInstallMessageHandler(collect);
        // Defaults and the client's config point at the same c.ini, so both read and write one
        // settings file.
        defaults = std::make_shared<UserDefaults>(dir.file("c.ini"));
        ClientConfig config;
        config.settingsPath = dir.file("c.ini");
        config.secrets = std::make_shared<FileSecretStore>(dir.file("secrets"));
        config.videoPort = 0;
        // The client shares the account held by services with the root view-model built in the
        // tests.
        client = std::make_unique<WEXClient>(std::move(config), services.account);
    }
    void TearDown() override { qInstallMessageHandler(nullptr); }
};

} // namespace

TEST_F(QmlFixture, EveryFileCompiles) {
    QQmlEngine engine;
    // Lists the module's QML files from the compiled resources, not from the source tree.
    const QStringList files = QDir(moduleDir).entryList({"*.qml"});
    // Guards against an empty or wrong listing: with no files the loop below would pass without
    // checking anything.
    ASSERT_GE(files.size(), 10);
    for (const QString& file : files) {
        // Singletons (the theme, the window's actions): the window's test loads them.
        if (file == QLatin1String("Theme.qml") || file == QLatin1String("WindowActions.qml")) continue;
        // Each file gets its own component on one shared engine; a missing import or a syntax
        // error leaves the status at Error.
        QQmlComponent component(&engine, QUrl("qrc" + moduleDir + "/" + file));
        EXPECT_EQ(component.status(), QQmlComponent::Ready)
            << file.toStdString() << ": " << component.errorString().toStdString();
    }
    // Checked once after all files, so a warning from any component shows up together with the
    // rest.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(QmlFixture, TheWindowShowsEachScreenWithoutWarnings) {
    AppearanceModel appearance(defaults, desktop);
    // "-autoHost h" makes the root connect by itself when the window appears, which is what the
    // dial count below checks.
    RootViewModel root(session, services.store, *services.account, services.names,
                       LaunchArguments::parse({"p", "-autoHost", "h"}), services.startPolling);
    DeckParts deckParts(root, dir.file("deck.ini"), true);
    auto input = makeRemoteInput(*client, dovrel::realScheduler());
    FileTransfers files(*client, *client, dovrel::realScheduler());
    SessionViewModel sessionModel(*client, *input, files, dovrel::realScheduler(), QColor(16, 185, 129));
    PairingViewModel pairing(services.api, *services.account, root);
    SignInViewModel signIn(services.api, *services.account, root);
    PanelParts quib;
    QQmlApplicationEngine engine;
    QQuickWindow* window =
        loadMainWindow(engine, {root, sessionModel, appearance, pairing, signIn, deckParts.deck, quib.panel});
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(1120, 760));
    EXPECT_EQ(window->minimumSize(), QSize(880, 600));
    // An empty result from waitSettled is required after each screen change, not only at the end.
    EXPECT_TRUE(dovrel::test::waitSettled(*window).isEmpty());
    EXPECT_EQ(session.dials.size(), 1u) << "the window's appearance starts the automatic connection";
    // The deck screen is recognised by the item named deckWordmark.
    EXPECT_TRUE(window->findChild<QQuickItem*>("deckWordmark"));

    // The pairing screen is recognised by its back button's objectName.
    root.showPairing();
    EXPECT_TRUE(dovrel::test::waitSettled(*window).isEmpty());
    EXPECT_TRUE(window->findChild<QQuickItem*>("pairingBack"));

    // A connected phase moves the route to Session; the overlay then stays visible because no
    // video frame has arrived.
    session.play(PhaseKind::connected);
    EXPECT_TRUE(dovrel::test::waitSettled(*window).isEmpty());
    ASSERT_EQ(root.route(), RootViewModel::Route::Session);
    auto* overlay = window->findChild<QQuickItem*>("loadingOverlay");
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible()) << "no picture yet: the overlay covers the session";
    EXPECT_FALSE(window->findChild<QQuickItem*>("deckWordmark")) << "the deck went once faded out";

    // The deck's colours follow the appearance at once.
    const QImage dark = window->grabWindow();
    appearance.toggle();
    // Ending the session brings the deck back, now drawn with the toggled appearance.
    root.endSession();
    // The deck fades back in: wait for its light ground rather than for a time a busy machine may miss.
    EXPECT_LT(qGray(dark.pixel(5, 5)), 60);
    EXPECT_TRUE(waitUntil([&] { return qGray(window->grabWindow().pixel(5, 5)) > 200; }))
        << "the deck came back light: " << qGray(window->grabWindow().pixel(5, 5));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

namespace {

// By the visual tree, which also holds what a Repeater made.
QQuickItem* visualChild(QQuickItem* root, const char* name) {
    for (QQuickItem* item : root->childItems()) {
        if (item->objectName() == QLatin1String(name)) return item;
        if (QQuickItem* found = visualChild(item, name)) return found;
    }
    return nullptr;
}

} // namespace

TEST_F(QmlFixture, TheAssistantPanelDrivesItsModel) {
    PanelParts parts;
    // The binding names the four parts of PanelParts; assistant and remote are the fakes whose
    // recorded calls the checks below read.
    auto& [assistant, remote, clipboard, panel] = parts;
    panel.show();
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Dovrel/Controller/QuibPanel.qml"));
    QQuickWindow window;
    // The model is set as an initial property, so the panel's bindings never run without one; the
    // unique_ptr owns the created root.
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"model", QVariant::fromValue(&panel)}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* root = qobject_cast<QQuickItem*>(object.get());
    // Parented to the window's content item so the panel is laid out and its items report as
    // visible.
    root->setParentItem(window.contentItem());
    window.resize(470, 400);
    window.show();
    // Processes pending events once, so the first layout and bindings have run before any
    // visibility or enabled state is read.
    QCoreApplication::processEvents();

    panel.setPrompt("fix grammar");
    QQuickItem* generate = visualChild(root, "quibGenerate");
    ASSERT_TRUE(generate);
    EXPECT_TRUE(generate->isEnabled());
    // Emits the button's clicked signal directly, with no mouse event, so the handler runs at
    // once.
    QMetaObject::invokeMethod(generate, "clicked");
    ASSERT_EQ(assistant->calls.size(), 1u);
    // The button stays disabled while a request is open and the busy indicator shows.
    EXPECT_FALSE(generate->isEnabled());
    EXPECT_TRUE(visualChild(root, "quibBusy")->isVisible());
    // Finishing the fake's only call with "Done." fills the draft and sets the status text checked
    // below.
    assistant->calls[0].done(QString("Done."));
    EXPECT_EQ(visualChild(root, "quibDraft")->property("text").toString(), "Done.");
    EXPECT_EQ(visualChild(root, "quibStatus")->property("text").toString(),
              "Draft updated - Insert to type it into the remote.");

    QQuickItem* insert = visualChild(root, "quibInsert");
    ASSERT_TRUE(insert);
    QMetaObject::invokeMethod(insert, "clicked");
    // Insert sends the draft text to the remote in exactly one call.
    EXPECT_EQ(remote->typed, std::vector<QString>{"Done."});

    // With no requests left and cloud consent withdrawn, the sign-in notice takes the place of the
    // prompt and the status line.
    assistant->remaining = 0;
    panel.setCloudConsent(false);
    EXPECT_TRUE(visualChild(root, "quibSignIn")->isVisible());
    EXPECT_FALSE(visualChild(root, "quibPrompt")->isVisible());
    EXPECT_FALSE(visualChild(root, "quibStatus")->isVisible());
    // Signed out, the notice's button is the way to sign in.
    int asked = 0;
    QObject::connect(&panel, &QuibPanelModel::signInRequested, [&] { ++asked; });
    // Marked signed out and refreshed, the panel's notice shows a button that emits
    // signInRequested once per click.
    assistant->account = false;
    panel.refresh();
    QQuickItem* signIn = visualChild(root, "quibSignInButton");
    ASSERT_TRUE(signIn && signIn->isVisible());
    QMetaObject::invokeMethod(signIn, "clicked");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}
