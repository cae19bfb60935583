#include "SharingFixture.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace quelm::sharing::testing {
namespace {

// Accept calls the system refused for want of a descriptor, counted by the wrapper below.
std::atomic<int> refusedAccepts{0};
// Every accept call, and how many of the next ones the wrapper fails, with which error.
std::atomic<int> acceptCalls{0};
std::atomic<int> acceptsToFail{0};
std::atomic<int> acceptFailure{0};

// A session that counts the invitations it gets and answers each with `accept`.
struct Invitee {
    explicit Invitee(bool accept, SessionConfig config = fastConfig(), TlsIdentity identity = TlsIdentity::generate())
        : key(std::move(identity)), session({"Invitee", key.peerId()}, key, std::move(config)) {
        session.onInvitation = [this, accept](const PeerID&, PeerSession::Reply reply) {
            ++invitations;
            reply.answer(accept);
        };
        session.listen();
    }
    TlsIdentity key;
    PeerSession session;
    int invitations = 0;
};

PeerSession inviter(const TlsIdentity& key, SessionConfig config = fastConfig()) {
    return PeerSession({"Inviter", key.peerId()}, key, std::move(config));
}

// Plain TCP connections to the loopback `port`, left in the listener's backlog.
std::vector<int> connectRaw(quint16 port, std::size_t count) {
    std::vector<int> clients = makeSockets(count);
    EXPECT_TRUE(connectAll(clients, port));
    return clients;
}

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
    const std::vector<int> clients = connectRaw(session.port(), kConnections);

    // One pass of the event loop takes only a few; the next passes take the rest.
    QCoreApplication::processEvents();
    EXPECT_LE(session.linkCount(), 8u);
    EXPECT_TRUE(spinUntil([&] { return session.linkCount() == kConnections; }));
    for (const int client : clients) ::close(client);
}

TEST(PeerSession, CallsFailingForTheirConnectionAloneEndAPassToo) {
    const TlsIdentity key = TlsIdentity::generate();
    for (const int error : {ECONNABORTED, EPERM}) {
        SCOPED_TRACE(std::strerror(error));
        PeerSession session({"S", key.peerId()}, key, fastConfig());
        ASSERT_TRUE(session.listen());
        acceptFailure = error;
        acceptsToFail = 100;  // as a system can repeat them
        const std::vector<int> client = connectRaw(session.port(), 1);
        int mostInAPass = 0;
        const QDeadlineTimer deadline(kPatienceMs);
        while (session.linkCount() == 0 && !deadline.hasExpired()) {
            const int before = acceptCalls;
            QCoreApplication::processEvents();
            mostInAPass = std::max(mostInAPass, acceptCalls - before);
        }
        EXPECT_EQ(session.linkCount(), 1u);
        EXPECT_LE(mostInAPass, static_cast<int>(ConnectionListener::kCallsPerPass));
        acceptsToFail = 0;
        ::close(client.front());
    }
}

// Runs the event loop for `ms`, sleeping between events as the application does; gives the number of times
// it woke. A loop that spins wakes thousands of times; a busy machine only makes it wake less often.
int runEventLoopFor(int ms) {
    QDeadlineTimer deadline(ms);
    QTimer wake;  // so that the last wait ends with the deadline
    wake.start(50);
    int wakes = 0;
    for (; !deadline.hasExpired(); ++wakes) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return wakes;
}

