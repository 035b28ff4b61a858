// The pairing screen's model: the boxes' and code field's filters, the three ways to a result, and
// claims against the account API (held answers, and the HTTPS double).
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "PairingTestSupport.h"
#include "ViewTestSupport.h"
#include "controller/platform/QtHttpClient.h"
#include "controller/ui/pairing/PairingFilters.h"
#include "controller/ui/pairing/PairingViewModel.h"
#include "tests/support/accountapi/AccountApiDouble.h"

using namespace dovrel::controller;
using namespace dovrel::controller::test;

namespace {

// Thirty-two hex digits, the form a relay room takes when typed as an address.
const QString room = "0123456789abcdef0123456789abcdef";
// Names a host and a relay room together, with code, name, kind, account and token; its result
// goes to the host, keeping the parsed link for the relay behind it.
const QString relayLink = "dovrel://pair?host=10.0.0.5&code=482913&name=Studio&id=" + room +
                          "&relay=relay.example.net:9443&kind=linux&account=team-7&token=t0k";

// Runs the model against the fake HTTP client of RootServices, answered by hand, and a target that
// records results and cancels and says whether the screen is shown.
struct PairingModelTest : ::testing::Test {
    QGuiApplication& application = viewApp(); // before the double, whose thread needs it
    RootServices services;
    RecordingPairingTarget target;
    PairingViewModel model{services.api, *services.account, target};
    FakeHttpClient& http() { return *services.http; }
    // Lower-case input, read by the boxes as K4M2 and 9QXR; the claim sends one request.
    void typeAndClaim() {
        model.editCodeA("k4m2");
        model.editCodeB("9qxr");
        model.claimShareCode();
    }
    // Answers only the newest request, so an earlier claim left unanswered stays so.
    void answerClaim(int status, const QJsonObject& body) {
        http().answer(http().sent.size() - 1, status, QJsonDocument(body).toJson());
    }
};

} // namespace

TEST(PairingFilters, ShareCodeBoxes) {
    EXPECT_EQ(shareCodeBoxText("k4m2"), "K4M2");
    EXPECT_EQ(shareCodeBoxText("abcd"), "ABCD");
    EXPECT_EQ(shareCodeBoxText("oilu"), "") << "O, I, L and U are not in the alphabet, in either case";
    // Spaces and dashes are dropped before the four are counted.
    EXPECT_EQ(shareCodeBoxText("AB-C D"), "ABCD");
    EXPECT_EQ(shareCodeBoxText("K4M2-9QXR"), "K4M2") << "a pasted code keeps its first four";
    // Upper-casing follows Unicode, not the locale: a Turkish dotless or dotted i never becomes a symbol.
    EXPECT_EQ(shareCodeBoxText(QString::fromUtf8("\u0131\u0130x")), "X");
    // Full-width and accented letters are not the alphabet's, even when they upper-case to something.
    EXPECT_EQ(shareCodeBoxText(QString::fromUtf8("\uff21\u00e9\u0041\u0301")), "A");
}

TEST(PairingFilters, PairingCodeDigitsAreAsciiOnly) {
    // Only ASCII digits stay, in order, and no more than six: the seventh and eighth are dropped.
    EXPECT_EQ(pairingCodeDigits("12a34b5678"), "123456");
    // Arabic-Indic, full-width and superscript digits are numbers, but not the agent's.
    EXPECT_EQ(pairingCodeDigits(QString::fromUtf8("\u0661\u0662\uff13\u00b94")), "4");
    // Spaces fall away; fewer than six digits are kept as they are.
    EXPECT_EQ(pairingCodeDigits(" 4 8 2 "), "482");
}

TEST_F(PairingModelTest, FirstValues) {
    EXPECT_EQ(model.manualName(), "My computer");
    EXPECT_EQ(model.manualKind(), "linux") << "the agent runs on Linux only";
    EXPECT_FALSE(model.codeComplete());
    // Read before any account is saved; begin reads the account again.
    const QString signedOut = model.manualNote();
    services.account->save({"ada", "tok", "relay.example", 8443});
    model.begin();
    EXPECT_NE(model.manualNote(), signedOut) << "the note follows the account, read at each visit";
}

