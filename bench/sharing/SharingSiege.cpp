// What a legitimate peer gets from a sharing machine while hostile peers on other loopback
// addresses are at work, with the machine's own timings and limits. One scenario a run, one line out:
//
//   quelm-bench-sharing silent-instances N   one host advertises N instances that accept and say
//                                            nothing; a machine found half a second later: how soon
//                                            is it invited?
//   quelm-bench-sharing silent-hosts N       as above, N hosts of 8 silent instances each
//   quelm-bench-sharing reconnecting N       N addresses hold 4 unfinished handshakes each and
//                                            reconnect at once when dropped; in how many of 10
//                                            tries does a peer elsewhere reach the user?
//   quelm-bench-sharing taking-turns N       N addresses in turn invite and withdraw at once for
//                                            20 s: how often does the card appear?
//   quelm-bench-sharing squatting N [S]      N addresses keep an invitation pending until its bound,
//                                            over and over, for S seconds (40); a peer elsewhere
//                                            invites every 4 s: how often is it shown?
//
// Needs the whole 127.0.0.0/8 on the loopback interface, as Linux has it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestPeers.h"
#include "sharing/MultipeerManager.h"

namespace quelm::sharing::testing {
namespace {

QString address(int net, int host) { return QString("127.0.%1.%2").arg(net).arg(host); }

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

int silent(int hosts, int instancesPerHost) {
    Machine m;
    std::vector<std::unique_ptr<SilentHost>> silentHosts;
    for (int h = 0; h < hosts; ++h) {
        silentHosts.push_back(std::make_unique<SilentHost>(QHostAddress(address(1, 10 + h))));
        silentHosts.back()->advertise(*m.discovery, instancesPerHost, "silent" + std::to_string(h) + "-");
    }
    spinFor(500);
    SessionConfig config;
    config.listenAddress = QHostAddress::LocalHost;
    MultipeerManager machine(m.hub.make(), config);
    QElapsedTimer clock;
    clock.start();
    machine.startSharing();
    const int limitMs = 25000;
    if (spinUntil([&] { return machine.pendingInvitation().has_value(); }, limitMs)) {
        std::printf("%d host(s) x %d silent instances: invited after %.2f s\n", hosts, instancesPerHost,
                    static_cast<double>(clock.elapsed()) / 1000.0);
    } else {
        std::printf("%d host(s) x %d silent instances: not invited within %d s\n", hosts, instancesPerHost,
                    limitMs / 1000);
    }
    return 0;
}

int reconnecting(int addresses) {
    Machine m;
    const TlsIdentity noKey;
    std::vector<std::unique_ptr<RawPeer>> squatters;
    for (int a = 0; a < addresses; ++a) {
        for (int i = 0; i < 4; ++i) {
            squatters.push_back(std::make_unique<RawPeer>(noKey));
            squatters.back()->from = QHostAddress(address(1, 10 + a));
            squatters.back()->connectPlain(m.port, 0);
        }
    }
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] {
        for (auto& s : squatters) {
            if (s->closedByPeer()) s->connectPlain(m.port, 0);
        }
    });
    again.start(20);
    spinFor(1000);
    const int tries = 10;
    int reached = 0;
    std::vector<qint64> times;
    const TlsIdentity key = TlsIdentity::generate();
    for (int t = 0; t < tries; ++t) {
        QElapsedTimer clock;
        clock.start();
        auto guest = inviteFrom(m.port, address(2, 10 + t), key);
        if (spinUntil([&] { return m.manager->pendingInvitation().has_value(); }, 3000)) {
            ++reached;
            times.push_back(clock.elapsed());
            m.manager->declineInvitation();
        }
        spinFor(200);
    }
    std::sort(times.begin(), times.end());
    std::printf("%d addresses reconnecting: reached the user in %d of %d tries", addresses, reached, tries);
    if (!times.empty()) std::printf(", median %lld ms", static_cast<long long>(times[times.size() / 2]));
    std::printf("\n");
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
    for (int turn = 0; clock.elapsed() < 20000; ++turn) {
        auto inviter = inviteFrom(m.port, address(1, 10 + turn % addresses), key);
        spinFor(50);
        inviter->send(encodeFrame(FrameType::goodbye));
    }
    std::printf("%d addresses taking turns: card shown %zu times in 20 s, at most %d in one second\n", addresses,
                shown.size(), mostInASecond(shown));
    return 0;
}

int squatting(int addresses, int seconds) {
    Machine m;
    const TlsIdentity squatterKey = TlsIdentity::generate(), legitKey = TlsIdentity::generate();
    std::vector<std::unique_ptr<RawPeer>> squatters(static_cast<std::size_t>(addresses));
    std::unique_ptr<RawPeer> legit;
    QElapsedTimer clock, legitSince;
    clock.start();
    std::vector<qint64> legitShown;
    m.manager->pendingInvitationChanged.subscribe([&] {
        const auto& pending = m.manager->pendingInvitation();
        if (pending && pending->peerID.id == legitKey.peerId()) legitShown.push_back(clock.elapsed());
    });
    qint64 nextLegit = 0;
    while (clock.elapsed() < seconds * 1000) {
        // Each squatter invites again as soon as its last invitation has ended.
        for (std::size_t i = 0; i < squatters.size(); ++i) {
            auto& s = squatters[i];
            if (!s || s->closedByPeer() || s->received(FrameType::decline)) {
                s = inviteFrom(m.port, address(1, 10 + static_cast<int>(i)), squatterKey);
            }
        }
        // The legitimate peer invites every 4 s, withdrawing at its own 10 s timeout.
        const bool legitOut = legit && !legit->closedByPeer() && !legit->received(FrameType::decline);
        if (legitOut && legitSince.elapsed() >= 10000) legit->send(encodeFrame(FrameType::goodbye));
        if (!legitOut && clock.elapsed() >= nextLegit) {
            legit = inviteFrom(m.port, address(2, 10), legitKey);
            legitSince.start();
            nextLegit = clock.elapsed() + 4000;
        }
        spinFor(50);
    }
    std::printf("%d addresses squatting: the legitimate peer was shown %zu times in %d s", addresses, legitShown.size(),
                seconds);
    if (!legitShown.empty()) std::printf(", first after %.1f s", static_cast<double>(legitShown.front()) / 1000.0);
    std::printf("\n");
    return 0;
}

}  // namespace
}  // namespace quelm::sharing::testing

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace quelm::sharing::testing;
    const std::string scenario = argc >= 3 ? argv[1] : "";
    const int n = argc >= 3 ? std::atoi(argv[2]) : 0;
    const int seconds = argc == 4 ? std::atoi(argv[3]) : 40;
    if (n <= 0 || n > 200 || seconds <= 0 || argc > 4) {
        std::fprintf(stderr, "usage: quelm-bench-sharing SCENARIO N (see the source for the scenarios)\n");
        return 2;
    }
    if (scenario == "silent-instances") return silent(1, n);
    if (scenario == "silent-hosts") return silent(n, 8);
    if (scenario == "reconnecting") return reconnecting(n);
    if (scenario == "taking-turns") return takingTurns(n);
    if (scenario == "squatting") return squatting(n, seconds);
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
}
