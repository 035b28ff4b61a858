// The reach time-out (12 s, or 4 s for an address on this computer's own network) and the handshake
// deadline, on a fake clock: 12 s and 45 s take milliseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "SilentPort.h"
#include "TestAgent.h"
#include "controller/client/session/ClientTexts.h"
#include "controller/platform/NetworkInterfaces.h"

using namespace dovrel::controller;
using namespace dovrel::controller::test;
using dovrel::test::SilentPort;
using dovrel::test::TestAgent;

namespace {

// A loopback port with nothing listening on it: connections to it are refused. The port stays bound
// (never listened on) while the object lives, so no other test's listener can take it meanwhile.
class ClosedPort {
public:
    // The address's port is zero, so bind lets the system pick a free loopback port, and
    // getsockname reads back which one it chose.
    ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // fd_ is tested first, so bind is never tried on a failed socket; any failure throws and
        // the test errors out.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot bind a loopback port");
        // sin_port is in network byte order, so it is converted before being stored.
        port_ = ntohs(addr.sin_port);
    }
    // Closing the socket releases the port.
    ~ClosedPort() { ::close(fd_); }
    // Copying is deleted so the descriptor is closed exactly once.
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_ = 0;
};

// This computer's networks, as a test names them.
struct OwnNetworks final : NetworkInterfaces {
    // An empty optional stands for interfaces the system could not list; onOwnNetwork then treats
    // no address as local.
    std::optional<std::vector<InterfaceAddress>> list;
    std::optional<std::vector<InterfaceAddress>> ipv4Addresses() const override { return list; }
};

// Starts a real test agent and points the client's control and input ports at it. A test may
// override a port before the client is built.
struct ClockFixture : ::testing::Test {
    ClientFixture f{true};
    TestAgent agent;

    void SetUp() override {
        app();
        ASSERT_TRUE(agent.listen());
        f.config.controlPort = agent.controlPort();
        f.config.inputPort = agent.inputPort();
    }
    // Builds the client on first use only, so config changes made in a test body take effect;
    // later calls return the same client.
    WEXClient& client() { return f.client ? *f.client : f.make(); }
};

} // namespace

// Nothing ever answers on the silent port: at 11.8 s the client is still connecting, and by 12.2 s
// it has given up with the LAN text.
TEST_F(ClockFixture, AnAgentNobodyAnswersForIsGivenUpAfterTwelveSeconds) {
    const SilentPort silent;
    f.config.controlPort = silent.port();
    client().connectToHost("127.0.0.1");
    ASSERT_TRUE(waitUntil([&] { return f.status() == "connecting…"; }));
    f.advance(11800ms);
    EXPECT_EQ(f.phase(), PhaseKind::connecting);
    f.advance(400ms);
    ASSERT_TRUE(f.waitPhase(PhaseKind::rejected));
    EXPECT_EQ(f.message(), texts::unreachableOnLan("127.0.0.1"));
    EXPECT_EQ(f.status(), "connecting…"); // left as it was
    // Given up means given up: no re-dial, and no later text replaces this one.
    uint64_t gen = 0;
    // The generation is read on the client's own thread before and after a further minute; if it
    // is unchanged, no new attempt was started.
    client().runOnClientThread([&](ClientCore& c) { gen = c.generation(); });
    f.advance(60s, 1s);
    uint64_t after = 0;
    client().runOnClientThread([&](ClientCore& c) { after = c.generation(); });
    EXPECT_EQ(after, gen);
    EXPECT_EQ(f.message(), texts::unreachableOnLan("127.0.0.1"));
}

TEST_F(ClockFixture, AnAddressOnThisComputersOwnNetworkThatNobodyAnswersIsGivenUpAfterFourSeconds) {
    const SilentPort silent;
    f.config.controlPort = silent.port();
    auto own = std::make_shared<OwnNetworks>();
    own->list = {{0x7f000002, 0xff000000}}; // loopback's 127/8, as if it were a network of this computer's
    f.config.interfaces = own;
    client().connectToHost("127.0.0.1");
    ASSERT_TRUE(waitUntil([&] { return f.status() == "connecting…"; }));
    f.advance(3800ms);
    EXPECT_EQ(f.phase(), PhaseKind::connecting);
    f.advance(400ms);
    ASSERT_TRUE(f.waitPhase(PhaseKind::rejected));
    EXPECT_EQ(f.message(), texts::unreachableOnLan("127.0.0.1"));
}