TEST_F(PairingModelTest, TheBoxesMoveTheFocusAndClaimOnlyWhenComplete) {
    QSignalSpy changed(&model, &PairingViewModel::codeAChanged);
    // The dash and the O are refused, leaving AB; two symbols do not fill the box, so the focus
    // stays where it was.
    model.editCodeA("ab-O");
    EXPECT_EQ(model.codeA(), "AB");
    EXPECT_GE(changed.count(), 1) << "the box is told to drop what it refused";
    EXPECT_EQ(model.codeFocus(), PairingViewModel::CodeField::None);
    // Four symbols fill box A and send the focus to B.
    model.editCodeA("abcd");
    EXPECT_EQ(model.codeFocus(), PairingViewModel::CodeField::B);
    model.setCodeFocus(PairingViewModel::CodeField::A);
    model.editCodeA("ABCD"); // four again, unchanged: the focus moves all the same
    EXPECT_EQ(model.codeFocus(), PairingViewModel::CodeField::B);
    model.editCodeB("123");
    model.claimShareCode(); // seven characters
    // Seven symbols are not a code: no request goes.
    EXPECT_TRUE(http().sent.empty());
    model.editCodeB("1234");
    EXPECT_TRUE(http().sent.empty()) << "filling the second box starts nothing";
    model.claimShareCode();
    ASSERT_EQ(http().sent.size(), 1u);
    EXPECT_TRUE(model.claiming());
    model.claimShareCode();
    EXPECT_EQ(http().sent.size(), 1u) << "one claim at a time";
}

// The boxes show an error only when the service refused the code they hold.
TEST_F(PairingModelTest, OnlyARefusedCodeMarksTheBoxes) {
    // A 404 with an error message is the service refusing the code.
    typeAndClaim();
    answerClaim(404, {{"error", "That code has expired. Ask for a new one."}});
    EXPECT_TRUE(model.codeRefused());
    typeAndClaim();
    EXPECT_FALSE(model.codeRefused()) << "a new claim clears it with the error";
    // Completes the pending request as a network failure, with only an error text.
    http().sent.back().done({QString("Network is unreachable"), 0, {}});
    EXPECT_EQ(model.shareError(), "Network is unreachable");
    EXPECT_FALSE(model.codeRefused()) << "a claim that got no answer says nothing of the code";
    typeAndClaim();
    // A success whose payload is no pairing link is an error of the answer, not of the code.
    answerClaim(200, {{"payload", "https://example.com/"}});
    EXPECT_FALSE(model.codeRefused());
}

TEST_F(PairingModelTest, AClaimSendsTheCodeAsItWasAtThePress) {
    typeAndClaim();
    // Edits after the press change the boxes but not the request already sent.
    model.editCodeA("zzzz");
    model.editCodeB("yyyy");
    ASSERT_EQ(http().sent.size(), 1u);
    // The two boxes are sent joined, without a dash.
    EXPECT_EQ(QJsonDocument::fromJson(http().sent[0].request.body).object(), (QJsonObject{{"code", "K4M29QXR"}}));
    answerClaim(200, {{"payload", relayLink}});
    ASSERT_EQ(target.results.size(), 1u);
    const auto& r = target.results[0];
    EXPECT_FALSE(r.relay) << "the host it names first";
    EXPECT_EQ(r.target, "10.0.0.5");
    ASSERT_TRUE(r.link);
    EXPECT_EQ(r.link->deviceId, room) << "and the relay behind it";
    EXPECT_EQ(r.name, "Studio");
    EXPECT_EQ(r.code, "482913");
    EXPECT_EQ(r.kind, Device::Kind::linux);
    EXPECT_EQ(r.account, "team-7");
    EXPECT_EQ(r.token, "t0k");
    EXPECT_EQ(r.relay_, "relay.example.net:9443");
    EXPECT_FALSE(model.claiming());
    EXPECT_EQ(model.codeA(), "ZZZZ") << "the boxes keep what they hold";
}

TEST_F(PairingModelTest, AClaimThatAnswersAfterBackOrAfterTheScreenWentIsDropped) {
    typeAndClaim();
    // Back tells the target, and the answer that follows is ignored.
    model.cancel();
    EXPECT_EQ(target.cancels, 1);
    answerClaim(200, {{"payload", relayLink}});
    EXPECT_TRUE(target.results.empty()) << "Back was pressed: nothing is saved or dialled";

    // Shown again: a fresh screen; its claim answers while the window shows something else.
    target.shown = true;
    // A new visit starts from empty boxes; its answer then comes while the target says it is not
    // shown, giving no result, yet the claim is over.
    model.begin();
    EXPECT_EQ(model.codeA(), "");
    typeAndClaim();
    target.shown = false;
    answerClaim(200, {{"payload", relayLink}});
    EXPECT_TRUE(target.results.empty());
    EXPECT_FALSE(model.claiming());

    // A claim of an earlier visit answering during a later one counts for nothing either.
    target.shown = true;
    model.begin();
    typeAndClaim();
    // begin during the claim starts a later visit, so the answer belongs to the earlier one.
    model.begin();
    answerClaim(200, {{"payload", relayLink}});
    EXPECT_TRUE(target.results.empty());
}

