#include "SharingFixture.h"
#include "sharing/AvahiDiscovery.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <thread>

namespace quelm::sharing::testing {
namespace {

// Avahi clients asked for, counted by the wrapper at the end of this file.
std::atomic<int> avahiClientsAsked{0};

class Sharing : public ::testing::Test {
protected:
    std::unique_ptr<MultipeerManager> make(SessionConfig config = fastConfig(),
                                           const Clock& clock = RealClock::shared()) {
        return std::make_unique<MultipeerManager>(hub.make(), config, clock);
    }

    const DiscoveryHub::Entry* entryOf(const MultipeerManager& m) const {
        for (const auto& e : hub.advertised) {
            if (e.instance == toHex(m.myPeerID().id)) return &e;
        }
        return nullptr;
    }
    quint16 portOf(const MultipeerManager& m) const { return entryOf(m) ? entryOf(m)->port : 0; }
    InProcessDiscovery& discoveryOf(const MultipeerManager& m) const { return *entryOf(m)->discovery; }

    // A raw peer whose invitation `m` has accepted, sending liveness frames like a real peer.
    std::unique_ptr<RawPeer> connectedRawPeer(MultipeerManager& m) {
        auto peer = std::make_unique<RawPeer>();
        if (!peer->connectTls(portOf(m))) return nullptr;
        peer->sendHelloAndInvite();
        peer->startPinging();
        if (!spinUntil([&] { return m.pendingInvitation().has_value(); })) return nullptr;
        m.acceptInvitation();
        if (!peer->waitFor(FrameType::accept)) return nullptr;
        if (!spinUntil([&] { return m.connectedPeers().size() == 1; })) return nullptr;
        return peer;
    }

    // A raw peer on `address` that invites `m` (if it gets through TLS).
    std::unique_ptr<RawPeer> inviteFrom(MultipeerManager& m, const QString& address) {
        auto peer = std::make_unique<RawPeer>();
        peer->from = QHostAddress(address);
        if (peer->connectTls(portOf(m))) peer->sendHelloAndInvite();
        return peer;
    }

    // Hosts on `addresses` each advertising `instances` instances to `m` that accept and say nothing,
    // spread over `endpoints` ports.
    std::vector<std::unique_ptr<SilentHost>> silentHosts(MultipeerManager& m, const std::vector<QString>& addresses,
                                                         int instances, int endpoints = 1) {
        std::vector<std::unique_ptr<SilentHost>> hosts;
        for (const QString& address : addresses) {
            hosts.push_back(std::make_unique<SilentHost>(QHostAddress(address), endpoints));
            hosts.back()->advertise(discoveryOf(m), instances, "silent-" + address.toStdString() + "-");
        }
        spinFor(500);
        return hosts;
    }

