#pragma once

#include <sys/resource.h>

#include <QObject>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sharing/Discovery.h"
#include "sharing/TlsIdentity.h"
#include "sharing/WireFormat.h"

namespace quelm::sharing::testing {

// Long enough for anything that is coming to come on a loaded machine; waiting this long means
// it is not coming.
constexpr int kPatienceMs = 30000;

// Where the tests' system bus lives: TestMain points D-Bus there, so that no test reaches the machine's own
// bus (D-Bus reads the address once per process). Nothing listens there unless a test does.
const std::string& testSystemBusPath();

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = kPatienceMs);
void spinFor(int ms);

// Plain TCP sockets, not yet connected.
std::vector<int> makeSockets(std::size_t count);
// Connects each of `sockets` to the loopback `port`, where they wait in the listener's backlog;
// false if any could not connect.
bool connectAll(const std::vector<int>& sockets, quint16 port);

// No descriptor can be made until it goes, beyond `spare`: every other slot below the soft limit is taken.
class FullDescriptorTable {
public:
    explicit FullDescriptorTable(std::size_t spare = 0);
    ~FullDescriptorTable();
    FullDescriptorTable(const FullDescriptorTable&) = delete;
    FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;
    bool full() const { return full_; }
    // Frees `count` more slots, or as many as are still taken.
    void release(std::size_t count);

private:
    rlimit saved_{};
    std::vector<int> fillers_;
    bool full_ = false;
};

// Discovery inside one process: every started instance finds every other one.
class DiscoveryHub {
public:
    struct Entry {
        class InProcessDiscovery* discovery;
        std::string instance;
        quint16 port;
    };
    std::unique_ptr<Discovery> make();
    std::vector<Entry> advertised;
    int starts = 0;
};

class InProcessDiscovery final : public Discovery {
public:
    explicit InProcessDiscovery(DiscoveryHub& hub) : hub_(hub) {}
    ~InProcessDiscovery() override { stop(); }
    void start(const std::string& instance, quint16 port) override;
    void stop() override;
    void report(const Endpoint& endpoint);

private:
    DiscoveryHub& hub_;
    std::unique_ptr<QObject> context_;
};

// A hand-driven peer on a raw TLS socket, for feeding a manager what no real peer would send.
// It shows its own certificate; `id`, what its hello says, is the one its key gives unless a
// test makes it lie.
class RawPeer {
public:
    RawPeer();
    // Shares a key with another peer, as a second link from the same machine does.
    explicit RawPeer(const TlsIdentity& identity);
    bool connectTls(quint16 port, int timeoutMs = kPatienceMs, QSsl::SslProtocol protocol = QSsl::TlsV1_3OrLater,
                    bool showCertificate = true);
    QSsl::SslProtocol protocol() const { return socket_->sessionProtocol(); }
    bool connectPlain(quint16 port, int timeoutMs = kPatienceMs);
    void send(const std::string& bytes);
    void sendHelloAndInvite();
    // Frames received so far (reading what has arrived).
    const std::vector<Frame>& frames();
    bool received(FrameType type);
    bool waitFor(FrameType type, int timeoutMs = kPatienceMs);
    bool closedByPeer();
    bool waitClosed(int timeoutMs = kPatienceMs);
    // Liveness frames every 100 ms, as a live peer sends them.
    void startPinging();

    TlsIdentity identity;
    std::string id;
    QHostAddress from;  // the loopback address to connect from; any when null

private:
    void bindFrom();

    std::unique_ptr<QTimer> pinger_;
    std::unique_ptr<QSslSocket> socket_;
    FrameReader reader_;
    std::vector<Frame> frames_;
    bool closed_ = false;
};

// An address whose advertised instances all accept a connection and then say nothing, each on
// one of `endpoints` ports.
class SilentHost {
public:
    explicit SilentHost(const QHostAddress& address, int endpoints = 1);
    quint16 port() const { return servers_.front()->serverPort(); }
    // Connections it has taken so far.
    std::size_t accepted() const { return accepted_.size(); }
    // Reports `count` instances of this host to `discovery`, as a flood of advertisements would,
    // spread over its endpoints.
    void advertise(InProcessDiscovery& discovery, int count, const std::string& prefix);

private:
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    std::vector<std::unique_ptr<QTcpSocket>> accepted_;
};

}  // namespace quelm::sharing::testing
