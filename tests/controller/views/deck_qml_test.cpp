// The deck's real QML offscreen, over its model with a fake network: the empty state against the grid,
// the footer's count in the locale, a click that wakes and opens, the long press that flips a card, the
// account chip, and the add tile and the small figures lined up with the cards and their names.
#include <algorithm>

#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include "../../support/TempHome.h"
#include "ViewTestSupport.h"
#include "controller/ui/look/AppearanceModel.h"
#include "controller/ui/root/RootViewModel.h"

using namespace dovrel::controller;
using namespace dovrel::controller::test;

namespace {

// Every item under `root` in the scene (delegates have no QObject parent to find them by).
void collectItems(QQuickItem* root, QList<QQuickItem*>& into) {
    // Pre-order walk: each child is added before its own descendants, so an item's subtree follows
    // it directly in the list.
    for (QQuickItem* child : root->childItems()) {
        into << child;
        collectItems(child, into);
    }
}

// A null item reads as "<missing>", so a lookup that found nothing fails the comparison with a
// readable value instead of crashing.
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QStringLiteral("<missing>"); }

// Members are built in declaration order, so `root` exists before `parts` takes it as the deck's
// target. `parts` is given `services.store`, so the deck shows the same store the root reads.
// Destruction runs in reverse, so `screen` goes before the window and engine it was created on.
struct DeckQml : ::testing::Test {
    QGuiApplication& app = viewApp();
    dovrel::test::TempDir dir;
    RootServices services;
    FakeSessionPort session;
    // `startPolling` only counts calls in `services.pollStarts`, so the root can ask to poll
    // without any network.
    RootViewModel root{session,
                       services.store,
                       *services.account,
                       services.names,
                       LaunchArguments::parse({"p"}),
                       services.startPolling};
    // The German locale makes the footer group thousands with a dot, which the first test checks
    // as "1.234". The settings file is separate from the services' own, and demo is off, so only
    // machines a test puts in the store appear.
    DeckParts parts{root, services.store, dir.file("d.ini"), false, QLocale(QLocale::German, QLocale::Germany)};
    DarkDesktop desktop;
    // The desktop always reports dark, so the appearance starts from dark, and one click of the
    // toggle moves it to "light".
    AppearanceModel appearance{parts.defaults, desktop};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> screen;

    void SetUp() override {
        window.resize(1120, 700);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Dovrel/Controller/DeckScreen.qml")));
        // Passing the models as initial properties sets them before the component finishes
        // creating, so no binding ever sees them unset.
        screen.reset(component.createWithInitialProperties(
            {{"appearance", QVariant::fromValue(&appearance)}, {"deck", QVariant::fromValue(&parts.deck)}}));
        // An assertion in `SetUp` ends the test here, and the message carries the QML load errors.
        ASSERT_TRUE(screen) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(screen.get());
        // A component's root item is neither parented nor sized, so it is put under the window's
        // content item and stretched to the window for the grid to lay out at that width.
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        window.show();
        // Waits until the window is really on screen, so the simulated clicks land on laid-out
        // items.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Looks up QObject children by object name, so it finds only statically declared items and
    // never the grid's delegates.
    QQuickItem* find(const char* name) const { return screen->findChild<QQuickItem*>(name); }
    // A card delegate is recognised by having both a `flipped` and a `promptText` property. The
    // order follows the scene-tree walk, not necessarily where the cards sit on screen.
    QList<QQuickItem*> cards() const {
        QList<QQuickItem*> found;
        QList<QQuickItem*> all;
        collectItems(window.contentItem(), all);
        for (QQuickItem* i : all)
            if (i->property("flipped").isValid() && i->property("promptText").isValid()) found << i;
        return found;
    }
    // Searches the visual subtree and returns the first match in pre-order, or null when no item
    // has that name.
    static QQuickItem* childOf(QQuickItem* parent, const char* name) {
        QList<QQuickItem*> all;
        collectItems(parent, all);
        for (QQuickItem* i : all)
            if (i->objectName() == QLatin1String(name)) return i;
        return nullptr;
    }
    // The grid has placed its cells (the add tile moves off the first card's place).
    bool laidOut() const {
        QQuickItem* add = find("addTile");
        // False while there is no card or no add tile yet, and also while the add tile still
        // shares the first card's scene position.
        return !cards().isEmpty() && add && add->mapToScene({0, 0}) != cards().first()->mapToScene({0, 0});
    }
    QPoint centreOf(QQuickItem* item) const {
        // QTest mouse events take integer window coordinates, so the scene-mapped centre is
        // rounded to a QPoint.
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
};

} // namespace

TEST_F(DeckQml, EmptyStateGivesWayToTheGrid) {
    EXPECT_TRUE(find("emptyState")->isVisible());
    EXPECT_FALSE(find("deckGrid")->isVisible());
    EXPECT_TRUE(find("usageFooter")->isVisible()) << "the window keeps its foot, empty or not";
    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(find("emptyPairButton")));
    // The empty state's own pair button must route the root to pairing before any machine exists.
    ASSERT_TRUE(waitUntil([&] { return root.route() == RootViewModel::Route::Pairing; }));