TEST_F(PairingModelTest, APastedLinkWhileAClaimRunsIsTheOneResult) {
    typeAndClaim();
    // The pasted link names no kind, and its result comes out as mac; it goes before the claim's
    // answer, which then brings no second result.
    model.setLink("dovrel://pair?host=10.0.0.9&code=111111&name=Desk");
    model.connectFromLink();
    answerClaim(200, {{"payload", relayLink}});
    ASSERT_EQ(target.results.size(), 1u);
    EXPECT_FALSE(target.results[0].relay);
    EXPECT_EQ(target.results[0].target, "10.0.0.9");
    EXPECT_EQ(target.results[0].kind, Device::Kind::mac);
}

TEST_F(PairingModelTest, TheLinkCard) {
    model.connectFromLink(); // Return in the empty field
    EXPECT_FALSE(model.linkError().isEmpty());
    model.setLink("   ");
    model.connectFromLink();
    EXPECT_FALSE(model.linkError().isEmpty());
    // Any edit of the link clears the error said of the earlier text.
    model.setLink("dovrel://pair?x");
    EXPECT_TRUE(model.linkError().isEmpty()) << "the link it was said of is gone";
    EXPECT_TRUE(target.results.empty());
    // The relay link goes at once as one result keeping the parsed link, and the field keeps its
    // text.
    model.setLink(relayLink);
    model.connectFromLink();
    EXPECT_TRUE(model.linkError().isEmpty());
    ASSERT_EQ(target.results.size(), 1u);
    ASSERT_TRUE(target.results[0].link);
    EXPECT_EQ(target.results[0].link->deviceId, room);
    EXPECT_EQ(model.link(), relayLink);
}

TEST(PairingFilters, TheManualAddressIsAHostAsALinkReadsItOrARelayRoom) {
    using Way = TypedMachine::Way;
    // Trimmed, the host lower-cased and its port kept, an address is dialled on the local network.
    EXPECT_EQ(typedMachine(" 10.77.0.1\n"), (TypedMachine{Way::lan, "10.77.0.1"}));
    EXPECT_EQ(typedMachine("Studio.Local:47900"), (TypedMachine{Way::lan, "studio.local:47900"}));
    // Upper-case hex is read as the room in lower case.
    EXPECT_EQ(typedMachine(room.toUpper()), (TypedMachine{Way::relay, room})) << "32 hex digits are a room";
    // Refused: nothing typed, a port of 0 or 70000, an IPv6 literal, a scheme, a space, a host
    // starting with a hyphen.
    for (const char* bad : {"", "10.77.0.1:0", "10.77.0.1:70000", "fe80::1", "http://10.0.0.5", "a b", "-x.lan"})
        EXPECT_FALSE(typedMachine(bad)) << bad;
}

TEST_F(PairingModelTest, TheManualCard) {
    // Blanks count as nothing typed: no error and no result.
    model.setManualAddress("   ");
    model.connectManual();
    EXPECT_TRUE(model.manualError().isEmpty()) << "nothing typed is not an error";
    // A port that is not a number is an error, and nothing goes.
    model.setManualAddress("studio.lan:x");
    model.connectManual();
    EXPECT_FALSE(model.manualError().isEmpty());
    EXPECT_TRUE(target.results.empty());
    model.setManualAddress("Studio.LAN:47900");
    model.connectManual();
    ASSERT_EQ(target.results.size(), 1u);
    EXPECT_FALSE(target.results[0].relay) << "an address is dialled on the local network";
    EXPECT_EQ(target.results[0].target, "studio.lan:47900");
    EXPECT_TRUE(model.manualError().isEmpty());
    target.results.clear();
    // Only the digits are kept.
    model.editManualCode("4a8b2x9137");
    EXPECT_EQ(model.manualCode(), "482913");
    // A kind the model does not know is ignored, leaving linux.
    model.setManualKind("beos");
    EXPECT_EQ(model.manualKind(), "linux");
    model.setManualKind("mac");
    // A name of blanks gives That computer; the room, trimmed, is dialled by relay; a typed
    // machine carries no account, token or relay.
    model.setManualName(" \t");
    model.setManualAddress("  " + room + "\n");
    model.connectManual();
    ASSERT_EQ(target.results.size(), 1u);
    const auto& r = target.results[0];
    EXPECT_TRUE(r.relay);
    EXPECT_EQ(r.target, room);
    EXPECT_EQ(r.name, "That computer");
    EXPECT_EQ(r.code, "482913");
    EXPECT_EQ(r.kind, Device::Kind::mac);
    EXPECT_FALSE(r.account || r.token || r.relay_);
}