TEST(PeerSession, AcceptingPausesWhileNoDescriptorIsFreeAndResumesOnceOneIs) {
    SessionConfig config = fastConfig();
    config.handshakeTimeoutMs = 60000;   // connections that never speak stay links for the whole test...
    config.maxHandshakesPerAddress = 8;  // ...every one of them
    const TlsIdentity key = TlsIdentity::generate();
    // A listener that has never taken a connection, and one that has.
    for (const std::size_t before : {0u, 2u}) {
        SCOPED_TRACE(before);
        PeerSession session({"S", key.peerId()}, key, config);
        ASSERT_TRUE(session.listen());
        const std::vector<int> earlier = connectRaw(session.port(), before);
        ASSERT_TRUE(spinUntil([&] { return session.linkCount() == before; }));
        // Made now, connected once the table is full: only taking them needs a descriptor.
        const std::vector<int> waiting = makeSockets(3);
        {
            const FullDescriptorTable full;
            ASSERT_TRUE(full.full());
            ASSERT_TRUE(connectAll(waiting, session.port()));
            const int refusedBefore = refusedAccepts;
            const int wakes = runEventLoopFor(2000);
            // The listener waits to try again, rather than being refused, or woken, on every pass of the loop:
            // about 40 wakes of the test's own timer and a few retries.
            EXPECT_LT(refusedAccepts - refusedBefore, 100);
            EXPECT_LT(wakes, 400);
            EXPECT_FALSE(session.isAccepting());
            EXPECT_EQ(session.linkCount(), before);
        }
        EXPECT_TRUE(spinUntil([&] { return session.linkCount() == before + waiting.size(); }));
        EXPECT_TRUE(session.isAccepting());
        for (const std::vector<int>* clients : {&earlier, &waiting}) {
            for (const int client : *clients) ::close(client);
        }
    }
}

TEST(PeerSession, AListenerNeedsOneDescriptorAndStartsOnceOneIsFree) {
    const TlsIdentity key = TlsIdentity::generate();
    for (const std::size_t spare : {1u, 0u}) {
        SCOPED_TRACE(spare);
        PeerSession session({"S", key.peerId()}, key, fastConfig());
        int cameUp = 0;
        session.onListening = [&] { ++cameUp; };
        {
            const FullDescriptorTable full(spare);
            ASSERT_TRUE(full.full());
            EXPECT_EQ(session.listen(), spare == 1);
            EXPECT_EQ(session.isAccepting(), spare == 1);
        }
        // Tries again, less often while it fails; once a descriptor frees, it listens.
        ASSERT_TRUE(spinUntil([&] { return session.isAccepting(); }));
        EXPECT_EQ(cameUp, spare == 1 ? 0 : 1);
        EXPECT_TRUE(session.listen());
        RawPeer guest;
        ASSERT_TRUE(guest.connectPlain(session.port()));
        EXPECT_TRUE(spinUntil([&] { return session.linkCount() == 1; }));
    }
}

TEST(PeerSession, AnInvitationSentWhileNoDescriptorIsFreeFailsAndTheNextGetsThrough) {
    Invitee invitee(true);
    const TlsIdentity key = TlsIdentity::generate();
    PeerSession session = inviter(key);
    {
        const FullDescriptorTable full;
        ASSERT_TRUE(full.full());
        // The process's first connection to a machine elsewhere (ctest runs each test in a process of its
        // own); nothing answers at this documentation address, nor need it.
        session.invite("elsewhere", QHostAddress("192.0.2.1"), 9);
        EXPECT_TRUE(spinUntil([&] { return session.linkCount() == 0; }));
    }
    session.invite("invitee", QHostAddress::LocalHost, invitee.session.port());
    EXPECT_TRUE(spinUntil([&] { return session.connectedPeers().size() == 1; }));
    EXPECT_EQ(invitee.invitations, 1);
}

TEST(ConnectionListener, ACallbackMayDestroyTheListenerAtAnyConnectionOfAHandOver) {
    constexpr std::size_t kBatch = 3;  // taken in one pass, handed over together
    for (const std::size_t destroyAt : {std::size_t{1}, kBatch}) {
        SCOPED_TRACE(destroyAt);
        std::vector<std::unique_ptr<QSslSocket>> handed;
        std::unique_ptr<ConnectionListener> listener;
        listener = std::make_unique<ConnectionListener>(
            QHostAddress::LocalHost,
            [&](QSslSocket* socket) {
                socket->setParent(nullptr);
                handed.emplace_back(socket);
                if (handed.size() == destroyAt) listener.reset();
            },
            nullptr);
        ASSERT_TRUE(listener->start());
        const std::vector<int> clients = connectRaw(listener->port(), kBatch);
        ASSERT_TRUE(spinUntil([&] { return !listener; }));
        spinFor(50);  // anything the listener left behind runs now
        EXPECT_EQ(handed.size(), destroyAt);
        for (const int client : clients) ::close(client);
    }
}

