// The session window's rules without a window: the wheel's geometry and actions, the pill's bands, the
// picture's fit, the notices and the controls' dimming on a fake clock.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "../../support/FakeScheduler.h"
#include "../ui/GuiTestApp.h"
#include "controller/ui/session/RadialWheel.h"
#include "controller/ui/session/SessionHud.h"
#include "controller/ui/session/SessionNotices.h"
#include "controller/ui/session/SessionViewModel.h"

using namespace dovrel::controller;
using namespace std::chrono_literals;
using dovrel::test::FakeScheduler;

namespace {

// Whether point (x, y) lies inside a rounded button of geometry `g`, `width` wide, centred at `c`.
bool insideButton(const WheelGeometry& g, double width, QPointF c, double x, double y) {
    const double hw = width / 2, hh = g.buttonHeight / 2, r = g.cornerRadius;
    const double dx = std::abs(x - c.x()), dy = std::abs(y - c.y());
    if (dx > hw || dy > hh) return false;
    if (dx <= hw - r || dy <= hh - r) return true;
    return std::hypot(dx - (hw - r), dy - (hh - r)) <= r;
}

// The outline of button `i` of `n`, in small steps: where each ray from its centre leaves it.
std::vector<QPointF> outline(const WheelGeometry& g, int i, int n) {
    const QPointF c = wheelOffset(g, i, n);
    std::vector<QPointF> out;
    for (int k = 0; k < 720; ++k) {
        const double t = 2 * std::numbers::pi * k / 720;
        double lo = 0, hi = g.buttonWidth;
        for (int step = 0; step < 40; ++step) {
            const double mid = (lo + hi) / 2;
            (insideButton(g, g.buttonWidth, c, c.x() + mid * std::cos(t), c.y() + mid * std::sin(t)) ? lo : hi) = mid;
        }
        out.emplace_back(c.x() + lo * std::cos(t), c.y() + lo * std::sin(t));
    }
    return out;
}

// Buttons `i` and `j` of `n` overlap: a point of `j`'s outline lies inside `i`.
bool buttonsOverlap(const WheelGeometry& g, int i, int j, int n) {
    const QPointF a = wheelOffset(g, i, n);
    for (const QPointF& p : outline(g, j, n))
        if (insideButton(g, g.buttonWidth, a, p.x(), p.y())) return true;
    return false;
}

// The room between buttons `i` and `j` as the eye measures it: the nearest two points of their outlines.
double roomBetween(const WheelGeometry& g, int i, int j, int n) {
    const std::vector<QPointF> a = outline(g, i, n), b = outline(g, j, n);
    double nearest = std::numeric_limits<double>::max();
    for (const QPointF& p : a)
        for (const QPointF& q : b)
            nearest = std::min(nearest, std::hypot(p.x() - q.x(), p.y() - q.y()));
    return nearest;
}

WheelGeometry wheelFor(WheelWords words) {
    const auto entries = wheelActionsFor(words);
    return wheelGeometry(static_cast<int>(entries.size()), RadialWheelModel::requestedRadius, false,
                         RadialWheelModel::measureEveryWords(true));
}

} // namespace

