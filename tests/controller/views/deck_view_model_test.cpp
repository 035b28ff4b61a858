// The deck's rules without a window: what each card shows, the flip gesture, the sparkline's points,
// the usage footer's text, and what a click, the frost and the actions do to the store and the network.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "../../support/TempHome.h"
#include "ViewTestSupport.h"
#include "brand/look/SymbolSet.h"
#include "controller/ui/deck/FlipGesture.h"
#include "controller/ui/deck/MachineCardFace.h"
#include "controller/ui/deck/MachineSymbol.h"
#include "controller/ui/deck/SparklineGeometry.h"
#include "protocol/MagicPacket.h"

using namespace dovrel::controller;
using dovrel::look::SymbolSet;
using namespace dovrel::controller::test;
using Thumb = MachineCardFace::Thumbnail;

namespace {

// Every test machine is named "Studio" with `lastSeen` "now". An awake face shows that as "· now".
Device machine(Device::State state, std::optional<QString> mac = std::nullopt) {
    Device d;
    d.name = QStringLiteral("Studio");
    d.state = state;
    d.mac = std::move(mac);
    d.lastSeen = QStringLiteral("now");
    return d;
}

} // namespace

// An awake machine with an address gets the control prompt. An asleep one gets the wake prompt,
// the moon glyph and the "warn" tone.
TEST(MachineCardFace, PromptFollowsStateAndHardwareAddress) {
    EXPECT_EQ(machineCardFace(machine(Device::State::awake, "aa:bb:cc:dd:ee:ff"), false).promptText,
              "Click to control");
    const MachineCardFace asleep = machineCardFace(machine(Device::State::asleep, "aa:bb:cc:dd:ee:ff"), false);
    EXPECT_EQ(asleep.promptText, "Click to wake & connect");
    EXPECT_EQ(asleep.promptGlyph, "moon.zzz");
    EXPECT_TRUE(asleep.wakesFirst);
    EXPECT_EQ(asleep.tone, "warn");
    // A missing address and an empty one both count as having no address, so the card connects
    // without waking.
    for (const std::optional<QString>& none : {std::optional<QString>{}, std::optional<QString>{QString()}}) {
        const MachineCardFace f = machineCardFace(machine(Device::State::asleep, none), false);
        EXPECT_EQ(f.promptText, "Click to connect");
        EXPECT_FALSE(f.wakesFirst);
    }
    EXPECT_FALSE(machineCardFace(machine(Device::State::asleep, "aa:bb:cc:dd:ee:ff"), true).wakesFirst)
        << "demo machines are drawn, never woken";
}

// A stopped agent overrides the awake state. The card still opens, so a click can explain why no
// session comes.
TEST(MachineCardFace, AComputerOnWithoutDovrelIsNeitherAwakeNorToBeWoken) {
    Device d = machine(Device::State::awake, "aa:bb:cc:dd:ee:ff");
    d.agentStopped = true;
    const MachineCardFace f = machineCardFace(d, false);
    EXPECT_EQ(f.stateWord, "DOVRELÆ isn’t running");
    EXPECT_EQ(f.tone, "stopped");
    EXPECT_EQ(f.promptText, "Start DOVRELÆ on it, then click to connect");
    EXPECT_FALSE(f.breathes || f.wakesFirst);
    EXPECT_TRUE(f.opens) << "a click says why nothing comes";
}

// Each step removes one condition, which shows the order: offline beats frost, frost beats demo,
// and demo beats the plain prompt.
TEST(MachineCardFace, ThumbnailPriorityIsOfflineFrostDemoPrompt) {
    Device d = machine(Device::State::offline);
    d.privacyFrost = true;
    EXPECT_EQ(machineCardFace(d, true).thumbnail, Thumb::offline);
    d.state = Device::State::awake;
    EXPECT_EQ(machineCardFace(d, true).thumbnail, Thumb::frost);
    d.privacyFrost = false;
    EXPECT_EQ(machineCardFace(d, true).thumbnail, Thumb::demo);
    EXPECT_EQ(machineCardFace(d, false).thumbnail, Thumb::prompt);
}