TEST(PeerSession, UnfinishedHandshakesGiveWayToAnInviterWhileEveryLinkIsTaken) {
    SessionConfig config = fastConfig();
    config.inviteTimeoutMs = 60000;     // silent endpoints hold our links for the whole test...
    config.handshakeTimeoutMs = 60000;  // ...and silent connections the links kept for others
    const TlsIdentity key = TlsIdentity::generate();
    PeerSession session({"S", key.peerId()}, key, config);
    ASSERT_TRUE(session.listen());
    int invitations = 0;
    session.onInvitation = [&](const PeerID&, PeerSession::Reply reply) {
        ++invitations;
        reply.answer(false);
    };

    // Forged records of endpoints that never answer keep every link we may start busy.
    std::vector<std::unique_ptr<SilentHost>> silent;
    for (int host = 20; host < 28; ++host) {
        const QHostAddress address(QString("127.0.0.%1").arg(host));
        for (int i = 0; i < config.maxInvitesPerAddress; ++i) {
            silent.push_back(std::make_unique<SilentHost>(address));
            session.invite("silent" + std::to_string(silent.size()), address, silent.back()->port());
        }
    }
    const auto ours = static_cast<std::size_t>(config.maxLinks - config.reservedIncoming);
    ASSERT_TRUE(spinUntil([&] { return session.linkCount() == ours; }));

    // Two addresses take the rest with connections that never speak, and make them again at once.
    const TlsIdentity noKey;
    std::vector<std::unique_ptr<RawPeer>> squatters;
    for (int host = 30; host < 32; ++host) {
        for (int i = 0; i < config.maxHandshakesPerAddress; ++i) {
            squatters.push_back(std::make_unique<RawPeer>(noKey));
            squatters.back()->from = QHostAddress(QString("127.0.0.%1").arg(host));
            squatters.back()->connectPlain(session.port(), 0);
        }
    }
    ASSERT_TRUE(spinUntil([&] { return session.linkCount() == static_cast<std::size_t>(config.maxLinks); }));
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] {
        for (auto& s : squatters) {
            if (s->closedByPeer()) s->connectPlain(session.port(), 0);
        }
    });
    again.start(20);

    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        RawPeer guest;
        guest.from = QHostAddress(QString("127.0.0.%1").arg(40 + attempt));
        ASSERT_TRUE(guest.connectTls(session.port()));
        guest.sendHelloAndInvite();
        EXPECT_TRUE(spinUntil([&] { return invitations == attempt + 1; }));
        EXPECT_TRUE(guest.waitFor(FrameType::decline));
    }
    EXPECT_LE(session.linkCount(), static_cast<std::size_t>(config.maxLinks));
}

TEST(PeerSession, AMachineGetsOneInvitationHoweverManyRecordsNameItsEndpoint) {
    const TlsIdentity key = TlsIdentity::generate();
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        Invitee machine(accept);
        PeerSession session = inviter(key);
        for (const char* name : {"forged-1", "forged-2", "forged-3"})
            session.invite(name, QHostAddress::LocalHost, machine.session.port());
        // Once nothing of ours is out or waiting any more, nothing more can reach the machine.
        ASSERT_TRUE(spinUntil([&] {
            return session.invitationsWaiting() == 0 && session.linkCount() == (accept ? 1u : 0u) &&
                   session.connectedPeers().size() == (accept ? 1u : 0u);
        }));
        EXPECT_EQ(machine.invitations, 1);
    }
}

TEST(PeerSession, AForgedRecordOfANameHidesNotTheMachinesOwnEndpoint) {
    SessionConfig config = fastConfig();
    config.inviteTimeoutMs = 5000;  // how long the forged endpoint holds us, and the machine's own may take
    const TlsIdentity key = TlsIdentity::generate();
    PeerSession session = inviter(key, config);
    Invitee machine(true);
    SilentHost forged(QHostAddress("127.0.0.50"));
    // The forged record is found first, at an endpoint that never answers.
    session.invite("machine", QHostAddress("127.0.0.50"), forged.port());
    session.invite("machine", QHostAddress::LocalHost, machine.session.port());
    EXPECT_TRUE(spinUntil([&] { return session.connectedPeers().size() == 1; }, 8000));
    EXPECT_EQ(machine.invitations, 1);
}