    DiscoveryHub hub;
};

TEST_F(Sharing, StartsIdleAndStartingTwiceAdvertisesOnce) {
    auto m = make();
    EXPECT_FALSE(m->isEnabled());
    EXPECT_TRUE(m->connectedPeers().empty());
    EXPECT_FALSE(m->receivedSceneID());
    EXPECT_FALSE(m->pendingInvitation());
    EXPECT_TRUE(hub.advertised.empty());

    m->stopSharing();  // harmless while not sharing
    EXPECT_FALSE(m->isEnabled());

    int changes = 0;
    m->isEnabledChanged.subscribe([&] { ++changes; });
    m->startSharing();
    m->startSharing();
    EXPECT_TRUE(m->isEnabled());
    EXPECT_EQ(hub.starts, 1);
    EXPECT_EQ(hub.advertised.size(), 1u);
    EXPECT_EQ(changes, 1);
    m->stopSharing();
    EXPECT_FALSE(m->isEnabled());
    EXPECT_TRUE(hub.advertised.empty());
}

std::size_t openDescriptors() { return static_cast<std::size_t>(QDir("/proc/self/fd").count()); }

TEST_F(Sharing, SharingTurnedOnShortOfDescriptorsIsAdvertisedOnceItListens) {
    // With one descriptor free it listens at once; with none, once one frees.
    for (const std::size_t spare : {1u, 0u}) {
        SCOPED_TRACE(spare);
        auto m = make();
        const int startsBefore = hub.starts;
        {
            const FullDescriptorTable full(spare);
            ASSERT_TRUE(full.full());
            m->startSharing();
        }
        EXPECT_TRUE(m->isEnabled());
        ASSERT_TRUE(spinUntil([&] { return entryOf(*m) != nullptr; }));
        EXPECT_EQ(hub.starts, startsBefore + 1);
        EXPECT_TRUE(connectedRawPeer(*m));
    }
    // Turned off while it waits for one, it stops waiting and holds nothing.
    auto m = make();
    const std::size_t descriptorsBefore = openDescriptors();
    {
        const FullDescriptorTable full;
        ASSERT_TRUE(full.full());
        m->startSharing();
        m->stopSharing();
    }
    QTimer pastEveryTry;  // due after any try that was still to come
    pastEveryTry.setSingleShot(true);
    pastEveryTry.start(2 * Backoff::kLastDelay);
    ASSERT_TRUE(spinUntil([&] { return !pastEveryTry.isActive(); }));
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_EQ(entryOf(*m), nullptr);
    m->startSharing();
    EXPECT_NE(entryOf(*m), nullptr);
}

TEST_F(Sharing, TwoMachinesFindEachOtherOneAcceptsAndScenesFlowBothWays) {
    auto a = make();
    auto b = make();
    a->startSharing();
    b->startSharing();
    // Each invites the other at once, so both users are asked.
    ASSERT_TRUE(spinUntil([&] { return a->pendingInvitation() && b->pendingInvitation(); }));
    EXPECT_EQ(a->pendingInvitation()->peerID, b->myPeerID());
    EXPECT_EQ(b->pendingInvitation()->peerID.displayName, a->myPeerID().displayName);

    a->acceptInvitation();
    EXPECT_FALSE(a->pendingInvitation());
    ASSERT_TRUE(spinUntil([&] { return a->connectedPeers().size() == 1 && b->connectedPeers().size() == 1; }));
    EXPECT_EQ(a->connectedPeers()[0], b->myPeerID());

    // Declining a peer that is already connected leaves the live link alone.
    b->declineInvitation();
    spinFor(fastConfig().livenessTimeoutMs + 200);  // longer than the liveness timeout
    EXPECT_EQ(a->connectedPeers().size(), 1u);
    EXPECT_EQ(b->connectedPeers().size(), 1u);

    a->send("artDecoLA");
    ASSERT_TRUE(spinUntil([&] { return b->receivedSceneID() == "artDecoLA"; }));
    b->setReceivedSceneID(std::nullopt);
    b->send("nightTrain");
    ASSERT_TRUE(spinUntil([&] { return a->receivedSceneID() == "nightTrain"; }));
    // The same scene again is published again; the manager itself sends nothing back.
    int published = 0;
    a->receivedSceneIDChanged.subscribe([&] { ++published; });
    b->send("nightTrain");
    ASSERT_TRUE(spinUntil([&] { return published == 1; }));
    EXPECT_EQ(a->receivedSceneID(), "nightTrain");
    EXPECT_FALSE(b->receivedSceneID());

    a->stopSharing();
    EXPECT_TRUE(a->connectedPeers().empty());
    EXPECT_FALSE(a->pendingInvitation());
    EXPECT_TRUE(spinUntil([&] { return b->connectedPeers().empty(); }));
    EXPECT_TRUE(b->isEnabled());
}

TEST_F(Sharing, BothAcceptingGivesOnePeerAndOrderedDelivery) {
    auto a = make();
    auto b = make();
    std::vector<std::string> received;
    b->receivedSceneIDChanged.subscribe([&] {
        if (b->receivedSceneID()) received.push_back(*b->receivedSceneID());
    });
    a->startSharing();
    b->startSharing();
    ASSERT_TRUE(spinUntil([&] { return a->pendingInvitation() && b->pendingInvitation(); }));
    a->acceptInvitation();
    b->acceptInvitation();
    ASSERT_TRUE(spinUntil([&] { return a->connectedPeers().size() == 1 && b->connectedPeers().size() == 1; }));
    spinFor(fastConfig().livenessTimeoutMs + 200);  // the second link is retired; the survivor outlives it
    EXPECT_EQ(a->connectedPeers().size(), 1u);
    EXPECT_EQ(b->connectedPeers().size(), 1u);

    const std::vector<std::string> sequence = {"deepOcean", "saltLamp", "mystify", "deepOcean", "jeonjuNight3D"};
    for (const auto& scene : sequence) a->send(scene);
    ASSERT_TRUE(spinUntil([&] { return received.size() == sequence.size(); }));
    EXPECT_EQ(received, sequence);
}

TEST_F(Sharing, SendWithNoPeerDoesNothing) {
    auto m = make();
    m->send("artDecoLA");
    m->startSharing();
    m->send("artDecoLA");
    EXPECT_FALSE(m->receivedSceneID());
}

TEST_F(Sharing, OneInvitationWaitsAndASecondIsDeclinedAtOnce) {
    auto m = make();
    int changes = 0;
    m->pendingInvitationChanged.subscribe([&] { ++changes; });
    m->acceptInvitation();
    m->declineInvitation();
    EXPECT_EQ(changes, 0);

    m->startSharing();
    RawPeer first;
    RawPeer second;
    ASSERT_TRUE(first.connectTls(portOf(*m)));
    first.sendHelloAndInvite();
    ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
    const std::string firstInvitation = m->pendingInvitation()->id;
    EXPECT_EQ(m->pendingInvitation()->peerID.id, first.id);

    ASSERT_TRUE(second.connectTls(portOf(*m)));
    second.sendHelloAndInvite();
    EXPECT_TRUE(second.waitFor(FrameType::decline));
    EXPECT_EQ(m->pendingInvitation()->id, firstInvitation);

    m->acceptInvitation();
    EXPECT_FALSE(m->pendingInvitation());
    EXPECT_TRUE(first.waitFor(FrameType::accept));
    EXPECT_TRUE(spinUntil([&] { return m->connectedPeers().size() == 1; }));
}

TEST_F(Sharing, AnInvitationWithdrawnByItsSenderLeavesRoomForTheNext) {
    auto m = make();
    m->startSharing();
    RawPeer first;
    ASSERT_TRUE(first.connectTls(portOf(*m)));
    first.sendHelloAndInvite();
    ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
    first.send(encodeFrame(FrameType::goodbye));
    EXPECT_TRUE(spinUntil([&] { return !m->pendingInvitation(); }));

    RawPeer second;
    second.from = QHostAddress("127.0.0.2");  // another machine: the first one's address is held back
    ASSERT_TRUE(second.connectTls(portOf(*m)));
    second.sendHelloAndInvite();
    ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
    EXPECT_EQ(m->pendingInvitation()->peerID.id, second.id);
    // Left unanswered, an invitation lapses soon after the inviter's own timeout.
    EXPECT_TRUE(spinUntil([&] { return !m->pendingInvitation(); }));
    EXPECT_TRUE(second.waitClosed());
}

TEST_F(Sharing, StoppingDropsAPendingInvitationUnansweredAndRefusesLateHandshakes) {
    auto m = make();
    m->startSharing();
    const quint16 port = portOf(*m);
    RawPeer inviter;
    ASSERT_TRUE(inviter.connectTls(port));
    inviter.sendHelloAndInvite();
    ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));

