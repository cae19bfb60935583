// quelm-share-probe: one sharing endpoint on the real stack (Avahi discovery, TLS sessions) for
// the two-machine test. It shares, answers every invitation as told, sends one scene identifier
// once connected, waits for the peer's, then stops sharing and checks that everything cleared.
//
//   quelm-share-probe --accept|--decline --send ID --expect ID --role leader|follower [--timeout S]
//                     [--spare N --free-after MS [--free-one-every MS]]
//
// The leader stops first; the follower waits until the leader has left, then stops too.
// With --spare, sharing is turned on while the process has exactly N descriptors free; the rest
// are freed MS ms later, or one at a time every --free-one-every MS until then.
// Prints one line per event, each prefixed with milliseconds since sharing started.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "TestPeers.h"
#include "sharing/MultipeerManager.h"

namespace {

struct Options {
    bool accept = false;
    std::string send;
    std::string expect;
    bool leader = false;
    int timeoutSeconds = 40;
    std::optional<int> spare;
    int freeAfterMs = 0;
    int freeOneEveryMs = 0;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--accept")
            o.accept = true;
        else if (arg == "--decline")
            o.accept = false;
        else if (arg == "--send" && hasValue)
            o.send = argv[++i];
        else if (arg == "--expect" && hasValue)
            o.expect = argv[++i];
        else if (arg == "--role" && hasValue)
            o.leader = std::string(argv[++i]) == "leader";
        else if (arg == "--timeout" && hasValue)
            o.timeoutSeconds = std::stoi(argv[++i]);
        else if (arg == "--spare" && hasValue)
            o.spare = std::stoi(argv[++i]);
        else if (arg == "--free-after" && hasValue)
            o.freeAfterMs = std::stoi(argv[++i]);
        else if (arg == "--free-one-every" && hasValue)
            o.freeOneEveryMs = std::stoi(argv[++i]);
        else
            return false;
    }
    return !o.send.empty() && !o.expect.empty() && o.spare.value_or(0) >= 0 && o.freeOneEveryMs >= 0;
}

class Probe {
public:
    Probe(quelm::MultipeerManager& m, Options o) : m_(m), o_(std::move(o)) {
        m_.pendingInvitationChanged.subscribe([this] { onInvitation(); });
        m_.connectedPeersChanged.subscribe([this] { onPeers(); });
        m_.receivedSceneIDChanged.subscribe([this] { onReceived(); });
    }

    // False if the descriptor table could not be filled as asked.
    bool start() {
        clock_.start();
        if (o_.spare) {
            table_ =
                std::make_unique<quelm::sharing::testing::FullDescriptorTable>(static_cast<std::size_t>(*o_.spare));
            if (!table_->full()) return false;
        }
        m_.startSharing();
        say("sharing " + std::string(m_.isEnabled() ? "on" : "off"));
        if (!table_) return true;
        if (o_.freeOneEveryMs > 0) {
            QObject::connect(&freeOne_, &QTimer::timeout, [this] {
                table_->release(1);
                say("one descriptor freed");
            });
            freeOne_.start(o_.freeOneEveryMs);
        }
        QTimer::singleShot(o_.freeAfterMs, [this] {
            freeOne_.stop();
            table_.reset();
            say("descriptors freed");
        });
        return true;
    }

private:
    void say(const std::string& line) {
        std::printf("%lld %s\n", static_cast<long long>(clock_.elapsed()), line.c_str());
        std::fflush(stdout);
    }

    void onInvitation() {
        if (!m_.pendingInvitation()) return;
        say(std::string("invitation, ") + (o_.accept ? "accepting" : "declining"));
        // Answer from the event loop, as a button would.
        QTimer::singleShot(0, [this] { o_.accept ? m_.acceptInvitation() : m_.declineInvitation(); });
    }

    void onPeers() {
        const std::size_t n = m_.connectedPeers().size();
        say("peers " + std::to_string(n));
        if (n > 0 && !sent_) {
            sent_ = true;
            say("connected after " + std::to_string(clock_.elapsed()) + " ms; sending " + o_.send);
            m_.send(o_.send);
        }
        if (n == 0 && done_ && !o_.leader) finish();
    }

    void onReceived() {
        if (!m_.receivedSceneID()) return;
        const std::string scene = *m_.receivedSceneID();
        m_.setReceivedSceneID(std::nullopt);
        say("received " + scene);
        if (scene != o_.expect || done_) return;
        done_ = true;
        // The leader gives the follower's identifier time to cross before it leaves.
        if (o_.leader)
            QTimer::singleShot(500, [this] { finish(); });
        else if (m_.connectedPeers().empty())
            finish();
    }

    void finish() {
        m_.stopSharing();
        const bool cleared = !m_.isEnabled() && m_.connectedPeers().empty() && !m_.pendingInvitation();
        say(std::string("stopped, ") + (cleared ? "cleared" : "NOT cleared"));
        QCoreApplication::exit(cleared ? 0 : 1);
    }

    quelm::MultipeerManager& m_;
    Options o_;
    QElapsedTimer clock_;
    std::unique_ptr<quelm::sharing::testing::FullDescriptorTable> table_;
    QTimer freeOne_;
    bool sent_ = false;
    bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: quelm-share-probe --accept|--decline --send ID --expect ID --role leader|follower [--timeout S]\n"
            "                         [--spare N --free-after MS [--free-one-every MS]]\n");
        return 2;
    }
    quelm::MultipeerManager manager;
    Probe probe(manager, options);
    QTimer::singleShot(options.timeoutSeconds * 1000, [] {
        std::printf("timeout\n");
        QCoreApplication::exit(1);
    });
    QTimer::singleShot(0, [&probe] {
        if (probe.start()) return;
        std::printf("could not fill the descriptor table\n");
        QCoreApplication::exit(1);
    });
    return app.exec();
}