// The claim's refusals and odd answers, through HTTPS to the account API double.
struct PairingClaimDoubleTest : ::testing::Test {
    QGuiApplication& application = viewApp(); // before the double, whose thread needs it
    dovrel::test::TempDir dir;
    dovrel::test::AccountApiDouble api{dir.path()};
    RootServices services;
    std::shared_ptr<CountingHttpClient> http = std::make_shared<CountingHttpClient>(
        std::make_shared<QtHttpClient>(dovrel::makeSystemResolver(), api.caFile()));
    // The real HTTP client, over HTTPS to the double on the loopback address.
    AccountApi client{http, "127.0.0.1", api.port(), "relay.default", 8443};
    RecordingPairingTarget target;
    PairingViewModel model{client, *services.account, target};

    // Fills both boxes, claims, and waits for the answer, which comes back asynchronously.
    void claim(const QString& a, const QString& b) {
        model.editCodeA(a);
        model.editCodeB(b);
        model.claimShareCode();
        ASSERT_TRUE(waitFor([&] { return !model.claiming(); }));
    }
};

TEST_F(PairingClaimDoubleTest, SuccessAndEachRefusal) {
    // Stored with a dash, the share is still claimed by the undashed eight the model sends; its
    // link has an empty id, so the host is dialled.
    api.addShare("ann", "K4M2-9QXR", "dovrel://pair?host=192.168.1.20&code=123456&name=Den&id=");
    claim("k4m2", "9qxr");
    ASSERT_EQ(target.results.size(), 1u) << model.shareError().toStdString();
    EXPECT_FALSE(target.results[0].relay) << "an empty identifier goes by the local network";
    EXPECT_EQ(target.results[0].target, "192.168.1.20");
    EXPECT_EQ(api.requests("/v1/claim").at(0).json(), (QJsonObject{{"code", "K4M29QXR"}}));

    // The same code again is unknown to the service.
    claim("k4m2", "9qxr"); // used up
    EXPECT_EQ(model.shareError(), "That code is unknown or has expired.");
    // A refusal whose error is not text gets a general message.
    api.script("/v1/claim", dovrel::test::AccountApiReply::json(403, {{"error", 7}}));
    claim("k4m2", "9qxr");
    EXPECT_EQ(model.shareError(), "That code didn't work.");
    // An empty payload and a link that is not a pairing link each get a message of their own;
    // neither adds a result.
    api.script("/v1/claim", dovrel::test::AccountApiReply::json(200, {{"payload", ""}}));
    claim("k4m2", "9qxr");
    EXPECT_EQ(model.shareError(), "That code didn't return a machine.");
    api.script("/v1/claim", dovrel::test::AccountApiReply::json(200, {{"payload", "https://example.com/"}}));
    claim("k4m2", "9qxr");
    EXPECT_EQ(model.shareError(), "That code returned something we couldn't read.");
    EXPECT_EQ(target.results.size(), 1u);
}

TEST_F(PairingClaimDoubleTest, ALateAnswerAfterBackSavesNothing) {
    api.addShare("ann", "K4M29QXR", relayLink.toStdString());
    // The double holds its reply until Back has been pressed.
    api.holdReplies(true);
    model.editCodeA("K4M2");
    model.editCodeB("9QXR");
    model.claimShareCode();
    ASSERT_TRUE(waitFor([&] { return api.heldCount() == 1; }));
    model.cancel();
    api.holdReplies(false);
    api.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return http->answered == 1; })) << "the claim's answer reached the screen's model";
    EXPECT_EQ(api.shares().at(0).uses, 0) << "the service did redeem the code";
    EXPECT_TRUE(target.results.empty());
    // The late answer shows no error either.
    EXPECT_TRUE(model.shareError().isEmpty());
}