TEST(WheelGeometryTest, EveryMachinesWheelHasButtonsOfOneShapeEachLabelAtFullSizeAndNoTwoTouch) {
    dovrel::controller::test::guiApp();
    QFont font = QGuiApplication::font();
    font.setPixelSize(static_cast<int>(RadialWheelModel::labelPixels));
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    EXPECT_GE(RadialWheelModel::labelPixels, 11) << "the labels are no smaller than the look's smallest words";
    const double width = wheelFor(WheelWords::windows).buttonWidth;
    for (const WheelWords words : {WheelWords::mac, WheelWords::windows, WheelWords::neutral}) {
        const auto entries = wheelActionsFor(words);
        const int n = static_cast<int>(entries.size());
        const WheelGeometry g = wheelFor(words);
        EXPECT_EQ(g.buttonWidth, width) << "the same buttons on a Mac's wheel as on a PC's";
        EXPECT_GE(g.buttonWidth, 58) << "never narrower than the wheel allows";
        const double room = g.buttonWidth - 2 * RadialWheelModel::labelMargin;
        for (int i = 0; i < n; ++i) {
            const QString label = entries[static_cast<std::size_t>(i)].label;
            EXPECT_LE(metrics.horizontalAdvance(label), room) << label.toStdString();
            EXPECT_EQ(wheelLabelPixels(metrics.horizontalAdvance(label), g.buttonWidth), RadialWheelModel::labelPixels)
                << label.toStdString();
            for (int j = i + 1; j < n; ++j)
                EXPECT_FALSE(buttonsOverlap(g, i, j, n)) << static_cast<int>(words) << ": " << i << " and " << j;
        }
        // Nor bigger than it needs: one point less and two would come closer than the gap (the buttons
        // grown by half the gap all round would touch).
        WheelGeometry smaller = g;
        smaller.radius -= 1;
        smaller.buttonWidth += g.gap;
        smaller.buttonHeight += g.gap;
        smaller.cornerRadius += g.gap / 2;
        bool touches = false;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                touches = touches || buttonsOverlap(smaller, i, j, n);
        EXPECT_TRUE(touches);
        // The frame holds every button with its margin to spare, the arc's centre at centerY.
        for (int i = 0; i < n; ++i) {
            const QPointF p = wheelOffset(g, i, n);
            EXPECT_GE(g.frameWidth / 2 + p.x() - g.buttonWidth / 2, g.margin - 1e-9);
            EXPECT_LE(g.frameWidth / 2 + p.x() + g.buttonWidth / 2, g.frameWidth - g.margin + 1e-9);
            EXPECT_GE(g.centerY + p.y() - g.buttonHeight / 2, g.margin - 1e-9);
            EXPECT_LE(g.centerY + p.y() + g.buttonHeight / 2, g.frameHeight - g.margin + 1e-9);
        }
    }
    // A short wheel keeps the requested radius and the narrowest button.
    const WheelGeometry three = wheelGeometry(3, 110, false);
    EXPECT_EQ(three.radius, 110);
    EXPECT_EQ(three.buttonWidth, 58);
}

TEST(WheelGeometryTest, NeighboursStandEquallyFarApartOverTheTopAndDownTheSides) {
    for (const int n : {11, 10, 7}) {
        const WheelGeometry g = wheelGeometry(n, 110, false, {68});
        const QPointF first = wheelOffset(g, 0, n), last = wheelOffset(g, n - 1, n);
        // Just below the left and right horizontals, mirrored.
        EXPECT_LT(first.x(), 0);
        EXPECT_GT(first.y(), 0);
        EXPECT_NEAR(first.x(), -last.x(), 1e-9);
        EXPECT_NEAR(first.y(), last.y(), 1e-9);
        EXPECT_NEAR(std::atan2(first.y(), first.x()), 0.95 * std::numbers::pi, 1e-9);
        for (int i = 0; i < n; ++i) {
            const QPointF p = wheelOffset(g, i, n), mirror = wheelOffset(g, n - 1 - i, n);
            EXPECT_NEAR(std::hypot(p.x(), p.y()), g.radius, 1e-9) << "all on one circle";
            EXPECT_NEAR(p.x(), -mirror.x(), 1e-6);
            EXPECT_NEAR(p.y(), mirror.y(), 1e-6);
        }
        // From edge to edge, the buttons side by side over the top stand as far apart as those one above
        // the other where the arch meets its legs, and no closer than the gap.
        std::vector<double> rooms;
        for (int i = 0; i + 1 < n; ++i)
            rooms.push_back(roomBetween(g, i, i + 1, n));
        for (double room : rooms) {
            EXPECT_NEAR(room, rooms.front(), 0.5) << n;
            EXPECT_GE(room, g.gap - 0.5) << n;
        }
        // No button but a neighbour comes closer.
        for (int i = 0; i < n; ++i)
            for (int j = i + 2; j < n; ++j)
                EXPECT_GT(roomBetween(g, i, j, n), rooms.front()) << n << ": " << i << " and " << j;
    }
    // One action sits straight above; compact shifts everything down by half the radius.
    const WheelGeometry one = wheelGeometry(1, 110, false);
    EXPECT_NEAR(wheelOffset(one, 0, 1).x(), 0, 1e-9);
    EXPECT_NEAR(wheelOffset(one, 0, 1).y(), -110, 1e-9);
    const WheelGeometry compact = wheelGeometry(1, 110, true);
    EXPECT_NEAR(wheelOffset(compact, 0, 1).y(), -55, 1e-9);
    EXPECT_EQ(wheelStaggerMs(0), 0);
    EXPECT_EQ(wheelStaggerMs(4), 100);
}

