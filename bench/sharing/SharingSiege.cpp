// What a legitimate peer gets from a sharing machine while hostile peers on other loopback
// addresses are at work, with the machine's own timings and limits. One scenario a run, one line out,
// ending with the longest lag of the machine's event loop (the hostile peers run on a thread of their
// own, so the lag is the machine's work alone):
//
//   quelm-bench-sharing silent-instances N   one host advertises N instances that accept and say
//                                            nothing; a machine found half a second later: how soon
//                                            is it invited?
//   quelm-bench-sharing silent-hosts N       as above, N hosts of 8 silent instances each
//   quelm-bench-sharing silent-beside N      N silent instances advertised on the machine's own
//                                            address: how soon is the machine invited (90 s at most)?
//   quelm-bench-sharing invited-past-silent N
//                                            N hosts advertising 8 new silent instances every 2 s hold
//                                            our invitations; a peer
//                                            elsewhere invites us 30 times: how often does it reach the
//                                            user?
//   quelm-bench-sharing reconnecting N       N addresses hold 4 connections each that never speak and
//                                            reconnect the moment they are dropped; in how many of 10
//                                            tries does a peer elsewhere reach the user, and how much
//                                            memory does the machine's process take meanwhile?
//   quelm-bench-sharing taking-turns N       N addresses in turn invite and withdraw at once for
//                                            20 s: how often does the card appear?
//   quelm-bench-sharing squatting N [S]      N addresses keep an invitation pending until its bound,
//                                            over and over; 5 s in, a peer elsewhere invites every 4 s
//                                            for S seconds (40): how often is it shown, and how soon?
//   quelm-bench-sharing squatting-beside N [S]
//                                            as above, while newcomers invite from new addresses every
//                                            8 s, and another sender on the peer's address asks once
//                                            more, out of turn, right after each of its invitations
//   quelm-bench-sharing held-slots N         forged records of silent endpoints keep every link we may
//                                            start busy, and N addresses hold 4 connections each that
//                                            never speak, made again the moment they are dropped; a
//                                            peer elsewhere invites us 30 times: how often does it
//                                            reach the user?
//   quelm-bench-sharing forged-first N       N forged records of a machine's name at silent endpoints
//                                            are found 0.3 s before its own: how soon is it invited
//                                            (45 s at most)?
//   quelm-bench-sharing declined-then-silent N
//                                            a machine declines our invitation, and is found again
//                                            behind 4 silent instances on its address, before N more:
//                                            how soon is it invited again (90 s at most)?
//   quelm-bench-sharing descriptors N        the machine's process may open only N descriptors more
//                                            than it holds; silent connections from 16 addresses flood
//                                            it for 10 s, then a peer elsewhere invites 10 times: how
//                                            often does it reach the user?
//   quelm-bench-sharing full-table N         a session has taken N connections that never speak when
//                                            no descriptor is left; N more arrive and wait 2 s: how
//                                            much CPU does the session's thread take meanwhile, and
//                                            how soon are the N taken once descriptors are free?
//   quelm-bench-sharing short-of-descriptors N
//                                            sharing is turned on while the process has N descriptors
//                                            free (0 or more) and they are freed 2 s later: does it
//                                            listen at once, how much CPU does the wait take, and how
//                                            soon after is it advertised and does a peer's invitation
//                                            reach the user? Discovery here is in-process and needs no
//                                            descriptor; tests/sharing/two_machines.sh one-free has the
//                                            Avahi daemon's
//   quelm-bench-sharing renamed-declining N  N machines, each renamed `<hex> #2` after a collision and
//                                            found at its IPv4 and its IPv6 loopback address; every
//                                            user declines every card: how many cards does each see
//                                            in 10 s?
//   quelm-bench-sharing impostors-first KIND N
//                                            N records of a machine's name at other machines, found
//                                            just before its own; each is silent, declines or accepts
//                                            (KIND) at once: how soon is the machine invited (45 s at
//                                            most)?
//
// Needs the whole 127.0.0.0/8 on the loopback interface, as Linux has it.

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestPeers.h"
#include "sharing/MultipeerManager.h"