    // 1234 × 1048576 received bytes count as 1234 tokens, and in the German locale that reads
    // "1.234".
    parts.usage.addReceived(1234LL * 1048576);
    Device d;
    d.name = QStringLiteral("Studio");
    d.state = Device::State::awake;
    // Store changes reach the QML only through the event loop, so the following checks wait rather
    // than assert at once.
    parts.store.putFirst(d);
    ASSERT_TRUE(waitUntil([&] { return find("deckGrid")->isVisible(); }));
    EXPECT_FALSE(find("emptyState")->isVisible());
    EXPECT_TRUE(find("usageFooter")->isVisible());
    EXPECT_EQ(textOf(find("tokensText")), "1.234 tokens used");
    EXPECT_EQ(cards().size(), 1);
    QQuickItem* add = find("addTile");
    ASSERT_TRUE(add);
    // The tile's scene x must pass the card's once layout settles, which is why this check polls.
    EXPECT_TRUE(waitUntil([&] {
        return add->mapToScene({0, 0}).x() > cards().first()->mapToScene({0, 0}).x();
    })) << "the add tile comes last";
}

TEST_F(DeckQml, ClickOnTheWakePromptWakesThenOpens) {
    Device d;
    d.name = QStringLiteral("Studio PC");
    d.state = Device::State::asleep;
    d.mac = QStringLiteral("aa:bb:cc:dd:ee:02");
    parts.store.putFirst(d);
    // Waiting for layout keeps the click from landing where the card stood before the grid placed
    // it.
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1 && laidOut(); }));
    QQuickItem* card = cards().first();
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return textOf(childOf(card, "promptText")) == "Click to wake & connect"; }));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(card));
    ASSERT_TRUE(waitUntil([&] { return root.route() == RootViewModel::Route::Session; }))
        << "the root opens the session the deck asked for";
    // Exactly one packet goes to the recording sender, and exactly one dial goes to the fake
    // session.
    EXPECT_EQ(parts.wakes.sent.size(), 1u);
    ASSERT_EQ(session.dials.size(), 1u);
    // A plain click opens the machine without turning the card over.
    EXPECT_FALSE(card->property("flipped").toBool());
}

TEST_F(DeckQml, LongPressFlipsTheCardAndTheCloseButtonTurnsItBack) {
    Device d;
    d.name = QStringLiteral("Laptop");
    d.state = Device::State::awake;
    d.cpu = {0.3, 0.5};
    d.statsCurrent = true;
    parts.store.putFirst(d);
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1 && laidOut(); }));
    QQuickItem* card = cards().first();
    ASSERT_TRUE(card);
    QQuickItem* spark = childOf(card, "sparkline");
    ASSERT_TRUE(spark);
    EXPECT_TRUE(spark->isVisible());
    // The card's CPU history reaches the sparkline unchanged.
    EXPECT_EQ(spark->property("values").value<QList<double>>(), QList<double>({0.3, 0.5}));

    // The button is held down, and the flip must come during the hold, before any release.
    QTest::mousePress(&window, Qt::LeftButton, {}, centreOf(card));
    ASSERT_TRUE(waitUntil([&] { return card->property("flipped").toBool(); }));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, centreOf(card));
    EXPECT_TRUE(session.dials.empty()) << "the press that flipped is no click";
    // Clicked only once the card has turned all the way: half-turned, its back is a sliver too narrow
    // to hit.
    const auto turnedOver = [&] {
        // The card is fully over when it has a single transform whose angle reads 180.
        QQmlListReference transforms(card, "transform");
        return transforms.count() == 1 && transforms.at(0)->property("angle").toReal() == 180;
    };
    ASSERT_TRUE(waitUntil(turnedOver));
    EXPECT_TRUE(childOf(card, "back")->isVisible());

    QQuickItem* frost = childOf(card, "frostTile");
    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(frost));
    // The frost tile toggles `privacyFrost` on the store's first device.
    ASSERT_TRUE(waitUntil([&] { return parts.store.devices()[0].privacyFrost; }));
    EXPECT_TRUE(card->property("flipped").toBool()) << "a tile leaves the card turned";
    // Once frosted, the tile's title turns to the action that undoes it.
    ASSERT_TRUE(waitUntil([&] { return frost->property("title").toString() == "Show"; }));

    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(childOf(card, "closeBack")));
    ASSERT_TRUE(waitUntil([&] { return !card->property("flipped").toBool(); }));
    EXPECT_TRUE(session.dials.empty());
}