TEST_F(PairingModelTest, ALinkWithoutItsCodeGoesAndWhenTheCodeIsWantedGoesAgainWithTheCodeTyped) {
    // The relay link without its code, with a MAC address added.
    QString bare = relayLink + "&mac=00:11:22:33:44:55";
    bare.replace("code=482913&", "");
    model.setLink(bare);
    model.connectFromLink();
    ASSERT_EQ(target.results.size(), 1u) << "a machine that knows this computer needs no code";
    // The machine wants a code: the target asks, which marks the code field and puts the link's
    // host in the address.
    target.askForCode({"10.0.0.5", "Studio", Device::Kind::linux});
    EXPECT_FALSE(model.manualCodeError().isEmpty());
    EXPECT_EQ(model.manualAddress(), "10.0.0.5");
    // Without a code the link is not sent again.
    model.connectFromLink();
    EXPECT_EQ(target.results.size(), 1u) << "still without it, it would only ask again";
    model.editManualCode("246810");
    // With a code typed, the manual connect sends the link again carrying that code, its relay and
    // MAC kept.
    model.connectManual();
    ASSERT_EQ(target.results.size(), 2u);
    ASSERT_TRUE(target.results[1].link);
    EXPECT_EQ(target.results[1].link->code, "246810");
    EXPECT_EQ(target.results[1].link->relay, "relay.example.net:9443");
    EXPECT_EQ(target.results[1].link->mac, "00:11:22:33:44:55");
}

TEST_F(PairingModelTest, AMessageGoesAsSoonAsWhatItNamesIsMended) {
    model.setManualAddress("studio.lan:x");
    model.connectManual();
    ASSERT_FALSE(model.manualError().isEmpty());
    // Counts each change of the address error from here on.
    QSignalSpy errors(&model, &PairingViewModel::manualErrorChanged);
    // Edits to the name, code and kind leave the error on the address.
    model.setManualName("Studio");
    model.editManualCode("1");
    model.setManualKind("mac");
    EXPECT_FALSE(model.manualError().isEmpty()) << "what it names is the address";
    // A valid address, though unfinished, clears it with one signal; a further edit, with nothing
    // to clear, sends none.
    model.setManualAddress("studio.lan:4");
    EXPECT_TRUE(model.manualError().isEmpty());
    EXPECT_FALSE(model.manualAddressInvalid());
    EXPECT_EQ(errors.count(), 1);
    model.setManualAddress("studio.lan:47"); // nothing more to say: no change announced
    EXPECT_EQ(errors.count(), 1);

    // The code a machine wanted is said of the code: an edit of the address leaves it.
    target.askForCode({"10.0.0.5", "Studio", Device::Kind::linux});
    // The code a machine asked for stays through address edits and goes with the first code edit.
    ASSERT_FALSE(model.manualCodeError().isEmpty());
    model.setManualAddress("10.0.0.");
    EXPECT_FALSE(model.manualCodeError().isEmpty());
    model.editManualCode("4");
    EXPECT_TRUE(model.manualCodeError().isEmpty());

    // The share code: a refusal goes with an edit that changes the boxes, not with one they refuse.
    model.editCodeA("k4m2");
    model.editCodeB("9qxr");
    model.claimShareCode();
    answerClaim(404, {{"error", "unknown"}});
    ASSERT_FALSE(model.shareError().isEmpty());
    // The dash is refused, so the boxes are unchanged and the error stays; dropping a symbol
    // changes them and clears both the error and the refusal.
    model.editCodeB("9qxr-");
    EXPECT_FALSE(model.shareError().isEmpty()) << "the boxes still hold the code it was said of";
    model.editCodeB("9qx");
    EXPECT_TRUE(model.shareError().isEmpty());
    EXPECT_FALSE(model.codeRefused());
}

TEST_F(PairingModelTest, TheFormsDefaultNameLeftAsItWasNamesNothing) {
    // The default name, untouched or padded with blanks, gives an empty name; another is trimmed;
    // an empty one is replaced by That computer.
    EXPECT_EQ(model.manualName(), "My computer");
    model.setManualAddress("10.0.0.5");
    // Four connects with the same address, each giving one result.
    model.connectManual();
    model.setManualName("  My computer ");
    model.connectManual();
    model.setManualName(" Den ");
    model.connectManual();
    model.setManualName("");
    model.connectManual();
    ASSERT_EQ(target.results.size(), 4u);
    EXPECT_EQ(target.results[0].name, "") << "the machine is called what its agent calls itself";
    EXPECT_EQ(target.results[1].name, "");
    EXPECT_EQ(target.results[2].name, "Den");
    EXPECT_EQ(target.results[3].name, "That computer") << "a name wiped out still needs one";
}