TEST(OnOwnNetwork, OnlyAnAddressInsideAnInterfacesSubnetOrLinkLocalIsOne) {
    OwnNetworks own;
    // A /24 network: addresses outside that subnet, global IPv6 addresses, host names and the
    // empty string are not local. Link-local IPv6 counts whether it carries a zone or brackets.
    own.list = {{0x0a4d0002, 0xffffff00}}; // 10.77.0.2/24
    for (const auto& [host, expected] : std::vector<std::pair<std::string, bool>>{{"10.77.0.9", true},
                                                                                  {"10.77.1.9", false},
                                                                                  {"fe80::1%eth0", true},
                                                                                  {"[fe80::1]", true},
                                                                                  {"2001:db8::1", false},
                                                                                  {"box.local", false},
                                                                                  {"", false}})
        EXPECT_EQ(onOwnNetwork(host, own), expected) << host;
    own.list.reset();
    EXPECT_FALSE(onOwnNetwork("10.77.0.9", own)) << "interfaces the system could not list";
}

// A refused connection is final at once, without moving the clock, and the text uses the machine's
// name.
TEST_F(ClockFixture, AComputerThatRefusesIsNotRunningDovrelAndThatIsSaidAtOnce) {
    const ClosedPort closed;
    f.config.controlPort = closed.port();
    client().connectToMachine("127.0.0.1", "Den", std::nullopt);
    ASSERT_TRUE(f.waitPhase(PhaseKind::rejected)); // no clock moved: the first refusal is the answer
    EXPECT_EQ(f.message(), texts::notRunning("Den", "127.0.0.1"));
}

// Once the agent has received Hello, the twelve-second reach limit no longer applies: after 13 s
// the client is still handshaking.
TEST_F(ClockFixture, TheReachTimeOutChangesNothingOnceTheControlLinkIsUp) {
    agent.helloReply = TestAgent::HelloReply::silent;
    client().connectToHost("127.0.0.1");
    ASSERT_TRUE(waitUntil([&] { return agent.hellos.size() == 1; }));
    f.advance(13s, 500ms);
    EXPECT_EQ(f.phase(), PhaseKind::connecting);
    EXPECT_EQ(f.status(), "handshaking…");
}

// The handshake deadline is 45 s after Hello: still connecting at 44.5 s, rejected by 45.5 s, at
// the dialing stage.
TEST_F(ClockFixture, ASilentAgentEndsTheHandshakeAfterFortyFiveSeconds) {
    agent.helloReply = TestAgent::HelloReply::silent;
    client().connectToHost("127.0.0.1");
    ASSERT_TRUE(waitUntil([&] { return agent.hellos.size() == 1; }));
    f.advance(44500ms, 500ms);
    EXPECT_EQ(f.phase(), PhaseKind::connecting);
    f.advance(1s);
    ASSERT_TRUE(f.waitPhase(PhaseKind::rejected));
    EXPECT_EQ(f.message(), texts::handshakeStalled(HandshakeStage::dialing));
    EXPECT_EQ(f.status(), "handshake timed out at: no reply to HELLO");
    // The connection is closed after the deadline, and five more seconds bring no second accepted
    // connection.
    ASSERT_TRUE(waitUntil([&] { return agent.connectionsEnded == 1; }));
    f.advance(5s, 500ms);
    EXPECT_EQ(agent.connectionsAccepted, 1); // a rejected attempt is not re-dialled
}

TEST_F(ClockFixture, TheDeadlineNamesTheProofThatWentUnanswered) {
    {
        agent.authReply = TestAgent::AuthReply::silent;
        // With a pairing code given and no answer to the auth, the deadline names the pairing-code
        // stage.
        client().connectToHost("127.0.0.1", "123456");
        ASSERT_TRUE(waitUntil([&] { return agent.auths.size() == 1; }));
        f.advance(46s, 1s);
        ASSERT_TRUE(f.waitPhase(PhaseKind::rejected));
        EXPECT_EQ(f.message(), texts::handshakeStalled(HandshakeStage::sentPskAuth));
        EXPECT_EQ(f.status(), "handshake timed out at: no reply to the pairing code");
    }
    {
        // A second fixture on the same agent, so the agent's auth count reaches 2 here.
        ClientFixture g{true};
        g.config.controlPort = agent.controlPort();
        g.config.inputPort = agent.inputPort();
        WEXClient& c = g.make();
        const auto& k = identityOf(c).publicKey();
        // Each side knows the other's key, so the client proves itself by keypair rather than by
        // code.
        agent.paired.push_back(wex::Bytes(k.begin(), k.end()));
        c.security().trustAgent(wex::Bytes(agent.identity().publicKey().begin(), agent.identity().publicKey().end()),
                                agent.deviceId());
        c.connectToHost("127.0.0.1");
        ASSERT_TRUE(waitUntil([&] { return agent.auths.size() == 2; }));
        EXPECT_EQ(agent.auths[1].authMode, wex::AuthMode::keypair);
        g.advance(46s, 1s);
        ASSERT_TRUE(g.waitPhase(PhaseKind::rejected));
        EXPECT_EQ(g.message(), texts::handshakeStalled(HandshakeStage::sentKeypairAuth));
        EXPECT_EQ(g.status(), "handshake timed out at: no reply to this device's key");
    }
}