// Offline hides `lastSeen` and the figures, does not open and never wakes, yet still shows the
// prompt with its own glyph and text.
TEST(MachineCardFace, OfflineMachineShowsNoFiguresAndDoesNotOpen) {
    const MachineCardFace f = machineCardFace(machine(Device::State::offline, "aa:bb:cc:dd:ee:ff"), false);
    EXPECT_EQ(f.stateWord, "offline");
    EXPECT_EQ(f.tone, "dim");
    EXPECT_TRUE(f.lastSeen.isEmpty());
    EXPECT_FALSE(f.showsStats);
    EXPECT_FALSE(f.opens);
    EXPECT_FALSE(f.wakesFirst);
    // Its thumbnail says what offline means on the prompt's disc, not the status row's word again.
    EXPECT_TRUE(f.showsPrompt);
    EXPECT_EQ(f.promptGlyph, "powersleep");
    EXPECT_EQ(f.promptText, "Switched off or not on a network");
}

// Whether the picture is live, softened or absent, whether the prompt stands on the thumbnail and
// whether the figures are the machine's load now, for each state with and without the demo picture.
TEST(MachineCardFace, OnlyAnAwakeMachineLooksLive) {
    // Each row is one case: the inputs are state, stopped, frost and demo, and the rest is the
    // expected face.
    struct Row {
        Device::State state;
        bool stopped, frost, demo;
        Thumb thumbnail;
        bool pictureAsleep, showsPrompt, figuresLive;
    };
    using S = Device::State;
    for (const Row& r : {
             Row{S::awake, false, false, true, Thumb::demo, false, false, true},
             Row{S::asleep, false, false, true, Thumb::demo, true, true, false},
             Row{S::offline, false, false, true, Thumb::offline, false, true, false},
             Row{S::awake, true, false, true, Thumb::demo, false, false, false},
             Row{S::awake, false, false, false, Thumb::prompt, false, true, true},
             Row{S::asleep, false, false, false, Thumb::prompt, false, true, false},
             Row{S::asleep, false, true, true, Thumb::frost, false, false, false},
             Row{S::awake, false, true, false, Thumb::frost, false, false, true},
         }) {
        // Current stats and a CPU history are set in every row, so `figuresLive` depends only on
        // the row's inputs.
        Device d = machine(r.state);
        d.agentStopped = r.stopped;
        d.privacyFrost = r.frost;
        d.statsCurrent = true;
        d.cpu = {0.2, 0.3};
        const MachineCardFace f = machineCardFace(d, r.demo);
        // A label naming the row's inputs, attached to each failure so the failing case can be
        // identified.
        const std::string row = QString("state %1 stopped %2 frost %3 demo %4")
                                    .arg(static_cast<int>(r.state))
                                    .arg(r.stopped)
                                    .arg(r.frost)
                                    .arg(r.demo)
                                    .toStdString();
        EXPECT_EQ(f.thumbnail, r.thumbnail) << row;
        EXPECT_EQ(f.pictureAsleep, r.pictureAsleep) << row;
        EXPECT_EQ(f.showsPrompt, r.showsPrompt) << row;
        EXPECT_EQ(f.figuresLive, r.figuresLive) << row;
        // The sparkline follows `figuresLive` in every row.
        EXPECT_EQ(f.showsSparkline, r.figuresLive) << row << ": the load's line only for a live load";
    }
}

