#include "sharing/ConnectionListener.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <cerrno>
#include <cstring>
#include <optional>

namespace quelm::sharing {
namespace {

// Connections the kernel keeps waiting for us, as many as Qt's servers let wait.
constexpr int kBacklog = 50;

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool bothFamilies = false;  // an IPv6 socket that takes IPv4 connections too

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

SocketAddress anyIPv4() {
    SocketAddress a;
    auto& v4 = reinterpret_cast<sockaddr_in&>(a.storage);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    a.length = sizeof v4;
    return a;
}

// `address` on any free port; nullopt for an address of no family.
std::optional<SocketAddress> socketAddressOf(const QHostAddress& address) {
    SocketAddress a;
    switch (address.protocol()) {
        case QAbstractSocket::IPv4Protocol: {
            a = anyIPv4();
            reinterpret_cast<sockaddr_in&>(a.storage).sin_addr.s_addr = htonl(address.toIPv4Address());
            return a;
        }
        case QAbstractSocket::IPv6Protocol:
        case QAbstractSocket::AnyIPProtocol: {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(a.storage);
            v6.sin6_family = AF_INET6;
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&v6.sin6_addr, bytes.c, sizeof v6.sin6_addr);
            // The interface of a link-local address: a number, or a name looked up before our socket
            // is made, as the look-up may need a descriptor of its own.
            bool numeric = false;
            v6.sin6_scope_id = address.scopeId().toUInt(&numeric);
            if (!numeric && !address.scopeId().isEmpty()) {
                v6.sin6_scope_id = ::if_nametoindex(address.scopeId().toLocal8Bit().constData());
            }
            a.length = sizeof v6;
            a.bothFamilies = address.protocol() == QAbstractSocket::AnyIPProtocol;
            return a;
        }
        default: return std::nullopt;
    }
}

// A new non-blocking socket bound to `address` and listening: its one descriptor, or -1 with errno set.
int listeningSocket(const SocketAddress& address) {
    const int descriptor = ::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return -1;
    const int ipv6Only = address.bothFamilies ? 0 : 1;
    const bool bound = (address.family() != AF_INET6 ||
                        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &ipv6Only, sizeof ipv6Only) == 0) &&
                       ::bind(descriptor, address.get(), address.length) == 0 && ::listen(descriptor, kBacklog) == 0;
    if (bound) return descriptor;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return -1;
}

quint16 portOf(int descriptor) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
    const auto port = bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                                  : reinterpret_cast<const sockaddr_in&>(bound).sin_port;
    return ntohs(port);
}

// The accept errors that concern only the connection being taken: the next one may succeed.
bool failedThatConnectionOnly(int error) {
    switch (error) {
        case EINTR:
        case ECONNABORTED:
        case EPERM:
        case EPROTO:
        case ENOPROTOOPT:
        case ENETDOWN:
        case ENETUNREACH:
        case ENONET:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case EOPNOTSUPP: return true;
        default: return false;
    }
}

}  // namespace

ConnectionListener::ConnectionListener(QHostAddress address, std::function<void(QSslSocket*)> onIncoming,
                                       std::function<void()> onListening)
    : address_(std::move(address)), onIncoming_(std::move(onIncoming)), onListening_(std::move(onListening)) {}

ConnectionListener::~ConnectionListener() {
    notifier_.reset();
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool ConnectionListener::start() {
    if (isListening()) return true;
    if (open()) {
        backoff_.cancel();
        return true;
    }
    backoff_.failed();
    return false;
}

bool ConnectionListener::open() {
    const std::optional<SocketAddress> address = socketAddressOf(address_);
    if (!address) return false;
    int descriptor = listeningSocket(*address);
    // Every address on one socket where the system has IPv6, IPv4 alone where it has not.
    if (descriptor < 0 && errno == EAFNOSUPPORT && address->bothFamilies) descriptor = listeningSocket(anyIPv4());
    if (descriptor < 0) return false;
    descriptor_ = descriptor;
    port_ = portOf(descriptor);
    backoff_.succeeded();
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { acceptSome(); });
    return true;
}

void ConnectionListener::retry() {
    if (!isListening()) {
        if (!open()) return backoff_.failed();
        if (onListening_) onListening_();
        return;
    }
    // Accepting paused: tries again at once, and pauses again if still refused.
    paused_ = false;
    acceptSome();
}

void ConnectionListener::acceptSome() {
    if (paused_ || handingOver_) return;
    // Every call counts, taken or failed: calls that fail for their connection alone end the pass too.
    for (std::size_t call = 0; call < kCallsPerPass; ++call) {
        const int descriptor = ::accept4(descriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            take(descriptor);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (!failedThatConnectionOnly(errno)) {
            pause();
            break;
        }
    }
    if (!taken_.empty()) handOverSoon();
    watch();
}

void ConnectionListener::take(int descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(descriptor);
        return;
    }
    backoff_.succeeded();
    taken_.push_back(socket);
}

void ConnectionListener::pause() {
    paused_ = true;
    backoff_.failed();
}

void ConnectionListener::handOverSoon() {
    handingOver_ = true;
    QMetaObject::invokeMethod(
        this, [this] { handOver(); }, Qt::QueuedConnection);
}

void ConnectionListener::handOver() {
    // Taking them lets us accept again, on the next pass.
    handingOver_ = false;
    std::vector<QSslSocket*> taken = std::move(taken_);
    taken_.clear();
    const QPointer<ConnectionListener> alive(this);
    for (QSslSocket* socket : taken) {
        onIncoming_(socket);
        if (!alive) return;  // closed by the callback: the rest went with us
    }
    watch();
}

void ConnectionListener::watch() {
    if (notifier_) notifier_->setEnabled(!paused_ && !handingOver_);
}

}  // namespace quelm::sharing