    m->stopSharing();
    EXPECT_FALSE(m->pendingInvitation());
    EXPECT_TRUE(inviter.waitClosed());
    EXPECT_FALSE(inviter.received(FrameType::accept));
    EXPECT_FALSE(inviter.received(FrameType::decline));

    RawPeer late;
    EXPECT_FALSE(late.connectTls(port, 500));
    m->acceptInvitation();  // nothing left to answer
    spinFor(100);
    EXPECT_TRUE(m->connectedPeers().empty());
}

TEST_F(Sharing, AnInvitationInFlightIsWithdrawnWhenItsSenderStops) {
    auto a = make();
    auto b = make();
    a->startSharing();
    b->startSharing();
    ASSERT_TRUE(spinUntil([&] { return b->pendingInvitation().has_value(); }));
    a->stopSharing();
    EXPECT_TRUE(spinUntil([&] { return !b->pendingInvitation(); }));  // the card goes too
    b->acceptInvitation();
    EXPECT_TRUE(spinUntil([&] { return b->connectedPeers().empty(); }));
    spinFor(200);
    EXPECT_TRUE(a->connectedPeers().empty());
    EXPECT_TRUE(b->connectedPeers().empty());
}

TEST_F(Sharing, LinksAreTls13Only) {
    auto m = make();
    m->startSharing();
    RawPeer modern;
    ASSERT_TRUE(modern.connectTls(portOf(*m)));
    EXPECT_EQ(modern.protocol(), QSsl::TlsV1_3);
    RawPeer old;
    EXPECT_FALSE(old.connectTls(portOf(*m), 1000, QSsl::TlsV1_2));
    RawPeer plain;  // speaks our frames without TLS
    ASSERT_TRUE(plain.connectPlain(portOf(*m)));
    plain.sendHelloAndInvite();
    EXPECT_TRUE(plain.waitClosed());
    EXPECT_FALSE(m->pendingInvitation());
}