TEST(MachineCardFace, FiguresLastSeenSparklineAndFrostTitles) {
    Device d = machine(Device::State::awake);
    EXPECT_EQ(machineCardFace(d, false).lastSeen, QStringLiteral("· now"));
    // An empty CPU history gives "0%" and no sparkline.
    EXPECT_EQ(machineCardFace(d, false).cpuText, "0%") << "an empty history reads 0%";
    EXPECT_FALSE(machineCardFace(d, false).showsSparkline);
    EXPECT_TRUE(machineCardFace(d, false).batteryText.isEmpty());
    d.lastSeen = QStringLiteral("paired");
    d.cpu = {0.2, 0.427};
    d.ram = 0.999;
    d.battery = 1.0;
    d.privacyFrost = true;
    // Figures are hidden until `statsCurrent` says a session reports them now.
    EXPECT_FALSE(machineCardFace(d, false).showsStats) << "figures no session reports now are not shown";
    EXPECT_FALSE(machineCardFace(d, false).showsSparkline);
    d.statsCurrent = true;
    const MachineCardFace f = machineCardFace(d, false);
    EXPECT_TRUE(f.showsStats);
    EXPECT_TRUE(f.lastSeen.isEmpty());
    // The latest value 0.427 reads "42%" and RAM 0.999 reads "99%", so the fraction is cut down
    // rather than rounded up.
    EXPECT_EQ(f.cpuText, "42%");
    EXPECT_EQ(f.ramText, "99%");
    EXPECT_EQ(f.batteryText, "100%");
    EXPECT_TRUE(f.showsSparkline);
    // While frosted, the titles and the symbol offer the action that shows the thumbnail again.
    EXPECT_EQ(f.frostTitle, "Show");
    EXPECT_EQ(f.frostMenuTitle, "Show thumbnail");
    EXPECT_EQ(f.frostSymbol, "eye");
    EXPECT_TRUE(f.breathes);

    Device asleep = machine(Device::State::asleep);
    asleep.lastSeen = QStringLiteral("asleep");
    // An asleep machine's `lastSeen` is dropped so the state word is not repeated beside it.
    EXPECT_TRUE(machineCardFace(asleep, false).lastSeen.isEmpty()) << "not \"asleep · asleep\"";
}

TEST(MachineSymbol, TheNameSaysTheShapeElseThePlatformSpeaks) {
    // Words in the name pick the shape, and "HOME-NAS" shows that a hyphen separates words.
    for (const auto& [name, symbol] : {std::pair<QString, QString>{"Office tower", "desktop.tower"},
                                       {"Mac mini · server", "server.rack"},
                                       {"Tower server", "server.rack"},
                                       {"HOME-NAS", "server.rack"},
                                       {"Ana's-Laptop", "macbook"}}) {
        EXPECT_EQ(machineSymbol(Device::Kind::windows, name), symbol) << name.toStdString();
        // Each chosen symbol must have a non-empty drawing in the symbol set.
        EXPECT_FALSE(SymbolSet::drawing(symbol).isEmpty()) << "drawn, not a blank";
    }
    // Without a telling word, the kind decides: "pc" for Windows, "terminal" for Linux.
    EXPECT_EQ(machineSymbol(Device::Kind::windows, "Studio PC"), "pc");
    // "Servers" is not the whole word "server", so the name gives no shape here.
    EXPECT_EQ(machineSymbol(Device::Kind::linux, "Servers of Nasir"), "terminal") << "whole words only";
    Device d = machine(Device::State::awake);
    d.name = QStringLiteral("Office tower");
    EXPECT_EQ(machineCardFace(d, false).promptGlyph, "desktop.tower");
}

TEST(FlipGesture, HeldPressWithinTenPointsFlipsAndIsNoClick) {
    FlipGesture g;
    QSignalSpy flips(&g, &FlipGesture::flippedChanged);
    g.press(100, 100);
    // A move of 6 and 8 lies √(36 + 64) = 10 from the press, on the limit that still counts as
    // held.
    g.move(106, 108); // exactly 10 away
    EXPECT_TRUE(g.held());
    EXPECT_TRUE(g.flipped());
    // `held()` reports true once per press, and the next call is false.
    EXPECT_FALSE(g.held()) << "one press flips once";
    EXPECT_FALSE(g.release());
    g.press(0, 0);
    // A press released without being held returns true from `release()`, meaning it is a click.
    EXPECT_TRUE(g.release()) << "a short press is a click";
    g.press(0, 0);
    g.move(10.1, 0);
    g.move(0, 0);
    // Moving 10.1 away cancels the hold for the rest of that press, even after returning to the
    // start.
    EXPECT_FALSE(g.held()) << "a press that strayed never flips, even back home";
    EXPECT_TRUE(g.flipped());
    EXPECT_FALSE(g.held()) << "no press, no flip";
    g.close();
    EXPECT_FALSE(g.flipped());
    // Two changes: the first press flipped the card and `close()` turned it back. The strayed
    // press changed nothing.
    EXPECT_EQ(flips.count(), 2);
}

