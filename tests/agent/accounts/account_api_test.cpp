/*
 * Exercises AccountApi's POST calls against the relay double of AccountsFixture (`api`), with each
 * client built, used and destroyed on a SerialQueue through ApiOnThread. The tests check the
 * request the double records: method, path, headers, and a compact JSON body with sorted keys.
 * They check how an answer's status and body become an ApiOutcome, and the failures that come
 * without one: refused connection, untrusted certificate, timeout on an injected FakeScheduler, an
 * oversized answer, and names looked up through a TestResolver. Answers are scripted per path with
 * script(), or held with holdReplies until releaseHeld.
 */
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "../../support/ClosedPort.h"
#include "../../support/FakeScheduler.h"
#include "../../support/SilentPort.h"
#include "../../support/TestResolver.h"
#include "AccountsTestSupport.h"

using namespace dovrel;
using namespace dovrel::agent;
using namespace dovrel::test;

namespace {

// An AccountApi living on a thread of its own, as it does on the agent's account thread.
struct ApiOnThread {
    // Creating the api inside sync puts its construction on the queue's thread, the thread its
    // later calls run on.
    explicit ApiOnThread(AccountApi::Options options) {
        queue.sync([&] { api = std::make_unique<AccountApi>(options); });
    }
    // Members are destroyed in reverse order, so without this reset `api` would be destroyed on
    // the test thread; here it goes on the queue's thread and is already null when the members go.
    ~ApiOnThread() {
        queue.sync([&] { api.reset(); });
    }

    // The lambda runs later on the queue thread, so url, bearer and body are captured by value;
    // runOn hands it the callback whose value becomes the returned optional, which every caller
    // checks before use.
    std::optional<ApiOutcome> post(const QUrl& url, const std::string& bearer, const QJsonObject& body) {
        return runOn<ApiOutcome>(queue, [this, url, bearer, body](std::function<void(ApiOutcome)> done) {
            api->post(url, bearer, body, std::move(done));
        });
    }

    // Declared before `api`, so the queue is still alive while the destructor resets `api` on it.
    SerialQueue queue{"test.account"};
    std::unique_ptr<AccountApi> api;
};

struct AccountApiTest : AccountsFixture {
    // The optional from address is dereferenced directly, relying on the double's host and port
    // forming a valid address.
    QUrl url(const std::string& path) const { return *AccountApi::address(api.host(), api.port(), path); }
};

} // namespace

// Port 443 is left out of the URL and any other port is kept, 0 included; a host with a space, an
// empty host or one with a line break gives an empty optional.
TEST(AccountApiAddress, HttpsWithThePortUnlessItIs443) {
    EXPECT_EQ(AccountApi::address("api.example.org", 443, "/v1/grant")->toString(), "https://api.example.org/v1/grant");
    EXPECT_EQ(AccountApi::address("api.example.org", 8443, "/v1/share")->toString(),
              "https://api.example.org:8443/v1/share");
    EXPECT_EQ(AccountApi::address("127.0.0.1", 0, "/v1/signin")->toString(), "https://127.0.0.1:0/v1/signin");
    EXPECT_FALSE(AccountApi::address("bad host", 443, "/v1/grant"));
    EXPECT_FALSE(AccountApi::address("", 443, "/v1/grant"));
    EXPECT_FALSE(AccountApi::address("a\nb", 443, "/v1/grant"));
}

// A non-empty bearer becomes an Authorization header and an empty one sends none; keys are written
// in sorted order, so `replaces` precedes `ttlHours`.
TEST_F(AccountApiTest, PostsCompactJsonWithTheBearerOnlyWhenGiven) {
    const std::string token = api.addAccount("amy", "pw");
    ApiOnThread client(apiOptions());

    auto outcome = client.post(url("/v1/grant"), token, QJsonObject{{"ttlHours", 24}, {"replaces", "x"}});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok) << outcome->message;
    // A signin sent without a bearer; the double answers with the token addAccount issued for amy.
    outcome = client.post(url("/v1/signin"), "", QJsonObject{{"account", "amy"}, {"password", "pw"}, {"code", ""}});
    ASSERT_TRUE(outcome && outcome->ok);
    EXPECT_EQ(outcome->object.value("token").toString().toStdString(), token);

    // The double records each request in order, so two posts must give exactly two entries.
    const auto seen = api.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/v1/grant");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer " + token);
    EXPECT_EQ(seen[0].body, R"({"replaces":"x","ttlHours":24})");
    EXPECT_EQ(seen[1].path, "/v1/signin");
    EXPECT_FALSE(seen[1].hasHeader("authorization"));
    EXPECT_EQ(seen[1].body, R"({"account":"amy","code":"","password":"pw"})");
}