TEST_F(Sharing, NothingIsDeliveredBeforeConsent) {
    auto m = make();
    m->startSharing();
    const std::string data = encodeFrame(FrameType::data, "artDecoLA");
    const std::string invite = encodeFrame(FrameType::invite);
    struct Case {
        const char* what;
        std::function<std::string(const std::string& hello)> bytes;  // given the peer's honest hello
    };
    const Case cases[] = {
        {"data right behind the invite", [&](const std::string& hello) { return hello + invite + data; }},
        {"data instead of an invite", [&](const std::string& hello) { return hello + data; }},
        {"data before any hello", [&](const std::string&) { return data; }},
        {"an accept nobody asked for",
         [&](const std::string& hello) { return hello + encodeFrame(FrameType::accept) + data; }},
        {"our own identity",
         [&](const std::string&) {
             return encodeHello({m->myPeerID().id, "Mirror"}) + invite;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer pushy;
        ASSERT_TRUE(pushy.connectTls(portOf(*m)));
        pushy.send(c.bytes(encodeHello({pushy.id, "Pushy"})));
        EXPECT_TRUE(pushy.waitClosed());
        spinFor(50);
        EXPECT_FALSE(m->receivedSceneID());
        EXPECT_FALSE(m->pendingInvitation());  // its link is gone, so the user is never asked
        EXPECT_TRUE(m->connectedPeers().empty());
    }
}

TEST_F(Sharing, BadInputFromAConnectedPeer) {
    struct Case {
        const char* what;
        std::string bytes;
        bool dropsLink;
    };
    const Case cases[] = {
        {"a capital first letter", encodeFrame(FrameType::data, "ArtDecoLA"), false},
        {"a trailing blank", encodeFrame(FrameType::data, "artDecoLA "), false},
        {"a NUL inside", encodeFrame(FrameType::data, std::string("artDeco\0LA", 10)), false},
        {"bytes that are not UTF-8",
         encodeFrame(FrameType::data,
                     "\xFF\xFE"
                     "artDecoLA"),
         false},
        {"an empty message", encodeFrame(FrameType::data, ""), false},
        {"a message too long", std::string("\x05\x01\x2C", 3) + std::string(300, 'a'), true},
        {"the largest length announced", std::string("\x05\xFF\xFF", 3), true},
        {"garbage", std::string("\x42\x13\x37garbage garbage garbage"), true},
        {"a second hello", encodeHello({std::string(kPeerIdSize, 'x'), "Again"}), true},
        {"an invite on a live link", encodeFrame(FrameType::invite), true},
        {"an accept out of turn", encodeFrame(FrameType::accept), true},
        {"a flood of frames",
         [] {
             std::string flood;
             for (int i = 0; i < 500; ++i) flood += encodeFrame(FrameType::ping);
             return flood;
         }(),
         true},
    };
    auto m = make();
    m->startSharing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto peer = connectedRawPeer(*m);
        ASSERT_TRUE(peer);
        peer->send(c.bytes);
        if (c.dropsLink) {
            EXPECT_TRUE(peer->waitClosed());
            EXPECT_TRUE(spinUntil([&] { return m->connectedPeers().empty(); }));
        } else {
            spinFor(150);
            EXPECT_FALSE(peer->closedByPeer());
            peer->send(encodeFrame(FrameType::data, "artDecoLA"));  // the link still works
            EXPECT_TRUE(spinUntil([&] { return m->receivedSceneID() == "artDecoLA"; }));
            peer->send(encodeFrame(FrameType::goodbye));
            EXPECT_TRUE(spinUntil([&] { return m->connectedPeers().empty(); }));
        }
        EXPECT_NE(m->receivedSceneID(), std::optional<std::string>("ArtDecoLA"));
        m->setReceivedSceneID(std::nullopt);
    }
}

TEST_F(Sharing, SilentPeersAreDropped) {
    auto m = make();
    m->startSharing();
    RawPeer mute;  // connects and never speaks, not even TLS
    ASSERT_TRUE(mute.connectPlain(portOf(*m)));
    RawPeer shy;  // completes TLS, never says hello
    ASSERT_TRUE(shy.connectTls(portOf(*m)));
    EXPECT_TRUE(mute.waitClosed());
    EXPECT_TRUE(shy.waitClosed());

    // A connected peer that vanishes without a goodbye goes after the liveness timeout.
    RawPeer vanishing;
    ASSERT_TRUE(vanishing.connectTls(portOf(*m)));
    vanishing.sendHelloAndInvite();
    ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
    m->acceptInvitation();
    ASSERT_TRUE(spinUntil([&] { return m->connectedPeers().size() == 1; }));
    EXPECT_TRUE(spinUntil([&] { return m->connectedPeers().empty(); }));
    EXPECT_TRUE(vanishing.waitClosed());
}

TEST_F(Sharing, AFloodOfInvitationsAsksTheUserOnce) {
    SessionConfig config = fastConfig();
    config.inviteTimeoutMs = 60000;  // the first invitation must outlive forty handshakes
    auto m = make(config);
    m->startSharing();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 40; ++i) {
        auto peer = std::make_unique<RawPeer>();
        if (peer->connectTls(portOf(*m), 1000)) peer->sendHelloAndInvite();
        peers.push_back(std::move(peer));
    }
    ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
    const std::string asked = m->pendingInvitation()->peerID.id;
    int declinedOrRefused = 0;
    for (auto& peer : peers) {
        if (peer->id == asked) continue;
        if (spinUntil([&] { return peer->received(FrameType::decline) || peer->closedByPeer(); })) {
            ++declinedOrRefused;
        }
    }
    EXPECT_EQ(declinedOrRefused, 39);
    EXPECT_EQ(m->pendingInvitation()->peerID.id, asked);
    m->acceptInvitation();
    EXPECT_TRUE(spinUntil([&] { return m->connectedPeers().size() == 1; }));
}

TEST_F(Sharing, ARetiredLinkDeliversNothingAndClosesWhateverThePeerDoes) {
    auto m = make();
    m->startSharing();
    auto first = connectedRawPeer(*m);
    ASSERT_TRUE(first);
    // The same machine reaches us again; the newer link loses the tie-break and is retired.
    RawPeer second(first->identity);
    ASSERT_TRUE(second.connectTls(portOf(*m)));
    second.sendHelloAndInvite();
    ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
    m->acceptInvitation();
    ASSERT_TRUE(second.waitFor(FrameType::goodbye));
    // It ignores the goodbye, keeps pinging and keeps sending scenes.
    second.startPinging();
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] { second.send(encodeFrame(FrameType::data, "artDecoLA")); });
    sender.start(200);
    EXPECT_TRUE(second.waitClosed());  // the pings and the data never renew its time
    sender.stop();
    EXPECT_FALSE(m->receivedSceneID());
    ASSERT_EQ(m->connectedPeers().size(), 1u);  // the surviving link is untouched
    first->send(encodeFrame(FrameType::data, "nightTrain"));
    EXPECT_TRUE(spinUntil([&] { return m->receivedSceneID() == "nightTrain"; }));
}