TEST(Sparkline, PointsSpanTheWidthAndClampToTheArea) {
    EXPECT_TRUE(sparklinePoints({}, 100, 26).isEmpty());
    // Height 26 and value 0.5 give y = 26 × (1 − 0.5) = 13. A single value sits at x 0.
    EXPECT_EQ(sparklinePoints({0.5}, 100, 26), QList<QPointF>({{0, 13}}));
    // Values are clamped to 0..1: −0.2 drops to the bottom edge (26) and 1.7 reaches the top (0).
    EXPECT_EQ(sparklinePoints({-0.2, 1.7}, 100, 26), QList<QPointF>({{0, 26}, {100, 0}}));
    // Three values spread over a width of 100 land at x 0, 50 and 100, and 0.25 at height 20 gives
    // y 15.
    EXPECT_EQ(sparklinePoints({0, 1, 0.25}, 100, 20), QList<QPointF>({{0, 20}, {50, 0}, {100, 15}}));
    const QList<QPointF> many = sparklinePoints(QList<double>(24, 0.5), 230, 26);
    ASSERT_EQ(many.size(), 24);
    // 24 points over a width of 230 are 230 / 23 = 10 apart.
    EXPECT_DOUBLE_EQ(many[1].x(), 10);
    EXPECT_DOUBLE_EQ(many.last().x(), 230);

    SparklineGeometry g;
    g.setWidth(100);
    g.setHeight(20);
    // With no values there is no shape, so the area path stays empty.
    EXPECT_TRUE(g.area().isEmpty());
    g.setValues({0, 1});
    EXPECT_EQ(g.line(), "M 0.00 20.00 L 100.00 0.00");
    // The area path is the line followed by a drop to the bottom right corner and a return to the
    // bottom left, then closed. Coordinates are written with two decimals.
    EXPECT_EQ(g.area(), "M 0.00 20.00 L 100.00 0.00 L 100.00 20.00 L 0.00 20.00 Z");
}

TEST(UsageFooter, CountIsGroupedByTheLocaleAndPrefersTheAccount) {
    dovrel::test::TempDir dir;
    UsageMeter meter(std::make_shared<UserDefaults>(dir.file("u.ini")));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(tokensUsedText(meter, english), "0 tokens used");
    // 1048576 bytes count as one token, so 1234.5 tokens are shown rounded to 1235.
    meter.addReceived(1234LL * 1048576 + 524288);
    EXPECT_EQ(tokensUsedText(meter, english), "1,235 tokens used");
    EXPECT_EQ(tokensUsedText(meter, german), "1.235 tokens used");
    // Once the account reports a count, that count replaces the meter's own.
    meter.setAccountTokens(1);
    // One token still reads "tokens".
    EXPECT_EQ(tokensUsedText(meter, english), "1 tokens used");
}