TEST(WheelGeometryTest, ALabelTooWideForTheWidestButtonIsDrawnSmallerOnOneLine) {
    const double room = RadialWheelModel::oneLineUpTo - 2 * RadialWheelModel::labelMargin;
    // Labels that fit keep the full size; the button grows for the widest up to its limit.
    EXPECT_EQ(wheelLabelPixels(room, RadialWheelModel::oneLineUpTo), RadialWheelModel::labelPixels);
    EXPECT_EQ(wheelGeometry(9, 110, false, {40}).buttonWidth, 58);
    EXPECT_EQ(wheelGeometry(10, 110, false, {60}).buttonWidth, 60 + 2 * RadialWheelModel::labelMargin);
    const WheelGeometry wide = wheelGeometry(10, 110, false, {200});
    EXPECT_EQ(wide.buttonWidth, RadialWheelModel::oneLineUpTo);
    // Past it, smaller in proportion, to no less than 0.62 of the size (then it is cut).
    EXPECT_NEAR(wheelLabelPixels(room * 1.25, wide.buttonWidth), RadialWheelModel::labelPixels / 1.25, 1e-9);
    EXPECT_NEAR(wheelLabelPixels(room * 3, wide.buttonWidth), RadialWheelModel::labelPixels * 0.62, 1e-9);
}

TEST(WheelActionsTest, EachKindOfMachineGetsItsOwnWordsAndAnUnknownOneWordsTrueEverywhere) {
    const auto windows = wheelActionsFor(WheelWords::windows);
    ASSERT_EQ(windows.size(), 11u);
    QStringList labels;
    for (const auto& e : windows)
        labels << e.label;
    EXPECT_EQ(labels, (QStringList{"Task View", "Start", "Search", "Desktop", "Action Ctr", "Displays", "Send File",
                                   "Rest", "Lock", "Ctrl+Alt+Del", "End"}));
    // Ending the session in the danger colour, the security screen's keys beside it in the warning
    // colour: never two alike side by side; the rest plain.
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(windows[i].tint, i == 10 ? WheelTint::danger : i == 9 ? WheelTint::warn : WheelTint::plain) << i;

    const auto mac = wheelActionsFor(WheelWords::mac);
    ASSERT_EQ(mac.size(), 10u);
    EXPECT_EQ(mac[0].label, "Mission");
    EXPECT_EQ(mac[1].label, "Apps");
    EXPECT_EQ(mac[2].label, "Spotlight");
    EXPECT_EQ(mac[4].label, "Notify");
    EXPECT_EQ(mac.back().command, WheelCommand::end);
    for (const auto& e : mac)
        EXPECT_NE(e.command, WheelCommand::ctrlAltDel);

    const auto noFiles = wheelActionsFor(WheelWords::windows, false);
    ASSERT_EQ(noFiles.size(), 10u);
    for (const auto& e : noFiles)
        EXPECT_NE(e.command, WheelCommand::sendFile);
    EXPECT_EQ(noFiles.back().command, WheelCommand::end);

    // A Linux machine, and one whose kind nobody said, get no Mac words.
    EXPECT_EQ(wheelWordsFor("linux"), WheelWords::neutral);
    EXPECT_EQ(wheelWordsFor(""), WheelWords::neutral);
    EXPECT_EQ(wheelWordsFor("mac"), WheelWords::mac);
    QStringList neutral;
    for (const auto& e : wheelActionsFor(WheelWords::neutral))
        neutral << e.label;
    EXPECT_EQ(neutral, (QStringList{"Overview", "Apps", "Search", "Desktop", "Notify", "Displays", "Send File", "Rest",
                                    "Lock", "End"}));
}

TEST(StatusPillTest, LatencyBands) {
    EXPECT_EQ(latencyBandFor(-3), LatencyBand::none);
    EXPECT_EQ(latencyBandFor(0), LatencyBand::none);
    EXPECT_EQ(latencyBandFor(1), LatencyBand::good);
    EXPECT_EQ(latencyBandFor(39), LatencyBand::good);
    EXPECT_EQ(latencyBandFor(40), LatencyBand::fair);
    EXPECT_EQ(latencyBandFor(100), LatencyBand::fair);
    EXPECT_EQ(latencyBandFor(101), LatencyBand::poor);
}

TEST(FittedRectTest, CentresThePictureAndLetterboxes) {
    // Nothing received yet: fitted as 1470 x 956.
    const QRectF early = fittedRect({1470, 1000}, {0, 0});
    EXPECT_EQ(early, QRectF(0, 22, 1470, 956));
    // A wide window: bars left and right.
    EXPECT_EQ(fittedRect({2000, 720}, {1280, 720}), QRectF(360, 0, 1280, 720));
    // A tall one: bars top and bottom.
    EXPECT_EQ(fittedRect({640, 1000}, {1280, 720}), QRectF(0, 320, 640, 360));
}

