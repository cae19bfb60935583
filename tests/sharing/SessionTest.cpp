#include "SharingFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

namespace quelm::sharing::testing {
namespace {

TEST(PeerSession, MachinesThatInviteEachOtherAndBothAcceptKeepOneLink) {
    const TlsIdentity keyA = TlsIdentity::generate(), keyB = TlsIdentity::generate();
    PeerSession a({"A", keyA.peerId()}, keyA, fastConfig());
    PeerSession b({"B", keyB.peerId()}, keyB, fastConfig());
    std::vector<std::string> receivedByA;
    int accepted = 0;
    for (PeerSession* s : {&a, &b}) {
        s->onInvitation = [&](const PeerID&, PeerSession::Reply reply) {
            reply.answer(true);
            ++accepted;
        };
    }
    a.onData = [&](const PeerID&, std::string m) { receivedByA.push_back(m); };
    ASSERT_TRUE(a.listen());
    ASSERT_TRUE(b.listen());
    a.invite("b", QHostAddress::LocalHost, b.port());
    b.invite("a", QHostAddress::LocalHost, a.port());

    ASSERT_TRUE(spinUntil([&] { return accepted == 2; }));
    ASSERT_TRUE(spinUntil([&] { return a.linkCount() == 1 && b.linkCount() == 1; }));
    spinFor(300);  // the goodbyes on the retired link have crossed; the survivor stays
    EXPECT_EQ(a.linkCount(), 1u);
    EXPECT_EQ(b.linkCount(), 1u);
    ASSERT_EQ(a.connectedPeers().size(), 1u);
    EXPECT_EQ(a.connectedPeers()[0].displayName, "B");

    for (const char* scene : {"nightTrain", "artDecoLA", "mystify"}) b.sendToAll(scene);
    ASSERT_TRUE(spinUntil([&] { return receivedByA.size() == 3; }));
    EXPECT_EQ(receivedByA, (std::vector<std::string>{"nightTrain", "artDecoLA", "mystify"}));
}

TEST(PeerSession, ASessionSpeakingUnderAnotherKeysIdConnectsNeitherWay) {
    const TlsIdentity honestKey = TlsIdentity::generate(), liarKey = TlsIdentity::generate();
    for (const bool liarInvites : {true, false}) {
        SCOPED_TRACE(liarInvites ? "the liar invites" : "the liar is invited");
        PeerSession honest({"Honest", honestKey.peerId()}, honestKey, fastConfig());
        // Its hellos claim an id that only someone else's key gives.
        PeerSession liar({"Liar", TlsIdentity::generate().peerId()}, liarKey, fastConfig());
        int honestAsked = 0;
        honest.onInvitation = [&](const PeerID&, PeerSession::Reply reply) {
            ++honestAsked;
            reply.answer(true);
        };
        liar.onInvitation = [&](const PeerID&, PeerSession::Reply reply) { reply.answer(true); };
        ASSERT_TRUE(honest.listen());
        ASSERT_TRUE(liar.listen());
        if (liarInvites)
            liar.invite("honest", QHostAddress::LocalHost, honest.port());
        else
            honest.invite("liar", QHostAddress::LocalHost, liar.port());
        EXPECT_TRUE(spinUntil([&] { return honest.linkCount() == 0 && liar.linkCount() == 0; }, 3000));
        EXPECT_EQ(honestAsked, 0);
        EXPECT_TRUE(honest.connectedPeers().empty());
        EXPECT_TRUE(liar.connectedPeers().empty());
    }
}

TEST(PeerSession, ABacklogOfConnectionsIsTakenAFewAtATime) {
    const TlsIdentity key = TlsIdentity::generate();
    SessionConfig config = fastConfig();  // limits wide enough that every connection may stay
    config.maxLinks = 100;
    config.reservedOutgoing = 0;
    config.maxIncomingHandshakes = 100;
    config.maxHandshakesPerAddress = 100;
    PeerSession session({"S", key.peerId()}, key, config);
    ASSERT_TRUE(session.listen());

    // Connections that never speak, all waiting in the listener's backlog at once.
    constexpr std::size_t kConnections = 40;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(session.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> clients;
    for (std::size_t i = 0; i < kConnections; ++i) {
        clients.push_back(::socket(AF_INET, SOCK_STREAM, 0));
        ASSERT_EQ(::connect(clients.back(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    }

    // One pass of the event loop takes only a few; the next passes take the rest.
    QCoreApplication::processEvents();
    EXPECT_LE(session.linkCount(), 8u);
    EXPECT_TRUE(spinUntil([&] { return session.linkCount() == kConnections; }));
    for (const int client : clients) ::close(client);
}

}  // namespace
}  // namespace quelm::sharing::testing