// Only a 200 succeeds, whatever its body; a 200 body that is not a JSON object reads as an empty
// object, and any `error` it holds is ignored. On any other status the message is the answer's
// string `error` if present, else "The relay refused (N).", and the object stays empty. A line
// break in the error text becomes a space.
TEST_F(AccountApiTest, OnlyStatus200SucceedsAndErrorTextsComeFromTheAnswer) {
    struct Case {
        AccountApiReply reply;
        bool ok;
        std::string message;
        int keys;
    };
    // The Location points at port 1 of the loopback address; the expected outcome is still the
    // plain 302 refusal.
    AccountApiReply redirect = AccountApiReply::raw(302, "");
    redirect.headers.push_back({"Location", "https://127.0.0.1:1/elsewhere"});
    const std::vector<Case> cases = {
        {AccountApiReply::raw(200, R"({"a":1})"), true, "", 1},
        {AccountApiReply::raw(200, "not json at all"), true, "", 0}, // counts as an empty object
        {AccountApiReply::raw(200, "[1,2]"), true, "", 0},
        {AccountApiReply::raw(200, R"({"error":"ignored on success"})"), true, "", 1},
        {AccountApiReply::raw(401, R"({"error":"Nope."})"), false, "Nope.", 0},
        {AccountApiReply::raw(401, R"({"error":5})"), false, "The relay refused (401).", 0},
        {AccountApiReply::raw(500, "<html>oops</html>"), false, "The relay refused (500).", 0},
        {AccountApiReply::raw(404, ""), false, "The relay refused (404).", 0},
        {AccountApiReply::raw(201, R"({"token":"t"})"), false, "The relay refused (201).", 0},
        {AccountApiReply::raw(403, R"({"error":"line one\n• forged log line"})"), false, "line one • forged log line",
         0},
        {redirect, false, "The relay refused (302).", 0}, // never followed: the bearer stays here
    };
    // One client serves every case; each case scripts the next answer for /v1/test before posting
    // to it.
    ApiOnThread client(apiOptions());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        api.script("/v1/test", cases[i].reply);
        const auto outcome = client.post(url("/v1/test"), "tok", QJsonObject{});
        ASSERT_TRUE(outcome) << i;
        EXPECT_EQ(outcome->ok, cases[i].ok) << i << " " << outcome->message;
        EXPECT_EQ(outcome->message, cases[i].message) << i;
        EXPECT_EQ(outcome->object.size(), cases[i].keys) << i;
    }
    EXPECT_EQ(api.requests().size(), cases.size()); // the redirect was not followed
}

// With no answer at all, the message is the network layer's own text and never the relay-refused
// wording, which is kept for an HTTP status.
TEST_F(AccountApiTest, NoAnswerGivesTheNetworksOwnDescription) {
    {
        ApiOnThread client(apiOptions());
        // The post to closedPort() gets no answer; its message must be non-empty and must not use
        // the relay-refused wording.
        const auto refused = client.post(*AccountApi::address("127.0.0.1", closedPort(), "/v1/grant"), "t", {});
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->ok);
        EXPECT_FALSE(refused->message.empty());
        EXPECT_EQ(refused->message.find("The relay refused"), std::string::npos);
    }
    {
        // Without the test authority the certificate is not trusted: nothing is sent over it.
        ApiOnThread client(AccountApi::Options{});
        const auto untrusted = client.post(url("/v1/grant"), "t", QJsonObject{{"ttlHours", 0}});
        ASSERT_TRUE(untrusted);
        EXPECT_FALSE(untrusted->ok);
        EXPECT_FALSE(untrusted->message.empty());
        EXPECT_TRUE(api.requests().empty());
    }
}

// The timeout runs on the injected FakeScheduler, not the wall clock: at 19999 ms the request is
// still waiting, and the 20000th ms ends it with "The request timed out."
TEST_F(AccountApiTest, GivesUpAfterTwentySecondsOnItsClock) {
    FakeScheduler clock;
    auto options = apiOptions();
    options.scheduler = &clock;
    ApiOnThread client(options);
    // The double takes the request but sends nothing until releaseHeld, so only the clock can end
    // it.
    api.holdReplies(true);

    Awaited<ApiOutcome> result;
    // Posted to the queue rather than sent through ApiOnThread::post, which would block this
    // thread; the Awaited callback lets the test wait with a limit.
    client.queue.post([&, cb = result.callback()] { client.api->post(url("/v1/grant"), "t", {}, cb); });
    // Ensures the request has reached the double before the clock moves.
    ASSERT_TRUE(api.waitForHeld(1));
    // The clock is advanced on the queue thread, the same thread the api runs on.
    client.queue.sync([&] { clock.advance(std::chrono::milliseconds(19999)); });
    // No outcome within 50 ms of real time shows that 19999 ms did not end the request.
    EXPECT_FALSE(result.get(50ms));
    client.queue.sync([&] { clock.advance(std::chrono::milliseconds(1)); });
    const auto outcome = result.get();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->message, "The request timed out.");
    // After the timeout, outstanding() of 0 shows the api no longer tracks the request whose
    // answer has just been released.
    api.releaseHeld(); // the late answer finds nobody waiting
    client.queue.sync([&] { EXPECT_EQ(client.api->outstanding(), 0u); });
}