TEST_F(Sharing, NobodySpeaksUnderAnIdItsKeyDoesNotGive) {
    auto m = make();
    m->startSharing();
    auto victim = connectedRawPeer(*m);
    ASSERT_TRUE(victim);
    int asked = 0;
    m->pendingInvitationChanged.subscribe([&] { asked += m->pendingInvitation() ? 1 : 0; });
    struct Case {
        const char* what;
        std::string claimedId;
        bool showCertificate;
    };
    const Case cases[] = {
        {"a connected peer's id", victim->id, true},
        {"an id of its own choosing", std::string(kPeerIdSize, 'z'), true},
        {"the right id but no certificate", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer impostor;
        if (!c.claimedId.empty()) impostor.id = c.claimedId;
        ASSERT_TRUE(impostor.connectTls(portOf(*m), 5000, QSsl::TlsV1_3OrLater, c.showCertificate));
        impostor.sendHelloAndInvite();
        EXPECT_TRUE(impostor.waitClosed());
        spinFor(100);
        EXPECT_EQ(asked, 0);  // the user is never asked
        ASSERT_EQ(m->connectedPeers().size(), 1u);
        EXPECT_EQ(m->connectedPeers()[0].id, victim->id);
    }
    victim->send(encodeFrame(FrameType::data, "mystify"));
    EXPECT_TRUE(spinUntil([&] { return m->receivedSceneID() == "mystify"; }));
}

TEST_F(Sharing, HandshakesThatNeverFinishLockNobodyOut) {
    SessionConfig config = fastConfig();
    config.handshakeTimeoutMs = 20000;  // the squatters keep their connections for the whole test
    auto m = make(config);
    m->startSharing();
    const quint16 port = portOf(*m);
    std::vector<std::unique_ptr<RawPeer>> squatters;
    const TlsIdentity noKey;  // they never get as far as TLS
    const auto squat = [&](const QHostAddress& from, int count) {
        for (int i = 0; i < count; ++i) {
            squatters.push_back(std::make_unique<RawPeer>(noKey));
            squatters.back()->from = from;
            squatters.back()->connectPlain(port, 0);  // connects and never speaks
        }
        spinFor(300);
    };

    // One address opens more connections than there are links; a machine elsewhere still gets through.
    squat(QHostAddress::LocalHost, 40);
    RawPeer guest;
    guest.from = QHostAddress("127.0.0.2");
    ASSERT_TRUE(guest.connectTls(port));
    guest.sendHelloAndInvite();
    ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
    EXPECT_EQ(m->pendingInvitation()->peerID.id, guest.id);
    m->declineInvitation();

    // Many addresses fill the whole share of unfinished handshakes; our own invitations still go out.
    for (int host = 10; host < 20; ++host) squat(QHostAddress(QString("127.0.0.%1").arg(host)), 4);
    auto other = make();
    other->startSharing();  // found by m, which invites it
    ASSERT_TRUE(spinUntil([&] { return other->pendingInvitation().has_value(); }));
    EXPECT_EQ(other->pendingInvitation()->peerID, m->myPeerID());
    other->acceptInvitation();
    EXPECT_TRUE(spinUntil([&] { return m->connectedPeers().size() == 1; }));
}

TEST_F(Sharing, AnAddressWhoseInvitationEndedUnacceptedIsHeldBackForAWhile) {
    SessionConfig config = fastConfig();
    config.inviteTimeoutMs = 400;
    config.handshakeTimeoutMs = 3000;  // an unanswered invitation lapses after 3.4 s
    config.invitationHoldBackMs = 1500;
    ManualClock clock{100};  // the hold-back passes when the test says
    auto m = make(config, clock);
    m->startSharing();
    int cards = 0;
    m->pendingInvitationChanged.subscribe([&] { cards += m->pendingInvitation() ? 1 : 0; });

    enum class Ending { declined, withdrawn, lapsed };
    int host = 30;
    const std::pair<Ending, const char*> endings[] = {
        {Ending::declined, "declined by the user"}, {Ending::withdrawn, "withdrawn"}, {Ending::lapsed, "lapsed"}};
    for (const auto& [ending, what] : endings) {
        SCOPED_TRACE(what);
        const QString address = QString("127.0.0.%1").arg(++host);
        const auto invite = [&] { return inviteFrom(*m, address); };
        cards = 0;
        auto first = invite();
        ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
        if (ending == Ending::declined) m->declineInvitation();
        if (ending == Ending::withdrawn) first->send(encodeFrame(FrameType::goodbye));
        ASSERT_TRUE(spinUntil([&] { return !m->pendingInvitation(); }));
        clock.advance(0.5);  // past the card interval, not the hold-back

        // The same address at once, again and again: declined without a card.
        for (int i = 0; i < 3; ++i) {
            auto again = invite();
            EXPECT_TRUE(again->waitFor(FrameType::decline));
        }
        EXPECT_EQ(cards, 1);

        // Another address is not held back.
        auto elsewhere = inviteFrom(*m, QString("127.0.0.%1").arg(host + 100));
        ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
        EXPECT_EQ(m->pendingInvitation()->peerID.id, elsewhere->id);
        m->acceptInvitation();

        // Once the hold has passed, the first address reaches the user again.
        clock.advance(1.1);
        auto later = invite();
        EXPECT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
        if (m->pendingInvitation()) {
            EXPECT_EQ(m->pendingInvitation()->peerID.id, later->id);
        }
        m->acceptInvitation();
        EXPECT_EQ(cards, 3);
    }
}

TEST_F(Sharing, AMachineFoundWhileSilentInstancesHoldOurInvitationsIsStillInvited) {
    struct Case {
        const char* what;
        int hosts;
        int instancesPerHost;
        int maxLinks;
        int inviteTimeoutMs;  // how long each silent instance holds its link, and our invitation to the machine may take
    };
    const Case cases[] = {
        // No slot frees during the test: the machine must find one that one host could not take.
        {"one host advertising many silent instances", 1, 40, 32, 60000},
        // Every slot of our share (half the links) is taken: the machine waits for the first to free.
        {"silent instances on many hosts", 4, 4, 16, 5000},
    };
    int host = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionConfig config = fastConfig();
        config.maxLinks = c.maxLinks;
        config.maxInvitesWaiting = 4;  // full of silent instances: the machine must make room there too
        config.inviteTimeoutMs = c.inviteTimeoutMs;
        auto m = make(config);
        m->startSharing();
        std::vector<std::unique_ptr<SilentHost>> silent;
        for (int h = 0; h < c.hosts; ++h) {
            silent.push_back(
                std::make_unique<SilentHost>(QHostAddress(QString("127.0.0.%1").arg(++host)), c.instancesPerHost));
            silent.back()->advertise(discoveryOf(*m), c.instancesPerHost, "silent" + std::to_string(host) + "-");
        }
        spinFor(500);
        auto machine = make();
        machine->startSharing();  // found by m after the flood, and found only once
        ASSERT_TRUE(spinUntil([&] { return machine->pendingInvitation().has_value(); }));
        EXPECT_EQ(machine->pendingInvitation()->peerID, m->myPeerID());
        machine->stopSharing();
        m->stopSharing();
    }
}