TEST(DeckViewModel, ClickWakesAnAsleepMachineBeforeAskingToOpenIt) {
    dovrel::test::TempDir dir;
    RecordingDeckTarget root;
    DeckParts parts(root, dir.file("d.ini"), false);
    // An upper-case address still wakes, as the packet check below shows.
    Device asleep = machine(Device::State::asleep, "AA:BB:CC:DD:EE:02");
    Device offline = machine(Device::State::offline, "aa:bb:cc:dd:ee:03");
    offline.name = "Server";
    Device awake = machine(Device::State::awake, "aa:bb:cc:dd:ee:01");
    awake.name = "Laptop";
    parts.store.setDevices({asleep, offline, awake});
    std::size_t wakesWhenOpened = 0;
    // The hook runs inside each `open` call the deck forwards, recording how many packets had
    // already gone out at that moment.
    root.opening = [&] { wakesWhenOpened = parts.wakes.sent.size(); };

    parts.deck.open(0);
    ASSERT_EQ(parts.wakes.sent.size(), 1u);
    EXPECT_EQ(wakesWhenOpened, 1u) << "the packet goes out before the session is asked for";
    const auto& sent = parts.wakes.sent[0];
    EXPECT_EQ(sent.packet, wex::MagicPacket::bytes({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02}));
    EXPECT_EQ(sent.broadcast, 0xC0A801FFu) << "the network's directed broadcast";
    EXPECT_EQ(sent.source, 0xC0A80114u);

    parts.deck.open(1); // offline: nothing
    parts.deck.open(2); // awake: no wake
    parts.deck.open(7); // outside the list
    EXPECT_EQ(parts.wakes.sent.size(), 1u);
    // Only rows 0 and 2 reach the root: the offline row and the out-of-range row are dropped.
    EXPECT_EQ(root.opens, (std::vector<int>{0, 2}));
}

TEST(DeckViewModel, FrostFlipsWithoutSavingAndActionsNameTheirRow) {
    dovrel::test::TempDir dir;
    RecordingDeckTarget root;
    // With demo on, the store starts with three demo machines.
    DeckParts parts(root, dir.file("d.ini"), true);
    ASSERT_EQ(parts.deck.count(), 3);
    // A snapshot of the saved device list, compared at the end to show the frost never reaches the
    // settings file.
    const auto stored = parts.defaults->string(DeviceStore::key);
    auto* model = parts.deck.machines();
    const QModelIndex first = model->index(0, 0);
    EXPECT_EQ(model->data(first, DeckMachines::FrostMenuTitleRole).toString(), "Frost thumbnail");
    EXPECT_EQ(model->data(first, DeckMachines::ThumbnailRole).toInt(), static_cast<int>(Thumb::demo));
    // Frost changes the row's title and its thumbnail in the list model, not only in the store.
    parts.deck.toggleFrost(0);
    EXPECT_EQ(model->data(first, DeckMachines::FrostTitleRole).toString(), "Show");
    EXPECT_EQ(model->data(first, DeckMachines::ThumbnailRole).toInt(), static_cast<int>(Thumb::frost));
    parts.deck.toggleFrost(0);
    EXPECT_FALSE(parts.store.devices()[0].privacyFrost);
    // An out-of-range row is ignored.
    parts.deck.toggleFrost(9);
    EXPECT_EQ(parts.defaults->string(DeviceStore::key), stored) << "the frost is never saved";

    parts.deck.rename(1);
    parts.deck.unpair(2);
    // Row 3 lies past the last of the three machines, so no unpair is asked for it.
    parts.deck.unpair(3);
    EXPECT_EQ(root.renames, std::vector<int>{1});
    EXPECT_EQ(root.unpairs, std::vector<int>{2});
    parts.deck.open(1);
    EXPECT_TRUE(parts.wakes.sent.empty()) << "demo machines are never woken";
}

TEST(DeckViewModel, TheHeadersPairIsTheMainActionOnlyWhileMachinesAreListed) {
    dovrel::test::TempDir dir;
    RecordingDeckTarget root;
    DeckParts parts(root, dir.file("d.ini"), false);
    // The spy checks that a change in the machine count is signalled to the view.
    QSignalSpy changes(&parts.deck, &DeckViewModel::countChanged);
    EXPECT_FALSE(parts.deck.pairProminent()) << "the empty deck's own button invites, alone in green";
    parts.store.setDevices({machine(Device::State::awake)});
    EXPECT_TRUE(parts.deck.pairProminent());
    EXPECT_GE(changes.count(), 1);
    // Emptying the store takes the header's pair button back out of prominence.
    parts.store.setDevices({});
    EXPECT_FALSE(parts.deck.pairProminent());
}