// Endpoints elsewhere that carry a machine's name: each says nothing, or answers with the key of one
// other machine.
enum class Impostor { silent, declining, accepting };

class Impostors {
public:
    // Each on an address of its own, 127.0.0.50 onwards.
    explicit Impostors(const std::vector<Impostor>& kinds) {
        for (const Impostor kind : kinds) {
            const QHostAddress address(QString("127.0.0.%1").arg(50 + endpoints_.size()));
            if (kind == Impostor::silent) {
                silent_.push_back(std::make_unique<SilentHost>(address));
                endpoints_.emplace_back(address, silent_.back()->port());
            } else {
                SessionConfig config = fastConfig();
                config.listenAddress = address;
                answering_.push_back(std::make_unique<Invitee>(kind == Impostor::accepting, config, key_));
                endpoints_.emplace_back(address, answering_.back()->session.port());
            }
        }
    }
    void advertise(PeerSession& session, const std::string& name) const {
        for (const auto& [address, port] : endpoints_) session.invite(name, address, port);
    }
    // Connections they have taken.
    std::size_t asked() const {
        std::size_t asked = 0;
        for (const auto& host : silent_) asked += host->accepted();
        for (const auto& invitee : answering_) asked += static_cast<std::size_t>(invitee->invitations);
        return asked;
    }

private:
    TlsIdentity key_ = TlsIdentity::generate();
    std::vector<std::unique_ptr<SilentHost>> silent_;
    std::vector<std::unique_ptr<Invitee>> answering_;
    std::vector<std::pair<QHostAddress, quint16>> endpoints_;
};

bool isConnectedTo(const PeerSession& session, const std::string& id) {
    return std::ranges::any_of(session.connectedPeers(), [&](const PeerID& peer) { return peer.id == id; });
}

TEST(PeerSession, RecordsOfAMachinesNameAtOtherMachinesFoundFirstHideNotTheMachine) {
    const TlsIdentity key = TlsIdentity::generate();
    using enum Impostor;
    const std::vector<std::vector<Impostor>> cases = {{silent},
                                                      {declining},
                                                      {accepting},
                                                      {accepting, accepting, accepting},
                                                      {declining, accepting},
                                                      {accepting, declining, declining}};
    for (const auto& kinds : cases) {
        std::string trace;
        for (const Impostor kind : kinds)
            trace += kind == silent ? "silent " : kind == declining ? "declining " : "accepting ";
        SCOPED_TRACE(trace);
        PeerSession session = inviter(key);
        Invitee machine(true);
        const Impostors impostors(kinds);
        const std::string name = toHex(machine.key.peerId());
        impostors.advertise(session, name);
        session.invite(name, QHostAddress::LocalHost, machine.session.port());
        // Until the machine connects, or nothing of ours is out or waiting any more.
        ASSERT_TRUE(spinUntil([&] {
            return isConnectedTo(session, machine.key.peerId()) ||
                   (session.invitationsWaiting() == 0 && session.linkCount() == session.connectedPeers().size());
        }));
        EXPECT_TRUE(isConnectedTo(session, machine.key.peerId()));
        EXPECT_EQ(machine.invitations, 1);
    }
}

TEST(PeerSession, TheMachinesOwnAnswerSettlesItsName) {
    const TlsIdentity key = TlsIdentity::generate();
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        PeerSession session = inviter(key);
        Invitee machine(accept);
        const Impostors impostor({Impostor::accepting});
        const std::string name = toHex(machine.key.peerId());
        session.invite(name, QHostAddress::LocalHost, machine.session.port());
        impostor.advertise(session, name);
        ASSERT_TRUE(spinUntil([&] {
            return machine.invitations == 1 && session.invitationsWaiting() == 0 &&
                   session.linkCount() == (accept ? 1u : 0u);
        }));
        EXPECT_EQ(impostor.asked(), 0u);
    }
}

