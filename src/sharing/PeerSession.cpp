#include "sharing/PeerSession.h"

#include <unistd.h>

#include <algorithm>

namespace quelm::sharing {

class PeerSession::Listener : public QTcpServer {
public:
    explicit Listener(std::function<void(qintptr)> onIncoming) : onIncoming_(std::move(onIncoming)) {}

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming_(descriptor); }

private:
    std::function<void(qintptr)> onIncoming_;
};

std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0F]);
    }
    return hex;
}

PeerSession::PeerSession(PeerID self, const TlsIdentity& identity, SessionConfig config, QObject* parent)
    : QObject(parent),
      self_(std::move(self)),
      tls_(tlsConfiguration(identity)),
      hasIdentity_(!identity.certificate.isNull() && !identity.key.isNull()),
      config_(std::move(config)) {}

PeerSession::~PeerSession() {
    // Links are children and go with us; stop them reporting into a half-destroyed owner.
    onInvitation = nullptr;
    onInvitationWithdrawn = nullptr;
    onPeersChanged = nullptr;
    onData = nullptr;
    for (PeerLink* link : liveLinks()) link->close();
}

bool PeerSession::listen() {
    if (!hasIdentity_) return false;  // no peer would accept a link without a key behind our id
    if (listener_ && listener_->isListening()) return true;
    listener_ = std::make_unique<Listener>([this](qintptr d) { onIncoming(d); });
    return listener_->listen(config_.listenAddress, 0);
}

quint16 PeerSession::port() const { return listener_ ? listener_->serverPort() : 0; }

void PeerSession::close() {
    // From here on a late connection finds no listener and is refused by the system.
    listener_.reset();
    for (PeerLink* link : liveLinks()) link->close();
}

void PeerSession::invite(const std::string& instance, const QHostAddress& address, quint16 port) {
    if (!hasIdentity_ || liveLinks().size() >= static_cast<std::size_t>(config_.maxLinks)) return;
    makeLink(new QSslSocket, PeerLink::Role::inviter)->invite(instance, address, port);
}

bool PeerSession::isInvitingOrConnected(const std::string& instance) const {
    return std::ranges::any_of(liveLinks(), [&](PeerLink* link) {
        const bool linked = link->state() == PeerLink::State::connected || link->state() == PeerLink::State::retiring;
        return (link->role() == PeerLink::Role::inviter && link->instance() == instance) ||
               (linked && toHex(link->peer().id) == instance);
    });
}

std::vector<PeerID> PeerSession::connectedPeers() const {
    std::vector<PeerID> peers;
    for (PeerLink* link : liveLinks()) {
        if (link->state() != PeerLink::State::connected) continue;
        if (std::ranges::find(peers, link->peer()) == peers.end()) peers.push_back(link->peer());
    }
    return peers;
}

void PeerSession::sendToAll(std::string_view message) {
    for (PeerLink* link : liveLinks()) {
        if (link->state() == PeerLink::State::connected) link->send(message);
    }
}

PeerLink* PeerSession::makeLink(QSslSocket* socket, PeerLink::Role role) {
    PeerLink::Events events;
    events.invited = [this](PeerLink& link) {
        if (!onInvitation) return;
        QPointer<PeerLink> weak(&link);
        Reply reply;
        reply.invitation = link.serial;
        reply.address = link.address();
        reply.inviterPresent = [weak] { return weak && weak->state() == PeerLink::State::awaitingConsent; };
        reply.answer = [weak](bool accept) {
            if (weak) weak->answer(accept);
        };
        onInvitation(link.peer(), std::move(reply));
    };
    events.connected = [this](PeerLink& link) { onConnected(link); };
    events.closed = [this](PeerLink& link) { onClosed(link); };
    events.data = [this](PeerLink& link, std::string message) {
        if (onData) onData(link.peer(), std::move(message));
    };
    auto* link = new PeerLink(socket, role, self_, tls_, config_, std::move(events), this);
    link->serial = ++lastSerial_;
    std::erase_if(links_, [](const QPointer<PeerLink>& l) { return !l || l->state() == PeerLink::State::closed; });
    links_.emplace_back(link);
    return link;
}

void PeerSession::onIncoming(qintptr descriptor) {
    auto* socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    if (!admits(addressKey(socket->peerAddress()))) {
        socket->abort();
        delete socket;
        return;
    }
    makeLink(socket, PeerLink::Role::invitee)->acceptIncoming();
}

bool PeerSession::admits(const std::string& address) const {
    std::size_t all = 0, incoming = 0, handshakes = 0, fromAddress = 0;
    for (PeerLink* link : liveLinks()) {
        ++all;
        if (link->role() != PeerLink::Role::invitee) continue;
        ++incoming;
        if (link->state() != PeerLink::State::handshaking) continue;
        ++handshakes;
        if (link->address() == address) ++fromAddress;
    }
    const auto limit = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
    return all < limit(config_.maxLinks) && incoming < limit(config_.maxLinks - config_.reservedOutgoing) &&
           handshakes < limit(config_.maxIncomingHandshakes) && fromAddress < limit(config_.maxHandshakesPerAddress);
}

void PeerSession::onConnected(PeerLink& link) {
    for (PeerLink* other : liveLinks()) {
        if (other == &link || other->state() != PeerLink::State::connected || !(other->peer() == link.peer())) {
            continue;
        }
        // Both ends see the same two inviter ids, so both retire the same link.
        PeerLink* loser = link.inviterId() < other->inviterId() ? other : &link;
        loser->retire();
        break;
    }
    if (onPeersChanged) onPeersChanged();
}

void PeerSession::onClosed(PeerLink& link) {
    if (link.invitationWithdrawn() && onInvitationWithdrawn) onInvitationWithdrawn(link.serial);
    if (onPeersChanged) onPeersChanged();
}

std::vector<PeerLink*> PeerSession::liveLinks() const {
    std::vector<PeerLink*> live;
    for (const auto& link : links_) {
        if (link && link->state() != PeerLink::State::closed) live.push_back(link.data());
    }
    return live;
}

}  // namespace quelm::sharing
