#include "SharingFixture.h"

namespace quelm::sharing::testing {
namespace {

TEST(PeerSession, MachinesThatInviteEachOtherAndBothAcceptKeepOneLink) {
    PeerSession a({"A", std::string(kPeerIdSize, 'a')}, fastConfig());
    PeerSession b({"B", std::string(kPeerIdSize, 'b')}, fastConfig());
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

}  // namespace
}  // namespace quelm::sharing::testing