// A host given by name is asked at the address the resolver gives, with the name in the Host header and
// on the certificate: another name for the same address is refused before anything is sent, and a name
// without addresses fails in the network's words. A lookup that never answers still gives up on the clock.
TEST_F(AccountApiTest, AHostByNameIsAskedAtItsAddressAndItsCertificateMustNameIt) {
    const std::string token = api.addAccount("amy", "pw");
    auto options = apiOptions();
    options.resolver = std::make_shared<TestResolver>(std::map<std::string, std::vector<std::string>>{
        {"localhost", {"127.0.0.1"}}, {"impostor.test", {"127.0.0.1"}}});
    {
        ApiOnThread client(options);
        const auto byName =
            client.post(*AccountApi::address("localhost", api.port(), "/v1/grant"), token, {{"ttlHours", 24}});
        ASSERT_TRUE(byName);
        EXPECT_TRUE(byName->ok) << byName->message;
        ASSERT_EQ(api.requests().size(), 1u);
        // The Host header carries the name and port from the address, not the resolved address.
        EXPECT_EQ(api.requests()[0].header("host"), "localhost:" + std::to_string(api.port()));

        const auto impostor = client.post(*AccountApi::address("impostor.test", api.port(), "/v1/grant"), token, {});
        ASSERT_TRUE(impostor);
        EXPECT_FALSE(impostor->ok);
        // Still one request: the impostor.test call failed before its request was written.
        EXPECT_EQ(api.requests().size(), 1u);
        const auto nowhere = client.post(*AccountApi::address("nowhere.test", api.port(), "/v1/grant"), token, {});
        ASSERT_TRUE(nowhere);
        // nowhere.test is absent from the resolver's map, so its message is the lookup failure
        // text.
        EXPECT_EQ(nowhere->message, "Host nowhere.test not found");
    }
    FakeScheduler clock;
    options.scheduler = &clock;
    // A resolver built with `true`, whose stuck.test lookup is seen by waitForAsked and freed by
    // release; until then only the clock can end the request.
    const auto held = std::make_shared<TestResolver>(std::map<std::string, std::vector<std::string>>{}, true);
    options.resolver = held;
    ApiOnThread client(options);
    Awaited<ApiOutcome> result;
    client.queue.post([&, cb = result.callback()] {
        client.api->post(*AccountApi::address("stuck.test", api.port(), "/v1/grant"), token, {}, cb);
    });
    ASSERT_TRUE(held->waitForAsked(1));
    // Twenty seconds on the fake clock end the request while its lookup is still outstanding.
    client.queue.sync([&] { clock.advance(std::chrono::seconds(20)); });
    const auto outcome = result.get();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->message, "The request timed out.");
    // The held lookup is freed only after the outcome, once the api has already given up on it.
    held->release();
}

// A name's addresses are tried in turn within the request's time: one that refuses at once, then one that
// swallows what is sent to it (as an IPv6 address does on a network without IPv6), which has only its
// share of the time, and the one that answers gets the rest.
TEST_F(AccountApiTest, AnAddressThatRefusesOrSwallowsPacketsGivesWayToTheNext) {
    const std::string token = api.addAccount("amy", "pw");
    const SilentPort swallows("127.0.0.2", api.port());
    auto options = apiOptions();
    options.timeout = 6s;
    options.resolver = std::make_shared<TestResolver>(
        std::map<std::string, std::vector<std::string>>{{"localhost", {"127.0.0.3", "127.0.0.2", "127.0.0.1"}}});
    ApiOnThread client(options);
    const auto outcome =
        client.post(*AccountApi::address("localhost", api.port(), "/v1/grant"), token, {{"ttlHours", 24}});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok) << outcome->message;
    // Exactly one request reached the double, from the last address tried.
    EXPECT_EQ(api.requests().size(), 1u);
}

// An answer of over 100000 bytes against a 4096-byte limit fails with the too-large message even
// though its status is 200.
TEST_F(AccountApiTest, RefusesAnOversizedAnswer) {
    auto options = apiOptions();
    options.maxAnswerBytes = 4096;
    ApiOnThread client(options);
    api.script("/v1/share", AccountApiReply::raw(200, R"({"code":")" + std::string(100000, 'A') + R"("})"));
    const auto outcome = client.post(url("/v1/share"), "t", {});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->message, "The relay’s answer was too large.");
}

// An api destroyed with a request outstanding never calls its callback, even after the answer
// arrives.
TEST_F(AccountApiTest, AnswersStillOutstandingAreAbandonedOnDestruction) {
    api.holdReplies(true);
    std::atomic<int> calls = 0;
    {
        ApiOnThread client(apiOptions());
        // `calls` is atomic because the callback, if it ran, would run on the queue thread while
        // the test reads the value on its own thread.
        client.queue.post([&] { client.api->post(url("/v1/grant"), "t", {}, [&](ApiOutcome) { ++calls; }); });
        ASSERT_TRUE(api.waitForHeld(1));
    }
    // The answer is released after the client block has closed, when the api and its queue are
    // already gone.
    api.releaseHeld();
    EXPECT_EQ(calls, 0);
}