TEST(SessionNoticesTest, TheSecureScreenComesFirstThenTheLocalNoticeThenTheAgentsError) {
    EXPECT_TRUE(secureScreenShown(true, 0x05));
    EXPECT_FALSE(secureScreenShown(true, 0x07));
    EXPECT_FALSE(secureScreenShown(false, 0x05));
    EXPECT_FALSE(secureScreenShown(true, std::nullopt));

    FakeScheduler clock;
    SessionNotices notices(clock);
    EXPECT_FALSE(notices.shown());
    notices.setAgentError(QString("Disk full"));
    EXPECT_EQ(notices.text(), "Disk full");
    EXPECT_EQ(notices.severity(), SessionNotices::Severity::error);
    // News over an error is shown as news; a request the window held back as a warning.
    notices.setLocalNotice(QString("Screen off."));
    EXPECT_EQ(notices.text(), "Screen off.");
    EXPECT_EQ(notices.severity(), SessionNotices::Severity::info);
    EXPECT_EQ(notices.severityName(), "info");
    notices.setLocalNotice(QString("Screen off."), SessionNotices::Tone::refusal);
    EXPECT_EQ(notices.severity(), SessionNotices::Severity::warning);
    EXPECT_EQ(notices.severityName(), "warning");
    EXPECT_TRUE(notices.dismissable());
    notices.setLocalNotice(QString("Screen off."));
    notices.setSecureScreen(true);
    EXPECT_TRUE(notices.text().startsWith("Windows is showing a secure screen"));
    EXPECT_EQ(notices.severity(), SessionNotices::Severity::warning);
    // It has no close button, and a tap does nothing to it.
    EXPECT_FALSE(notices.dismissable());
    notices.dismiss();
    EXPECT_TRUE(notices.secureScreen());
    EXPECT_EQ(notices.localNotice(), QString("Screen off."));
    notices.setSecureScreen(false);
    EXPECT_EQ(notices.text(), "Screen off.");

    // Both go 7 s after the last change, and the client is told to forget its error.
    int cleared = 0;
    QObject::connect(&notices, &SessionNotices::agentErrorCleared, [&] { ++cleared; });
    clock.advance(6999ms);
    EXPECT_TRUE(notices.shown());
    clock.advance(1ms);
    EXPECT_FALSE(notices.shown());
    EXPECT_EQ(cleared, 1);
}

TEST(SessionNoticesTest, AClearNeverRemovesANoticeRaisedAfterIt) {
    FakeScheduler clock;
    SessionNotices notices(clock);
    notices.setLocalNotice(QString("first"));
    clock.advance(5s);
    notices.setLocalNotice(QString("second"));
    clock.advance(6s); // 11 s: past the first one's time
    EXPECT_EQ(notices.text(), "second");
    clock.advance(1s);
    EXPECT_FALSE(notices.shown());

    // The agent repeating the same error is a newer notice: it gets its own 7 s.
    int cleared = 0;
    QObject::connect(&notices, &SessionNotices::agentErrorCleared, [&] { ++cleared; });
    notices.setAgentError(QString("Transfer failed"));
    clock.advance(5s);
    notices.setAgentError(QString("Transfer failed"));
    clock.advance(5s);
    EXPECT_EQ(notices.text(), "Transfer failed");
    EXPECT_EQ(cleared, 0);
    clock.advance(2s);
    EXPECT_FALSE(notices.shown());
    EXPECT_EQ(cleared, 1);
}

TEST(SessionNoticesTest, ATapDismissesAndNothingIsClearedLater) {
    FakeScheduler clock;
    SessionNotices notices(clock);
    int cleared = 0;
    QObject::connect(&notices, &SessionNotices::agentErrorCleared, [&] { ++cleared; });
    notices.setLocalNotice(QString("x"));
    notices.setAgentError(QString("y"));
    notices.dismiss();
    EXPECT_FALSE(notices.shown());
    EXPECT_EQ(cleared, 1);
    // The client's error goes away; a local notice raised later keeps its full time.
    notices.setAgentError(std::nullopt);
    clock.advance(3s);
    notices.setLocalNotice(QString("z"));
    clock.advance(6s);
    EXPECT_EQ(notices.text(), "z");
    EXPECT_EQ(cleared, 1);
    // A notice taken back with no error present leaves nothing pending.
    notices.setLocalNotice(std::nullopt);
    clock.advance(10s);
    EXPECT_EQ(cleared, 1);
}

