/*
 * Implements the helpers the sharing tests share: an event-loop spinner, in-process discovery, a
 * hand-driven TLS peer, a host that never answers, raw socket helpers and a descriptor-table
 * filler. Every waiting helper goes through spinUntil, which runs the Qt event loop so sockets,
 * timers and queued discovery reports make progress while a test waits. InProcessDiscovery
 * instances register in a shared DiscoveryHub and queue each report on their own context object.
 * FullDescriptorTable lowers the soft descriptor limit and fills what is left by duplicating
 * stdin, restoring both when destroyed.
 */
#include "TestPeers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace quelm::sharing::testing {

const std::string& testSystemBusPath() {
    // Built on the first call and then fixed; the process id keeps concurrently running test
    // processes on separate paths.
    static const std::string path = QDir::tempPath().toStdString() + "/quelm-test-bus-" + std::to_string(::getpid());
    return path;
}

// Checks done() before the deadline, so a condition that already holds returns true even with a
// zero timeout.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Objects handed to deleteLater are destroyed during the wait instead of piling up until
        // the loop returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void spinFor(int ms) {
    // The condition never holds, so this always runs the full time.
    spinUntil([] { return false; }, ms);
}

std::unique_ptr<Discovery> DiscoveryHub::make() { return std::make_unique<InProcessDiscovery>(*this); }

void InProcessDiscovery::start(const std::string& instance, quint16 port) {
    // Stopping first means a restart leaves no stale hub entry for this instance.
    stop();
    context_ = std::make_unique<QObject>();
    ++hub_.starts;
    // The new instance and each one already advertised learn of each other; with two started, the
    // second start queues one report in each direction.
    for (const auto& other : hub_.advertised) {
        other.discovery->report({instance, QHostAddress::LocalHost, port});
        report({other.instance, QHostAddress::LocalHost, other.port});
    }
    // Added only after the loop, so an instance never reports itself.
    hub_.advertised.push_back({this, instance, port});
}

void InProcessDiscovery::stop() {
    context_.reset();
    std::erase_if(hub_.advertised, [this](const DiscoveryHub::Entry& e) { return e.discovery == this; });
}

void InProcessDiscovery::report(const Endpoint& endpoint) {
    // A stopped instance has no context, so reports to it are dropped; reports already queued on a
    // destroyed context never run.
    if (!context_) return;
    // Found events come from the discovery service later, never inside start().
    QTimer::singleShot(0, context_.get(), [this, endpoint] {
        if (onFound) onFound(endpoint);
    });
}

RawPeer::RawPeer() : RawPeer(TlsIdentity::generate()) {}

RawPeer::RawPeer(const TlsIdentity& key) : identity(key), id(key.peerId()) {}

void RawPeer::bindFrom() {
    // With from null the system picks the source address; port 0 picks any free port.
    if (!from.isNull()) socket_->bind(from, 0);
}

bool RawPeer::connectTls(quint16 port, int timeoutMs, QSsl::SslProtocol protocol, bool showCertificate) {
    socket_ = std::make_unique<QSslSocket>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(protocol);
    // The raw peer accepts whatever certificate the manager shows; with showCertificate false it
    // connects without one of its own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (showCertificate) {
        config.setLocalCertificate(identity.certificate);
        config.setPrivateKey(identity.key);
    }
    socket_->setSslConfiguration(config);
    bindFrom();
    socket_->connectToHostEncrypted("127.0.0.1", port);
    // True only once the handshake completes; a refused or stalled handshake ends as false at the
    // timeout.
    return spinUntil([this] { return socket_->isEncrypted(); }, timeoutMs);
}