TEST_F(Sharing, OurOwnInvitationsLeaveRoomForMachinesThatInviteUs) {
    SessionConfig config = fastConfig();
    config.inviteTimeoutMs = 60000;  // the silent instances hold our links for the whole test
    auto m = make(config);
    m->startSharing();
    std::vector<QString> addresses;
    for (int host = 140; host < 148; ++host) addresses.push_back(QString("127.0.0.%1").arg(host));
    const auto silent = silentHosts(*m, addresses, 8, 8);  // more than our share of the links
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        auto guest = inviteFrom(*m, QString("127.0.0.%1").arg(150 + attempt));
        ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
        EXPECT_EQ(m->pendingInvitation()->peerID.id, guest->id);
        m->declineInvitation();
    }
}

TEST_F(Sharing, AMachineBehindSilentInstancesOnItsOwnAddressIsInvited) {
    struct Case {
        const char* what;
        int instances;
        int inviteTimeoutMs;  // how long each silent instance holds a slot, and our invitation to the machine may take
    };
    const Case cases[] = {
        {"more than may wait", 40, 5000},
        // Taken in the order found, they would keep the machine waiting for seven rounds.
        {"fewer, each holding a slot for long", 28, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionConfig config = fastConfig();
        config.inviteTimeoutMs = c.inviteTimeoutMs;
        auto m = make(config);
        m->startSharing();
        // All on the address every machine here is found at, and all found first.
        const auto silent = silentHosts(*m, {"127.0.0.1"}, c.instances);
        auto machine = make();
        machine->startSharing();
        EXPECT_TRUE(spinUntil([&] { return machine->pendingInvitation().has_value(); }));
        if (machine->pendingInvitation()) {
            EXPECT_EQ(machine->pendingInvitation()->peerID, m->myPeerID());
        }
    }
}

TEST_F(Sharing, AddressesReconnectingInALoopLockNobodyOut) {
    SessionConfig config = fastConfig();
    config.handshakeTimeoutMs = 20000;  // a squatter keeps its connection until it is pushed out
    const TlsIdentity noKey;            // they never get as far as TLS
    int host = 60;
    for (const int addresses : {4, 16}) {
        SCOPED_TRACE(std::to_string(addresses) + " addresses");
        auto m = make(config);
        m->startSharing();
        const quint16 port = portOf(*m);
        std::vector<std::unique_ptr<RawPeer>> squatters;
        for (int a = 0; a < addresses; ++a) {
            const QHostAddress from(QString("127.0.0.%1").arg(++host));
            for (int i = 0; i < 16 / addresses; ++i) {  // together they fill the share exactly
                squatters.push_back(std::make_unique<RawPeer>(noKey));
                squatters.back()->from = from;
                squatters.back()->connectPlain(port, 0);
            }
        }
        QTimer again;  // each connects again as soon as it is dropped or refused
        QObject::connect(&again, &QTimer::timeout, [&] {
            for (auto& s : squatters) {
                if (s->closedByPeer()) s->connectPlain(port, 0);
            }
        });
        again.start(20);
        spinFor(300);
        // Its address sorts first: no tie may be settled against it by the order of addresses.
        auto guest = inviteFrom(*m, QString("127.0.0.%1").arg(100 + addresses));
        EXPECT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
        if (m->pendingInvitation()) {
            EXPECT_EQ(m->pendingInvitation()->peerID.id, guest->id);
        }
        again.stop();
        m->stopSharing();
    }
}

TEST_F(Sharing, ManyAddressesTakingTurnsCannotMakeTheCardFlicker) {
    SessionConfig config = fastConfig();
    config.cardIntervalMs = 1000;
    auto m = make(config);
    m->startSharing();
    int cards = 0;
    m->pendingInvitationChanged.subscribe([&] { cards += m->pendingInvitation() ? 1 : 0; });

    // Sixteen addresses in turn each invite and withdraw at once, for three seconds, the first once
    // it is shown.
    QElapsedTimer clock;
    clock.start();
    auto opener = inviteFrom(*m, "127.0.0.79");
    ASSERT_TRUE(spinUntil([&] { return cards == 1; }));
    opener->send(encodeFrame(FrameType::goodbye));
    for (int turn = 0; clock.elapsed() < 3000; ++turn) {
        auto inviter = inviteFrom(*m, QString("127.0.0.%1").arg(80 + turn % 16));
        spinFor(30);
        inviter->send(encodeFrame(FrameType::goodbye));
    }
    EXPECT_LE(cards, 1 + clock.elapsed() / 1000);  // one at the start and at most one a second after it

    // The user's answer lets the next invitation through at once.
    m->stopSharing();
    config.cardIntervalMs = 60000;
    m = make(config);
    m->startSharing();
    auto first = inviteFrom(*m, "127.0.0.110");
    ASSERT_TRUE(spinUntil([&] { return m->pendingInvitation().has_value(); }));
    auto second = inviteFrom(*m, "127.0.0.111");
    ASSERT_TRUE(spinUntil([&] { return m->invitationsWaiting() == 1; }));
    m->declineInvitation();
    EXPECT_TRUE(spinUntil([&] { return m->pendingInvitation() && m->pendingInvitation()->peerID.id == second->id; }));
}

TEST_F(Sharing, AnInvitationWaitsItsTurnAndAnAddressJustShownGoesToTheBack) {
    SessionConfig config = fastConfig();
    config.inviteTimeoutMs = 30000;  // nothing lapses here: every invitation ends when the test says
    config.invitationHoldBackMs = 100;
    ManualClock clock{100};  // cards wait their interval, and holds pass, when the test says
    auto m = make(config, clock);
    m->startSharing();
    const auto cardFrom = [&](const RawPeer& peer) {
        return spinUntil([&] { return m->pendingInvitation() && m->pendingInvitation()->peerID.id == peer.id; });
    };
    const auto waiting = [&](std::size_t count) { return spinUntil([&] { return m->invitationsWaiting() == count; }); };

    auto a = inviteFrom(*m, "127.0.0.121");
    ASSERT_TRUE(cardFrom(*a));
    auto b = inviteFrom(*m, "127.0.0.122");
    ASSERT_TRUE(waiting(1));  // rather than being declined
    clock.advance(1);
    a->send(encodeFrame(FrameType::goodbye));
    ASSERT_TRUE(cardFrom(*b));

    // A's address was just shown: it goes behind an address that arrived after it.
    clock.advance(1);
    auto aAgain = inviteFrom(*m, "127.0.0.121");
    ASSERT_TRUE(waiting(1));
    auto legit = inviteFrom(*m, "127.0.0.123");
    ASSERT_TRUE(waiting(2));
    b->send(encodeFrame(FrameType::goodbye));
    ASSERT_TRUE(cardFrom(*legit));
    m->acceptInvitation();
    ASSERT_TRUE(cardFrom(*aAgain));

    // One waits per address, and a few in all. Asking again while it waits costs an address the
    // second invitation, never its place: a machine sharing its address with another sender keeps
    // its turn, and a newcomer finds no place. A waiting invitation whose inviter left is never shown.
    auto c = inviteFrom(*m, "127.0.0.124");
    ASSERT_TRUE(waiting(1));
    auto cAgain = inviteFrom(*m, "127.0.0.124");
    EXPECT_TRUE(cAgain->waitFor(FrameType::decline));
    std::vector<std::unique_ptr<RawPeer>> more;
    for (int host = 125; host < 128; ++host) more.push_back(inviteFrom(*m, QString("127.0.0.%1").arg(host)));
    ASSERT_TRUE(waiting(4));
    auto newcomer = inviteFrom(*m, "127.0.0.128");
    EXPECT_TRUE(newcomer->waitFor(FrameType::decline));
    more[0]->send(encodeFrame(FrameType::goodbye));
    ASSERT_TRUE(waiting(3));
    m->declineInvitation();
    EXPECT_TRUE(cardFrom(*c));
    m->declineInvitation();
    EXPECT_TRUE(cardFrom(*more[1]));
}

TEST_F(Sharing, SquattersHoldingTheCardAndQueueGiveWayToANewcomer) {
    SessionConfig config = fastConfig();
    config.inviteTimeoutMs = 30000;  // nothing lapses by itself: the squatters end their invitations when told
    config.invitationHoldBackMs = 500;
    ManualClock clock{100};
    auto m = make(config, clock);
    m->startSharing();
    const auto cardFrom = [&](const RawPeer& peer) {
        return spinUntil([&] { return m->pendingInvitation() && m->pendingInvitation()->peerID.id == peer.id; });
    };
    // Five squatters: the first holds the card, the others fill the queue.
    std::vector<std::unique_ptr<RawPeer>> squatters;
    const auto squat = [&] {
        squatters.clear();
        squatters.push_back(inviteFrom(*m, "127.0.0.181"));
        const bool holdsTheCard = cardFrom(*squatters[0]);
        for (int host = 182; host < 186; ++host) squatters.push_back(inviteFrom(*m, QString("127.0.0.%1").arg(host)));
        return holdsTheCard && spinUntil([&] { return m->invitationsWaiting() == 4; });
    };
    ASSERT_TRUE(squat());
    // They keep their invitations open to our bound, as no machine that withdraws at its own timeout does...
    clock.advance((config.inviteTimeoutMs + config.handshakeTimeoutMs) / 1000.0);
    for (const auto& s : squatters) s->send(encodeFrame(FrameType::goodbye));
    ASSERT_TRUE(spinUntil([&] { return !m->pendingInvitation() && m->invitationsWaiting() == 0; }));
    // ...and, past their hold-back, take the card and the queue again.
    clock.advance(1);
    ASSERT_TRUE(squat());

    // A machine elsewhere takes the place of one of them and is shown next.
    auto newcomer = inviteFrom(*m, "127.0.0.190");
    ASSERT_TRUE(spinUntil(
        [&] { return std::ranges::any_of(squatters, [](const auto& s) { return s->received(FrameType::decline); }); }));
    m->declineInvitation();
    EXPECT_TRUE(cardFrom(*newcomer));
}

TEST_F(Sharing, AvahiWithoutADaemonFindsNobody) {
    // No bus at all where the tests' bus would be.
    MultipeerManager m(std::make_unique<AvahiDiscovery>(), fastConfig());
    m.startSharing();
    spinFor(200);
    EXPECT_TRUE(m.isEnabled());
    EXPECT_TRUE(m.connectedPeers().empty());
    m.stopSharing();
    m.startSharing();
    m.stopSharing();
}

// The system bus, on a thread of its own: hangs up on whoever connects, and counts them.
class HangingUpBus {
public:
    HangingUpBus() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, testSystemBusPath().c_str(), sizeof address.sun_path - 1);
        listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ready_ = ::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listening_, 16) == 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd ready{listening_, POLLIN, 0};
                if (::poll(&ready, 1, 20) <= 0) continue;
                const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) continue;
                ++connections;
                ::close(connection);
            }
        });
    }
    ~HangingUpBus() {
        stop_ = true;
        thread_.join();
        ::close(listening_);
        ::unlink(testSystemBusPath().c_str());
    }
    bool ready() const { return ready_; }

    std::atomic<int> connections{0};