TEST(SessionHudTest, DimsAfterIdleButNotWhileTheWheelIsOpen) {
    FakeScheduler clock;
    SessionHud hud(clock);
    hud.interact();
    clock.advance(3199ms);
    EXPECT_TRUE(hud.bright());
    clock.advance(1ms);
    EXPECT_FALSE(hud.bright());

    // An interaction re-arms the 3.2 s.
    hud.interact();
    EXPECT_TRUE(hud.bright());
    clock.advance(2s);
    hud.interact();
    clock.advance(2s);
    EXPECT_TRUE(hud.bright());

    // Open wheel: the timer runs out and nothing dims; closing by the backdrop re-arms nothing.
    hud.toggleWheel();
    EXPECT_TRUE(hud.wheelOpen());
    clock.advance(5s);
    EXPECT_TRUE(hud.bright());
    hud.setWheelOpen(false);
    clock.advance(10s);
    EXPECT_TRUE(hud.bright());
    hud.interact();
    clock.advance(3200ms);
    EXPECT_FALSE(hud.bright());

    hud.setShowGuide(true);
    hud.toggleWheel();
    hud.reset();
    EXPECT_FALSE(hud.wheelOpen());
    EXPECT_FALSE(hud.showGuide());
    EXPECT_TRUE(hud.bright());
    clock.advance(10s);
    EXPECT_TRUE(hud.bright());
}

TEST(SessionNoticesTest, ASlowLinkIsAWarningOverTheWindowsOwnNoticeUntilClosedOrTheLinkRecovers) {
    FakeScheduler clock;
    SessionNotices notices(clock);
    notices.setLocalNotice(QString("Screen off."));
    notices.setSlowLink(QString("Too slow."));
    // The notices' time does not take it away.
    clock.advance(3s);
    EXPECT_EQ(notices.text(), "Too slow.");
    EXPECT_EQ(notices.severity(), SessionNotices::Severity::warning);
    EXPECT_TRUE(notices.dismissable());
    // Closed, the notice it covered shows with the rest of its time, then goes.
    notices.dismiss();
    EXPECT_EQ(notices.text(), "Screen off.");
    clock.advance(SessionNotices::clearAfter - 3s);
    EXPECT_FALSE(notices.shown());
    // The same advice again while the link stays slow stays away; once it recovered, a new slowness
    // is said again.
    notices.setSlowLink(QString("Too slow."));
    EXPECT_FALSE(notices.shown());
    notices.setSlowLink(std::nullopt);
    notices.setSlowLink(QString("Too slow."));
    EXPECT_EQ(notices.text(), "Too slow.");
}

TEST(SessionNoticesTest, WhyTheSessionCannotGoOnIsAnErrorThatStaysWithoutAClose) {
    FakeScheduler clock;
    SessionNotices notices(clock);
    EXPECT_FALSE(notices.dismissable()) << "no banner, no close";
    notices.setAgentError(QString("Disk full"));
    notices.setAway(QString("DOVRELÆ stopped on Studio."));
    EXPECT_EQ(notices.text(), "DOVRELÆ stopped on Studio.");
    EXPECT_EQ(notices.severity(), SessionNotices::Severity::error);
    EXPECT_TRUE(notices.offersEnd());
    EXPECT_FALSE(notices.dismissable());
    // A tap on it leaves what it covers alone.
    notices.dismiss();
    notices.setAway(std::nullopt);
    EXPECT_EQ(notices.text(), "Disk full");
}

TEST(DisplayPickerTest, OneDisplayOrNoneIsSaidRatherThanOffered) {
    dovrel::controller::test::guiApp();
    EXPECT_TRUE(singleDisplayNotice({}).has_value());
    std::vector<wex::DisplayInfo> one(1);
    one[0] = {0, 2560, 1440, 0, 0, {}, "Studio Display"};
    const auto notice = singleDisplayNotice(one);
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->contains("“Studio Display”")) << notice->toStdString();
    EXPECT_TRUE(notice->contains("2560x1440")) << notice->toStdString();
    // A display with no name is told by its size alone, without empty quotes.
    one[0].name = "  ";
    EXPECT_FALSE(singleDisplayNotice(one)->contains("“")) << singleDisplayNotice(one)->toStdString();
    std::vector<wex::DisplayInfo> two(2);
    EXPECT_FALSE(singleDisplayNotice(two).has_value());
    EXPECT_EQ(displaySizeText(1920, 1080), "1920x1080");
}