// A foreign device id fails every Hello, so the client keeps re-dialling, more than ten times in
// 44 s. It is still rejected by 45.5 s and sends no further Hello after that.
TEST_F(ClockFixture, ReDialsWithinAnAttemptDoNotMoveTheDeadline) {
    // Every answer fails the identity check, so the client re-dials every second and says Hello
    // each time; the deadline still falls 45 s after the first one.
    agent.helloReply = TestAgent::HelloReply::foreignDeviceId;
    client().connectToHost("127.0.0.1", "123456");
    ASSERT_TRUE(waitUntil([&] { return agent.hellos.size() == 1; }));
    f.advance(44s, 250ms);
    EXPECT_EQ(f.phase(), PhaseKind::connecting);
    EXPECT_GT(agent.hellos.size(), 10u);
    f.advance(1500ms, 250ms);
    ASSERT_TRUE(f.waitPhase(PhaseKind::rejected));
    EXPECT_EQ(f.message(), texts::handshakeStalled(HandshakeStage::dialing));
    const std::size_t hellos = agent.hellos.size();
    f.advance(5s, 250ms);
    EXPECT_EQ(agent.hellos.size(), hellos);
}

// A client waiting for its pairing code is not subject to the deadline: fifty seconds later it
// still waits.
TEST_F(ClockFixture, TheDeadlineLeavesAClientWaitingForItsCodeAlone) {
    client().connectToHost("127.0.0.1");
    ASSERT_TRUE(f.waitPhase(PhaseKind::needsCode));
    f.advance(50s, 1s);
    EXPECT_EQ(f.phase(), PhaseKind::needsCode);
    EXPECT_EQ(f.status(), "enter the pairing code");
}

TEST_F(ClockFixture, AClientWaitingForItsCodeLetsTheConnectionGoAndDialsNoMore) {
    // The agent drops an unfinished handshake for any newer connection (a reachability probe's too): one
    // held open would be dialled again, and asked for the code again, in circles.
    client().connectToHost("127.0.0.1");
    ASSERT_TRUE(f.waitPhase(PhaseKind::needsCode));
    // The connection is released once the code is asked for; dropping the agent's client then
    // brings no second Hello in twenty seconds.
    ASSERT_TRUE(waitUntil([&] { return agent.connectionsEnded == 1; })) << "the connection was kept";
    agent.dropClient();
    f.advance(20s, 500ms);
    EXPECT_EQ(agent.hellos.size(), 1u);
    EXPECT_EQ(f.phase(), PhaseKind::needsCode);
}

TEST_F(ClockFixture, TheDeadlineNeverReplacesARefusalOrTouchesASession) {
    // Refusal reason 5 gives the already-in-use text and the "busy" status, which the deadline
    // does not overwrite fifty seconds later.
    agent.authReply = TestAgent::AuthReply::fail;
    agent.failReason = 5;
    client().connectToHost("127.0.0.1", "123456");
    ASSERT_TRUE(f.waitPhase(PhaseKind::rejected));
    f.advance(50s, 1s);
    EXPECT_EQ(f.message(), texts::alreadyInUse);
    EXPECT_EQ(f.status(), "busy");

    ClientFixture g{true};
    g.config.controlPort = agent.controlPort();
    g.config.inputPort = agent.inputPort();
    agent.authReply = TestAgent::AuthReply::verify;
    agent.dropClient();
    g.make().connectToHost("127.0.0.1", "123456");
    // A session that reached connected stays connected past the deadline.
    ASSERT_TRUE(g.waitPhase(PhaseKind::connected));
    g.advance(50s, 1s);
    EXPECT_EQ(g.phase(), PhaseKind::connected);
}

TEST_F(ClockFixture, CancellingThePairingStopsEveryReDial) {
    agent.helloReply = TestAgent::HelloReply::foreignDeviceId;
    client().connectToHost("127.0.0.1");
    ASSERT_TRUE(waitUntil([&] { return agent.hellos.size() == 1; }));
    // Cancelling pairing goes straight to disconnected and stops the re-dials: ten seconds later
    // there is still only one Hello and one accepted connection.
    client().cancelPairing();
    ASSERT_TRUE(f.waitPhase(PhaseKind::disconnected));
    f.advance(10s, 250ms);
    EXPECT_EQ(agent.hellos.size(), 1u);
    EXPECT_EQ(agent.connectionsAccepted, 1);
}