bool RawPeer::connectPlain(quint16 port, int timeoutMs) {
    socket_ = std::make_unique<QSslSocket>();
    bindFrom();
    socket_->connectToHost(QHostAddress::LocalHost, port);
    return spinUntil([this] { return socket_->state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

void RawPeer::send(const std::string& bytes) {
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket_->flush();
}

// Hello and invite leave in one write, back to back.
void RawPeer::sendHelloAndInvite() { send(encodeHello({id, "Raw Peer #10"}) + encodeFrame(FrameType::invite)); }

// Frames accumulate across calls, and reader_ holds any partial frame until the rest arrives.
const std::vector<Frame>& RawPeer::frames() {
    const QByteArray bytes = socket_->readAll();
    reader_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), frames_);
    return frames_;
}

bool RawPeer::received(FrameType type) {
    return std::ranges::any_of(frames(), [type](const Frame& f) { return f.type == type; });
}

bool RawPeer::waitFor(FrameType type, int timeoutMs) {
    return spinUntil([&] { return received(type); }, timeoutMs);
}

bool RawPeer::closedByPeer() {
    // Drains what arrived first, so frames sent just before the close still land in frames_.
    frames();
    return socket_->state() == QAbstractSocket::UnconnectedState;
}

bool RawPeer::waitClosed(int timeoutMs) {
    return spinUntil([this] { return closedByPeer(); }, timeoutMs);
}

}  // namespace quelm::sharing::testing

namespace quelm::sharing::testing {

void RawPeer::startPinging() {
    pinger_ = std::make_unique<QTimer>();
    QObject::connect(pinger_.get(), &QTimer::timeout, [this] { send(encodeFrame(FrameType::ping)); });
    pinger_->start(100);
}

}  // namespace quelm::sharing::testing

namespace quelm::sharing::testing {

SilentHost::SilentHost(const QHostAddress& address, int endpoints) {
    // At least one server is made, so port() and advertise's modulo always have one to use.
    for (int e = 0; e < std::max(endpoints, 1); ++e) {
        auto& server = *servers_.emplace_back(std::make_unique<QTcpServer>());
        // Takes every pending connection and keeps it open without ever reading or writing.
        QObject::connect(&server, &QTcpServer::newConnection, [this, &server] {
            while (QTcpSocket* socket = server.nextPendingConnection()) accepted_.emplace_back(socket);
        });
        server.listen(address, 0);
    }
}

void SilentHost::advertise(InProcessDiscovery& discovery, int count, const std::string& prefix) {
    for (int i = 0; i < count; ++i) {
        // Round robin: five instances over two endpoints go to servers 0, 1, 0, 1, 0.
        const QTcpServer& server = *servers_[static_cast<std::size_t>(i) % servers_.size()];
        discovery.report({prefix + std::to_string(i), server.serverAddress(), server.serverPort()});
    }
}

std::vector<int> makeSockets(std::size_t count) {
    std::vector<int> sockets;
    for (std::size_t i = 0; i < count; ++i) sockets.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return sockets;
}

bool connectAll(const std::vector<int>& sockets, quint16 port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return std::ranges::all_of(
        sockets, [&](int socket) { return ::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0; });
}

namespace {

rlim_t highestOpenDescriptor() {
    rlim_t highest = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(dir)) highest = std::max<rlim_t>(highest, std::atoi(entry->d_name));
    ::closedir(dir);
    return highest;
}

}  // namespace

FullDescriptorTable::FullDescriptorTable(std::size_t spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit tight = saved_;
    // A limit one above the highest open descriptor means dup can only fill the gaps below it;
    // with descriptor 7 highest the limit is 8.
    tight.rlim_cur = highestOpenDescriptor() + 1;
    ::setrlimit(RLIMIT_NOFILE, &tight);
    for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;) fillers_.push_back(fd);
    // Full only when dup stopped on EMFILE and enough fillers exist to hand back `spare` of them.
    full_ = errno == EMFILE && fillers_.size() >= spare;
    release(spare);
}

void FullDescriptorTable::release(std::size_t count) {
    // Frees the most recently duplicated descriptors first.
    for (; count > 0 && !fillers_.empty(); --count) {
        ::close(fillers_.back());
        fillers_.pop_back();
    }
}

FullDescriptorTable::~FullDescriptorTable() {
    // Fillers are closed before the saved limit comes back.
    for (const int fd : fillers_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
}

}  // namespace quelm::sharing::testing