TEST_F(DeckQml, TheAccountChipNamesWhoSignedInAndAsksTheRoot) {
    QQuickItem* chip = find("accountChip");
    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(chip));
    // While signed out, a click on the chip asks the root for the sign-in sheet.
    EXPECT_TRUE(root.showSignIn()) << "signed out, the chip offers the sign-in sheet";
    root.signInDone(QStringLiteral("ada"));
    ASSERT_TRUE(waitUntil([&] { return textOf(find("accountChipText")) == "ada"; }));
    // Saving credentials to the relay account is what makes the next click ask to sign out instead
    // of sign in.
    services.account->save({"ada", "secret-token", "relay.example", 8443});
    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(chip));
    ASSERT_EQ(root.alert(), RootViewModel::Alert::SignOut);
    // Answering yes signs out, and the chip falls back to its "Sign in" label.
    root.answerAlert(true);
    EXPECT_TRUE(waitUntil([&] { return textOf(find("accountChipText")) == "Sign in"; }));
}

TEST_F(DeckQml, TheEncryptedBadgeShowsOnlyWhileASessionStands) {
    QQuickItem* badge = find("encryptedBadge");
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isVisible()) << "nothing is connected";
    // The badge follows the session's phase only: it shows for `connected` and hides for
    // `disconnected`.
    session.play(PhaseKind::connected);
    EXPECT_TRUE(waitUntil([&] { return badge->isVisible(); }));
    session.play(PhaseKind::disconnected);
    EXPECT_TRUE(waitUntil([&] { return !badge->isVisible(); }));
}

TEST_F(DeckQml, TheAppearanceTipClickedThroughNamesTheWayBack) {
    QQuickItem* toggle = find("appearanceToggle");
    ASSERT_TRUE(toggle);
    // Hovering as on a desktop (the offscreen platform asks for no hover effects).
    toggle->setProperty("hoverEnabled", true);
    // The pointer comes to rest on the toggle and clicks at once, before its tip shows.
    QTest::mouseMove(&window, centreOf(toggle));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(toggle));
    // The desktop was dark, so one click moves the preference to light.
    ASSERT_EQ(appearance.preference(), "light");
    ASSERT_TRUE(toggle->property("hovered").toBool());
    // The toggle's tip comes up with the words for the new state.
    QObject* tip = toggle->findChild<QObject*>("appearanceTip");
    ASSERT_TRUE(tip);
    ASSERT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }));
    // The tip names the state a further click would give, not the current one.
    EXPECT_EQ(tip->property("text").toString(), "Switch to dark");
}

TEST_F(DeckQml, TheAddTileLinesUpWithTheCardsAndTheFiguresKeepToTheNamesLines) {
    // One machine without a battery and one with a battery of 0.8, each with current stats, so
    // both show figure rows.
    for (const bool battery : {false, true}) {
        Device d;
        d.name = battery ? QStringLiteral("Laptop") : QStringLiteral("Studio");
        d.state = Device::State::awake;
        d.statsCurrent = true;
        d.battery = battery ? std::optional(0.8) : std::nullopt;
        parts.store.putFirst(d);
    }
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 2 && laidOut(); }));
    // The add tile must be exactly as tall as a card to sit in line with the grid's row.
    EXPECT_EQ(find("addTile")->height(), cards().first()->height());
    // A row's text line is its baseline expressed in scene y, so rows in different parents compare
    // directly.
    const auto line = [](QQuickItem* i) { return i->mapToScene({0, i->baselineOffset()}).y(); };
    const auto font = [](QQuickItem* i) { return QFontMetricsF(i->property("font").value<QFont>()); };
    for (QQuickItem* card : cards()) {
        QQuickItem* name = childOf(card, "nameText");
        QQuickItem* status = childOf(card, "stateText");
        QList<QQuickItem*> rows;
        // Only visible rows with a positive baseline offset count as text rows.
        for (QQuickItem* row : childOf(card, "miniStats")->childItems())
            if (row->isVisible() && row->baselineOffset() > 0) rows << row;
        // `childItems()` need not follow vertical order, so the rows are sorted by y before
        // pairing them with the name and status lines.
        std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        if (rows.size() == 2) { // on the name's line and the status line
            EXPECT_NEAR(line(rows[0]), line(name), 0.5);
            EXPECT_NEAR(line(rows[1]), line(status), 0.5);
            continue;
        }
        // Three: none above the name's capitals or below the status line's descenders, evenly apart.
        ASSERT_EQ(rows.size(), 3);
        // The cap height of the first row's last child, the figure text, gives the top of the
        // figure's capitals above its baseline.
        const double figureCaps = font(rows[0]->childItems().last()).capHeight();
        EXPECT_GE(line(rows[0]) - figureCaps, line(name) - font(name).capHeight() - 0.5);
        EXPECT_LE(line(rows[2]), line(status) + font(status).descent() + 0.5);
        // The gaps between successive baselines must match to within 0.01.
        EXPECT_NEAR(line(rows[1]) - line(rows[0]), line(rows[2]) - line(rows[1]), 0.01);
    }
}