private:
    int listening_ = -1;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(Sharing, AvahiRefusedADescriptorTriesAgainLessAndLessOftenUntilOneIsFreeOrSharingStops) {
    HangingUpBus bus;
    ASSERT_TRUE(bus.ready());
    MultipeerManager m(std::make_unique<AvahiDiscovery>(), fastConfig());
    {
        // The port takes the one descriptor free; the connection to the daemon finds none, over and over.
        const FullDescriptorTable full(1);
        ASSERT_TRUE(full.full());
        const int askedBefore = avahiClientsAsked;
        m.startSharing();
        spinFor(3000);
        // At once, then 50 ms later, then each delay twice the last up to a second: 7 times in 3 s at most.
        EXPECT_LE(avahiClientsAsked - askedBefore, 7);
        EXPECT_EQ(bus.connections, 0);
    }
    // Once one is free it reaches the bus; that one hangs up, which is no want of anything: no more tries.
    EXPECT_TRUE(spinUntil([&] { return bus.connections == 1; }));

    // A try still due when sharing stops is dropped.
    m.stopSharing();
    {
        const FullDescriptorTable full(1);
        ASSERT_TRUE(full.full());
        m.startSharing();
        m.stopSharing();
    }
    const int asked = avahiClientsAsked;
    QTimer pastEveryTry;
    pastEveryTry.setSingleShot(true);
    pastEveryTry.start(2 * Backoff::kLastDelay);
    ASSERT_TRUE(spinUntil([&] { return !pastEveryTry.isActive(); }));
    EXPECT_EQ(avahiClientsAsked, asked);
    EXPECT_EQ(bus.connections, 1);
}

}  // namespace
}  // namespace quelm::sharing::testing

// Every Avahi client the process asks for goes through here.
extern "C" AvahiClient* avahi_client_new(const AvahiPoll* poll, AvahiClientFlags flags, AvahiClientCallback callback,
                                         void* userdata, int* error) {
    using New = AvahiClient* (*)(const AvahiPoll*, AvahiClientFlags, AvahiClientCallback, void*, int*);
    static const auto next = reinterpret_cast<New>(::dlsym(RTLD_NEXT, "avahi_client_new"));
    ++quelm::sharing::testing::avahiClientsAsked;
    return next(poll, flags, callback, userdata, error);
}