namespace quelm::sharing::testing {
namespace {

QString address(int net, int host) { return QString("127.0.%1.%2").arg(net).arg(host); }

// The longest the event loop of this thread went without running a 5 ms timer, beyond the 5 ms.
class LagMonitor {
public:
    LagMonitor() {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { worst_ = std::max(worst_, clock_.restart() - kIntervalMs); });
        clock_.start();
        timer_.start(kIntervalMs);
    }
    qint64 worstMs() const { return worst_; }

private:
    static constexpr qint64 kIntervalMs = 5;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 worst_ = 0;
};

// Resident memory of this process, in MB.
double residentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Hostile peers on a thread of their own: `start` makes them there, `tick` runs every 20 ms until
// the attack ends, and `end` lets them go, all on that thread.
class Attack {
public:
    explicit Attack(std::function<void()> start, std::function<void()> tick, std::function<void()> end) {
        thread_.reset(QThread::create([this, start = std::move(start), tick = std::move(tick), end = std::move(end)] {
            start();
            ready_ = true;
            while (!stop_) {
                tick();
                spinFor(20);
            }
            end();
        }));
        thread_->start();
        while (!ready_) QThread::msleep(10);
    }
    ~Attack() {
        stop_ = true;
        thread_->wait();
    }

private:
    std::atomic<bool> stop_ = false, ready_ = false;
    std::unique_ptr<QThread> thread_;
};

struct Machine {
    Machine() {
        SessionConfig config;
        config.listenAddress = QHostAddress::LocalHost;
        manager = std::make_unique<MultipeerManager>(hub.make(), config);
        manager->startSharing();
        port = hub.advertised.back().port;
        discovery = hub.advertised.back().discovery;
    }
    DiscoveryHub hub;
    std::unique_ptr<MultipeerManager> manager;
    quint16 port = 0;
    InProcessDiscovery* discovery = nullptr;
};

std::unique_ptr<RawPeer> inviteFrom(quint16 port, const QString& from, const TlsIdentity& key) {
    auto peer = std::make_unique<RawPeer>(key);
    peer->from = QHostAddress(from);
    if (peer->connectTls(port, 3000)) peer->sendHelloAndInvite();
    return peer;
}

// Hosts whose every advertised instance accepts and then says nothing, `instances` from each address;
// with `readvertise`, each host advertises that many new ones every 2 s, as forged records can.
struct SilentHosts {
    SilentHosts(InProcessDiscovery& discovery, std::vector<QHostAddress> addresses, int instances,
                bool readvertise = false, int endpoints = 1)
        : attack(
              [&, addresses = std::move(addresses), endpoints] {
                  for (const QHostAddress& address : addresses) {
                      hosts.push_back(std::make_unique<SilentHost>(address, endpoints));
                  }
                  advertise(discovery, instances);
              },
              [this, &discovery, instances, readvertise] {
                  if (readvertise && sinceAdvertised.elapsed() >= 2000) advertise(discovery, instances);
              },
              [this] { hosts.clear(); }) {}
    void advertise(InProcessDiscovery& discovery, int instances) {
        for (std::size_t h = 0; h < hosts.size(); ++h) {
            const std::string prefix = "silent" + std::to_string(h) + "-" + std::to_string(rounds) + "-";
            hosts[h]->advertise(discovery, instances, prefix);
        }
        ++rounds;
        sinceAdvertised.start();
    }
    std::vector<std::unique_ptr<SilentHost>> hosts;
    QElapsedTimer sinceAdvertised;
    int rounds = 0;
    Attack attack;
};

// A connection from `from` that never speaks and is made again the moment it is dropped or refused.
class Reconnector {
public:
    Reconnector(const QHostAddress& from, quint16 port) : from_(from), port_(port) {
        QObject::connect(&socket_, &QAbstractSocket::disconnected, [this] { again(); });
        QObject::connect(&socket_, &QAbstractSocket::errorOccurred, [this] { again(); });
        connect();
    }

private:
    void again() {
        QTimer::singleShot(0, &socket_, [this] {
            if (socket_.state() == QAbstractSocket::UnconnectedState) connect();
        });
    }
    void connect() {
        socket_.bind(from_, 0);
        socket_.connectToHost(QHostAddress::LocalHost, port_);
    }
    QTcpSocket socket_;
    QHostAddress from_;
    quint16 port_;
};

std::vector<QHostAddress> hostileAddresses(int count) {
    std::vector<QHostAddress> addresses;
    for (int h = 0; h < count; ++h) addresses.emplace_back(address(1, 10 + h));
    return addresses;
}

// How soon a machine that starts sharing half a second after `instances` silent instances from each
// of `addresses` were advertised is invited.
int invitedAfterSilent(std::vector<QHostAddress> addresses, int instances, const std::string& what, int limitMs) {
    Machine m;
    SilentHosts silentHosts(*m.discovery, std::move(addresses), instances);
    spinFor(500);
    LagMonitor lag;
    SessionConfig config;
    config.listenAddress = QHostAddress::LocalHost;
    MultipeerManager machine(m.hub.make(), config);
    QElapsedTimer clock;
    clock.start();
    machine.startSharing();
    if (spinUntil([&] { return machine.pendingInvitation().has_value(); }, limitMs)) {
        std::printf("%s: invited after %.2f s", what.c_str(), static_cast<double>(clock.elapsed()) / 1000.0);
    } else {
        std::printf("%s: not invited within %d s", what.c_str(), limitMs / 1000);
    }
    std::printf(", longest lag %lld ms\n", static_cast<long long>(lag.worstMs()));
    return 0;
}

int silent(int hosts, int instancesPerHost) {
    const std::string what =
        std::to_string(hosts) + " host(s) x " + std::to_string(instancesPerHost) + " silent instances";
    return invitedAfterSilent(hostileAddresses(hosts), instancesPerHost, what, 25000);
}

int silentBeside(int instances) {
    // Discovery reports every machine at the local host address: the silent instances share it.
    const std::string what = std::to_string(instances) + " silent instances on the machine's address";
    return invitedAfterSilent({QHostAddress(QHostAddress::LocalHost)}, instances, what, 90000);
}

int invitedPastSilent(int hosts) {
    Machine m;
    SilentHosts silentHosts(*m.discovery, hostileAddresses(hosts), 8, true);
    spinFor(1000);
    LagMonitor lag;
    const TlsIdentity key = TlsIdentity::generate();
    const int tries = 30;
    int reached = 0;
    for (int t = 0; t < tries; ++t) {
        auto guest = inviteFrom(m.port, address(2, 10 + t), key);
        if (spinUntil([&] { return m.manager->pendingInvitation().has_value(); }, 1000)) {
            ++reached;
            m.manager->declineInvitation();
        }
    }
    std::printf(
        "%d host(s) x 8 silent instances: a peer elsewhere reached the user in %d of %d tries, longest lag "
        "%lld ms\n",
        hosts, reached, tries, static_cast<long long>(lag.worstMs()));
    return 0;
}

// `addresses` addresses on 127.0.`net`.0/24 each holding 4 connections to `port` that never speak
// and are made again the moment they are dropped or refused.
struct Reconnectors {
    Reconnectors(int net, int addresses, quint16 port)
        : attack(
              [this, net, addresses, port] {
                  for (int a = 0; a < addresses; ++a) {
                      for (int i = 0; i < 4; ++i)
                          squatters.push_back(std::make_unique<Reconnector>(QHostAddress(address(net, 10 + a)), port));
                  }
              },
              [] {}, [this] { squatters.clear(); }) {}
    std::vector<std::unique_ptr<Reconnector>> squatters;
    Attack attack;
};

// How often a legitimate peer inviting `tries` times, each from a new address, reaches the user
// within `waitMs`, `pauseMs` apart; the user declines each card. Prints the count and the median wait.
void triesReaching(Machine& m, int tries, int waitMs, int pauseMs, const std::string& what) {
    const TlsIdentity key = TlsIdentity::generate();
    int reached = 0;
    std::vector<qint64> times;
    for (int t = 0; t < tries; ++t) {
        QElapsedTimer clock;
        clock.start();
        auto guest = inviteFrom(m.port, address(2, 10 + t), key);
        if (spinUntil([&] { return m.manager->pendingInvitation().has_value(); }, waitMs)) {
            ++reached;
            times.push_back(clock.elapsed());
            m.manager->declineInvitation();
        }
        spinFor(pauseMs);
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: a peer elsewhere reached the user in %d of %d tries", what.c_str(), reached, tries);
    if (!times.empty()) std::printf(", median %lld ms", static_cast<long long>(times[times.size() / 2]));
}

int reconnecting(int addresses) {
    Machine m;
    const Reconnectors squatters(1, addresses, m.port);
    spinFor(1000);
    LagMonitor lag;
    const double memoryBefore = residentMB();
    double memoryMost = memoryBefore;
    QTimer memoryProbe;
    QObject::connect(&memoryProbe, &QTimer::timeout, [&] { memoryMost = std::max(memoryMost, residentMB()); });
    memoryProbe.start(250);
    triesReaching(m, 10, 3000, 200, std::to_string(addresses) + " addresses reconnecting");
    std::printf(", longest lag %lld ms, memory %.0f MB at the start, %.0f MB at most\n",
                static_cast<long long>(lag.worstMs()), memoryBefore, memoryMost);
    return 0;
}

// The most card appearances within any one second.
int mostInASecond(const std::vector<qint64>& shown) {
    int most = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        int n = 0;
        for (std::size_t j = i; j < shown.size() && shown[j] < shown[i] + 1000; ++j) ++n;
        most = std::max(most, n);
    }
    return most;
}

int takingTurns(int addresses) {
    Machine m;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> shown;
    m.manager->pendingInvitationChanged.subscribe([&] {
        if (m.manager->pendingInvitation()) shown.push_back(clock.elapsed());
    });
    const TlsIdentity key = TlsIdentity::generate();
    const quint16 port = m.port;
    LagMonitor lag;
    {
        int turn = 0;
        Attack attack([] {},
                      [&] {
                          auto inviter = inviteFrom(port, address(1, 10 + turn++ % addresses), key);
                          spinFor(50);
                          inviter->send(encodeFrame(FrameType::goodbye));
                      },
                      [] {});
        spinFor(20000);
    }
    std::printf(
        "%d addresses taking turns: card shown %zu times in 20 s, at most %d in one second, longest lag "
        "%lld ms\n",
        addresses, shown.size(), mostInASecond(shown), static_cast<long long>(lag.worstMs()));
    return 0;
}

int heldSlots(int addresses) {
    Machine m;
    // More silent endpoints than the links we may start, found again every 2 s.
    SilentHosts silentHosts(*m.discovery, hostileAddresses(8), 8, true, 8);
    const Reconnectors squatters(3, addresses, m.port);
    spinFor(2000);
    LagMonitor lag;
    triesReaching(m, 30, 3000, 0, std::to_string(addresses) + " addresses holding the links kept for others");
    std::printf(", longest lag %lld ms\n", static_cast<long long>(lag.worstMs()));
    return 0;
}

// Waits up to `limitMs` for `machine` to be invited and ends the line with how soon, counted on
// `clock`, and the longest lag.
void printInvitedWithin(const MultipeerManager& machine, const QElapsedTimer& clock, int limitMs,
                        const LagMonitor& lag) {
    if (spinUntil([&] { return machine.pendingInvitation().has_value(); }, limitMs)) {
        std::printf("invited after %.1f s", static_cast<double>(clock.elapsed()) / 1000.0);
    } else {
        std::printf("not invited within %d s", limitMs / 1000);
    }
    std::printf(", longest lag %lld ms\n", static_cast<long long>(lag.worstMs()));
}

int forgedFirst(int forged) {
    Machine m;
    DiscoveryHub elsewhere;  // the machine finds nobody itself, so only our invitation reaches it
    SessionConfig config;
    config.listenAddress = QHostAddress::LocalHost;
    MultipeerManager machine(elsewhere.make(), config);
    const std::string instance = toHex(machine.myPeerID().id);
    std::vector<std::unique_ptr<SilentHost>> silent;
    for (int f = 0; f < forged; ++f) {
        silent.push_back(std::make_unique<SilentHost>(QHostAddress(address(1, 10 + f))));
        m.discovery->report({instance, QHostAddress(address(1, 10 + f)), silent.back()->port()});
    }
    LagMonitor lag;
    spinFor(300);
    machine.startSharing();
    QElapsedTimer clock;
    clock.start();
    m.discovery->report({instance, QHostAddress::LocalHost, elsewhere.advertised.back().port});
    std::printf("%d forged record(s) of the machine's name found first: ", forged);
    printInvitedWithin(machine, clock, 45000, lag);
    return 0;
}

int declinedThenSilent(int newer) {
    Machine m;
    DiscoveryHub elsewhere;
    SessionConfig config;
    config.listenAddress = QHostAddress::LocalHost;
    MultipeerManager machine(elsewhere.make(), config);
    machine.startSharing();
    const sharing::Discovery::Endpoint self{toHex(machine.myPeerID().id), QHostAddress::LocalHost,
                                            elsewhere.advertised.back().port};
    m.discovery->report(self);
    if (!spinUntil([&] { return machine.pendingInvitation().has_value(); }, 15000)) {
        std::printf("the machine was never invited a first time\n");
        return 1;
    }
    machine.declineInvitation();
    spinFor(4000);  // past its hold-back on our address
    // Silent instances on the machine's own address, each at an endpoint of its own.
    SilentHost before(QHostAddress::LocalHost, 4), after(QHostAddress::LocalHost, newer);
    before.advertise(*m.discovery, 4, "silent-before-");
    spinFor(100);
    LagMonitor lag;
    QElapsedTimer clock;
    clock.start();
    m.discovery->report(self);
    spinFor(100);
    after.advertise(*m.discovery, newer, "silent-after-");
    std::printf("a machine that declined, found again behind 4 silent instances and before %d more: ", newer);
    printInvitedWithin(machine, clock, 90000, lag);
    return 0;
}

std::size_t openDescriptors() { return static_cast<std::size_t>(QDir("/proc/self/fd").count()); }

int descriptors(int spare) {
    Machine m;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = openDescriptors() + static_cast<rlim_t>(spare);
    setrlimit(RLIMIT_NOFILE, &limit);
    LagMonitor lag;
    {
        std::vector<std::unique_ptr<RawPeer>> flood;
        const quint16 port = m.port;
        const TlsIdentity noKey;
        Attack attack(
            [&] {
                for (int a = 0; a < 16; ++a) {
                    for (int i = 0; i < 8; ++i) {
                        flood.push_back(std::make_unique<RawPeer>(noKey));
                        flood.back()->from = QHostAddress(address(1, 10 + a));
                        flood.back()->connectPlain(port, 0);
                    }
                }
            },
            [&] {
                for (auto& peer : flood) {
                    if (peer->closedByPeer()) peer->connectPlain(port, 0);
                }
            },
            [&] { flood.clear(); });
        spinFor(10000);
    }
    spinFor(500);
    triesReaching(m, 10, 3000, 0, "after a flood with " + std::to_string(spare) + " descriptors to spare");
    std::printf(", longest lag %lld ms\n", static_cast<long long>(lag.worstMs()));
    return 0;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs the event loop for `ms`, sleeping between events as the application does.
void idleFor(int ms) {
    QElapsedTimer window;
    window.start();
    QTimer wake;  // so that the last wait ends with the window
    wake.start(50);
    while (window.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int fullTable(int count) {
    SessionConfig config;
    config.listenAddress = QHostAddress::LocalHost;
    config.handshakeTimeoutMs = 60000;  // the connections stay links throughout
    config.maxHandshakesPerAddress = config.maxIncomingHandshakes = config.maxLinks = 2 * count;
    config.reservedOutgoing = 0;
    const TlsIdentity key = TlsIdentity::generate();
    PeerSession session({"S", key.peerId()}, key, config);
    session.listen();
    const auto n = static_cast<std::size_t>(count);
    const std::vector<int> earlier = makeSockets(n), waiting = makeSockets(n);
    connectAll(earlier, session.port());
    if (!spinUntil([&] { return session.linkCount() == n; }, 10000)) {
        std::printf("the first %d connections were never taken\n", count);
        return 1;
    }
    double cpu = 0;
    {
        const FullDescriptorTable full;
        connectAll(waiting, session.port());
        const double start = threadCpuSeconds();
        idleFor(2000);
        cpu = threadCpuSeconds() - start;
    }
    QElapsedTimer clock;
    clock.start();
    const bool taken = spinUntil([&] { return session.linkCount() == 2 * n; }, 10000);
    std::printf("%d connections taken, %d waiting 2 s with no descriptor free: %.3f s of CPU on the session's thread",
                count, count, cpu);
    if (taken) {
        std::printf(", all taken %lld ms after descriptors were freed\n", static_cast<long long>(clock.elapsed()));
    } else {
        std::printf(", %zu of %d taken within 10 s after descriptors were freed\n", session.linkCount() - n, count);
    }
    for (const std::vector<int>* sockets : {&earlier, &waiting}) {
        for (const int socket : *sockets) ::close(socket);
    }
    return 0;
}

int shortOfDescriptors(int spare) {
    DiscoveryHub hub;
    SessionConfig config;
    config.listenAddress = QHostAddress::LocalHost;
    MultipeerManager machine(hub.make(), config);
    LagMonitor lag;
    bool atOnce = false;
    double cpu = 0;
    {
        const FullDescriptorTable full(static_cast<std::size_t>(spare));
        if (!full.full()) {
            std::printf("could not fill the descriptor table\n");
            return 1;
        }
        const double start = threadCpuSeconds();
        machine.startSharing();
        atOnce = !hub.advertised.empty();
        idleFor(2000);
        cpu = threadCpuSeconds() - start;
    }
    QElapsedTimer clock;
    clock.start();
    std::printf("sharing turned on with %d descriptor(s) free: %s, %.3f s of CPU in the 2 s short of descriptors",
                spare, atOnce ? "advertised at once" : "not advertised at once", cpu);
    if (!spinUntil([&] { return !hub.advertised.empty(); }, 10000)) {
        std::printf(", not advertised within 10 s after descriptors were freed\n");
        return 0;
    }
    const qint64 advertised = clock.elapsed();
    const TlsIdentity key = TlsIdentity::generate();
    const auto guest = inviteFrom(hub.advertised.back().port, address(2, 10), key);
    const bool reached = spinUntil([&] { return machine.pendingInvitation().has_value(); }, 10000);
    std::printf(", advertised %lld ms after descriptors were freed, a peer's invitation %s %lld ms after",
                static_cast<long long>(advertised), reached ? "reached the user" : "had not reached the user",
                static_cast<long long>(clock.elapsed()));
    std::printf(", longest lag %lld ms\n", static_cast<long long>(lag.worstMs()));
    return 0;
}

int renamedDeclining(int count) {
    Machine m;
    std::vector<std::unique_ptr<DiscoveryHub>> elsewhere;  // each finds nobody itself
    std::vector<std::unique_ptr<MultipeerManager>> machines;
    std::vector<int> cards(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        SessionConfig config;
        config.listenAddress = QHostAddress::Any;
        elsewhere.push_back(std::make_unique<DiscoveryHub>());
        machines.push_back(std::make_unique<MultipeerManager>(elsewhere.back()->make(), config));
        MultipeerManager& machine = *machines.back();
        machine.pendingInvitationChanged.subscribe([&machine, &shown = cards[static_cast<std::size_t>(i)]] {
            if (!machine.pendingInvitation()) return;
            ++shown;
            QTimer::singleShot(0, [&machine] { machine.declineInvitation(); });
        });
        machine.startSharing();
        const std::string renamed = toHex(machine.myPeerID().id) + " #2";
        for (const QHostAddress& at :
             {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)})
            m.discovery->report({renamed, at, elsewhere.back()->advertised.back().port});
    }
    LagMonitor lag;
    spinFor(10000);
    std::printf("%d machine(s) renamed after a collision, each found at 2 addresses and declining: cards shown", count);
    for (const int shown : cards) std::printf(" %d", shown);
    std::printf(", longest lag %lld ms\n", static_cast<long long>(lag.worstMs()));
    return 0;
}

enum class Impostor { silent, declining, accepting };

int impostorsFirst(Impostor kind, int count) {
    Machine m;
    DiscoveryHub elsewhere;  // the machine finds nobody itself, so only our invitation reaches it
    SessionConfig config;
    config.listenAddress = QHostAddress::LocalHost;
    MultipeerManager machine(elsewhere.make(), config);
    machine.startSharing();
    const std::string instance = toHex(machine.myPeerID().id);
    std::vector<std::unique_ptr<SilentHost>> silent;
    std::vector<std::unique_ptr<PeerSession>> answering;
    const TlsIdentity impostorKey = TlsIdentity::generate();
    for (int i = 0; i < count; ++i) {
        const QHostAddress at(address(1, 10 + i));
        quint16 port = 0;
        if (kind == Impostor::silent) {
            silent.push_back(std::make_unique<SilentHost>(at));
            port = silent.back()->port();
        } else {
            SessionConfig own;
            own.listenAddress = at;
            answering.push_back(
                std::make_unique<PeerSession>(PeerID{"Impostor", impostorKey.peerId()}, impostorKey, own));
            answering.back()->onInvitation = [kind](const PeerID&, PeerSession::Reply reply) {
                reply.answer(kind == Impostor::accepting);
            };
            answering.back()->listen();
            port = answering.back()->port();
        }
        m.discovery->report({instance, at, port});
    }
    LagMonitor lag;
    QElapsedTimer clock;
    clock.start();
    m.discovery->report({instance, QHostAddress::LocalHost, elsewhere.advertised.back().port});
    const char* kinds[] = {"silent", "declining", "accepting"};
    std::printf("%d %s record(s) of the machine's name found first: ", count, kinds[static_cast<int>(kind)]);
    printInvitedWithin(machine, clock, 45000, lag);
    return 0;
}

int squatting(int addresses, int seconds, bool askedBeside = false) {
    Machine m;
    const TlsIdentity squatterKey = TlsIdentity::generate(), legitKey = TlsIdentity::generate();
    std::vector<std::unique_ptr<RawPeer>> squatters(static_cast<std::size_t>(addresses));
    const quint16 port = m.port;
    // Each squatter invites again as soon as its last invitation has ended. Beside a peer, newcomers
    // also arrive, one every 8 s from an address never seen, each withdrawing at its own 10 s timeout.
    std::vector<std::pair<std::unique_ptr<RawPeer>, QElapsedTimer>> newcomers;
    QElapsedTimer sinceNewcomer;
    sinceNewcomer.start();
    Attack attack([] {},
                  [&] {
                      for (std::size_t i = 0; i < squatters.size(); ++i) {
                          auto& s = squatters[i];
                          if (!s || s->closedByPeer() || s->received(FrameType::decline)) {
                              s = inviteFrom(port, address(1, 10 + static_cast<int>(i)), squatterKey);
                          }
                      }
                      if (!askedBeside) return;
                      if (sinceNewcomer.elapsed() >= 8000) {
                          const int host = static_cast<int>(newcomers.size());
                          newcomers.emplace_back(
                              inviteFrom(port, address(4 + host / 200, 10 + host % 200), squatterKey), QElapsedTimer());
                          newcomers.back().second.start();
                          sinceNewcomer.start();
                      }
                      for (auto& [peer, since] : newcomers) {
                          if (since.isValid() && since.elapsed() >= 10000) {
                              peer->send(encodeFrame(FrameType::goodbye));
                              since.invalidate();
                          }
                      }
                  },
                  [&] {
                      squatters.clear();
                      newcomers.clear();
                  });
    LagMonitor lag;
    std::unique_ptr<RawPeer> legit;
    QElapsedTimer clock, legitSince;
    clock.start();
    std::vector<qint64> legitShown;
    std::vector<std::unique_ptr<RawPeer>> beside;  // another sender on the peer's address
    int legitTries = 0;
    m.manager->pendingInvitationChanged.subscribe([&] {
        const auto& pending = m.manager->pendingInvitation();
        if (pending && pending->peerID.id == legitKey.peerId()) legitShown.push_back(clock.elapsed());
    });
    // The squatters hold the card and the queue before the legitimate peer first invites.
    const qint64 legitStart = 5000;
    qint64 nextLegit = legitStart;
    while (clock.elapsed() < legitStart + seconds * 1000) {
        // The legitimate peer invites every 4 s, withdrawing at its own 10 s timeout.
        const bool legitOut = legit && !legit->closedByPeer() && !legit->received(FrameType::decline);
        if (legitOut && legitSince.elapsed() >= 10000) legit->send(encodeFrame(FrameType::goodbye));
        if (!legitOut && clock.elapsed() >= nextLegit) {
            legit = inviteFrom(port, address(2, 10), legitKey);
            if (askedBeside) beside.push_back(inviteFrom(port, address(2, 10), squatterKey));
            ++legitTries;
            legitSince.start();
            nextLegit = clock.elapsed() + 4000;
        }
        spinFor(50);
    }
    std::printf("%d addresses squatting%s: the legitimate peer was shown %zu times in %d tries in %d s", addresses,
                askedBeside ? ", another sender beside the peer" : "", legitShown.size(), legitTries, seconds);
    if (!legitShown.empty()) {
        std::printf(", first %.1f s after its first try",
                    static_cast<double>(legitShown.front() - legitStart) / 1000.0);
    }
    std::printf(", longest lag %lld ms\n", static_cast<long long>(lag.worstMs()));
    return 0;
}

}  // namespace
}  // namespace quelm::sharing::testing

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace quelm::sharing::testing;
    if (argc == 4 && std::string(argv[1]) == "impostors-first") {
        const std::string kind = argv[2];
        const int count = std::atoi(argv[3]);
        if (count > 0 && count <= 100) {
            if (kind == "silent") return impostorsFirst(Impostor::silent, count);
            if (kind == "declining") return impostorsFirst(Impostor::declining, count);
            if (kind == "accepting") return impostorsFirst(Impostor::accepting, count);
        }
    }
    if (argc == 3 && std::string(argv[1]) == "short-of-descriptors") {
        const int spare = std::atoi(argv[2]);
        if (spare >= 0 && spare <= 100) return shortOfDescriptors(spare);
    }
    const std::string scenario = argc >= 3 ? argv[1] : "";
    const int n = argc >= 3 ? std::atoi(argv[2]) : 0;
    const int seconds = argc == 4 ? std::atoi(argv[3]) : 40;
    if (n <= 0 || n > 200 || seconds <= 0 || argc > 4) {
        std::fprintf(stderr, "usage: quelm-bench-sharing SCENARIO N (see the source for the scenarios)\n");
        return 2;
    }
    if (scenario == "silent-instances") return silent(1, n);
    if (scenario == "silent-hosts") return silent(n, 8);
    if (scenario == "silent-beside") return silentBeside(n);
    if (scenario == "invited-past-silent") return invitedPastSilent(n);
    if (scenario == "reconnecting") return reconnecting(n);
    if (scenario == "taking-turns") return takingTurns(n);
    if (scenario == "squatting") return squatting(n, seconds);
    if (scenario == "squatting-beside") return squatting(n, seconds, true);
    if (scenario == "held-slots") return heldSlots(n);
    if (scenario == "forged-first") return forgedFirst(n);
    if (scenario == "declined-then-silent") return declinedThenSilent(n);
    if (scenario == "descriptors") return descriptors(n);
    if (scenario == "full-table") return fullTable(n);
    if (scenario == "renamed-declining") return renamedDeclining(n);
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
}