TEST(PeerSession, AMachineRenamedAfterACollisionSettlesItsNewNameWhenItAnswers) {
    const TlsIdentity key = TlsIdentity::generate();
    const TlsIdentity machineKey = TlsIdentity::generate(), otherKey = TlsIdentity::generate();
    const std::string hex = toHex(machineKey.peerId());
    std::string upper = hex;
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    // Each name found at two of the machine's addresses; those that are its own are asked once,
    // whether its user declines or accepts.
    const std::vector<std::pair<std::string, int>> cases = {{hex + " #2", 1},   {hex + " #17", 1},
                                                            {hex, 1},           {hex + " #0", 2},
                                                            {hex + " #02", 2},  {hex + "#2", 2},
                                                            {hex + " #2x", 2},  {hex + " #", 2},
                                                            {upper + " #2", 2}, {toHex(otherKey.peerId()) + " #2", 2}};
    for (const bool accept : {false, true}) {
        for (const auto& [name, asked] : cases) {
            SCOPED_TRACE(name + (accept ? ", accepted" : ", declined"));
            PeerSession session = inviter(key);
            SessionConfig config = fastConfig();
            config.listenAddress = QHostAddress::Any;
            Invitee machine(accept, config, machineKey);
            for (const char* address : {"127.0.0.1", "127.0.0.2"})
                session.invite(name, QHostAddress(address), machine.session.port());
            // Until nothing of ours is out or waiting any more.
            ASSERT_TRUE(spinUntil([&] {
                return session.invitationsWaiting() == 0 && session.linkCount() == (accept ? 1u : 0u) &&
                       session.connectedPeers().size() == (accept ? 1u : 0u);
            }));
            EXPECT_EQ(machine.invitations, asked);
        }
    }
}

TEST(PeerSession, AMachineThatDeclinedGoesAheadOfNewerSilentInstancesOnItsAddress) {
    SessionConfig config = fastConfig();
    config.inviteTimeoutMs = 5000;  // how long a silent instance holds the address
    config.maxInvitesPerAddress = 1;
    const TlsIdentity key = TlsIdentity::generate();
    PeerSession session = inviter(key, config);
    SessionConfig machineConfig = fastConfig();
    machineConfig.listenAddress = QHostAddress("127.0.0.60");
    Invitee machine(false, machineConfig);
    const auto inviteMachine = [&] { session.invite("machine", machineConfig.listenAddress, machine.session.port()); };

    inviteMachine();
    ASSERT_TRUE(spinUntil([&] { return machine.invitations == 1 && session.linkCount() == 0; }));

    // Found again behind one silent instance on its address, before three more; this time its user
    // takes a while, so nothing else goes to the address meanwhile.
    machine.session.onInvitation = [&](const PeerID&, PeerSession::Reply) { ++machine.invitations; };
    std::vector<std::unique_ptr<SilentHost>> silent;
    const auto inviteSilent = [&] {
        silent.push_back(std::make_unique<SilentHost>(machineConfig.listenAddress));
        session.invite("silent" + std::to_string(silent.size()), machineConfig.listenAddress, silent.back()->port());
    };
    inviteSilent();
    inviteMachine();
    for (int i = 0; i < 3; ++i) inviteSilent();
    ASSERT_TRUE(spinUntil([&] { return machine.invitations == 2; }, 10000));
    std::size_t silentAsked = 0;
    for (const auto& host : silent) silentAsked += host->accepted();
    EXPECT_EQ(silentAsked, 1u);
}

}  // namespace
}  // namespace quelm::sharing::testing

// Every accept call of the process, the listener's and Qt's alike, goes through here.
extern "C" int accept4(int descriptor, sockaddr* address, socklen_t* length, int flags) {
    using Accept4 = int (*)(int, sockaddr*, socklen_t*, int);
    static const auto next = reinterpret_cast<Accept4>(::dlsym(RTLD_NEXT, "accept4"));
    using namespace quelm::sharing::testing;
    ++acceptCalls;
    if (acceptsToFail > 0) {
        --acceptsToFail;
        errno = acceptFailure;
        return -1;
    }
    const int result = next(descriptor, address, length, flags);
    if (result < 0 && (errno == EMFILE || errno == ENFILE)) ++refusedAccepts;
    return result;
}
