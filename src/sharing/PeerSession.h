#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sharing/PeerID.h"
#include "sharing/PeerLink.h"
#include "sharing/SessionConfig.h"
#include "sharing/TlsIdentity.h"

namespace quelm::sharing {

// This machine's one sharing session: the TLS listener for invitations and every link to another
// machine. It keeps at most one live link per peer: when two machines invite each other and both
// accept, both ends keep the link whose inviter has the smaller id and retire the other. Peer ids
// are bound to TLS keys, so only the peer itself can open a second link under its id.
//
// The callbacks run inside socket handlers; the owner must defer any work that could re-enter.
class PeerSession : public QObject {
public:
    // `self.id` is what our hellos say; peers accept it only if `identity`'s key gives it.
    PeerSession(PeerID self, const TlsIdentity& identity, SessionConfig config, QObject* parent = nullptr);
    ~PeerSession() override;

    // Starts accepting invitations; false if no port could be opened or there is no key to speak with.
    bool listen();
    quint16 port() const;
    // Stops accepting and says goodbye on every link, pending invitations included.
    void close();

    void invite(const std::string& instance, const QHostAddress& address, quint16 port);
    // True while our invitation to this advertised instance is out, or its peer is connected.
    bool isInvitingOrConnected(const std::string& instance) const;

    // Each connected peer once, in the order their links connected.
    std::vector<PeerID> connectedPeers() const;
    // Sends one message to every connected peer; a failure on one link touches no other.
    void sendToAll(std::string_view message);
    // Links not yet closed, of every state.
    std::size_t linkCount() const { return liveLinks().size(); }

    // An invitation's answer; both calls are harmless once the inviter's link has gone.
    struct Reply {
        std::uint64_t invitation;  // as reported to onInvitationWithdrawn
        std::string address;       // the inviter's, as addressKey gives it
        std::function<bool()> inviterPresent;
        std::function<void(bool)> answer;
    };
    std::function<void(const PeerID& peer, Reply reply)> onInvitation;
    // The inviter of an unanswered invitation has gone, so it can no longer be accepted.
    std::function<void(std::uint64_t invitation)> onInvitationWithdrawn;
    std::function<void()> onPeersChanged;
    std::function<void(const PeerID& peer, std::string message)> onData;

private:
    class Listener;

    PeerLink* makeLink(QSslSocket* socket, PeerLink::Role role);
    void onIncoming(qintptr descriptor);
    // Whether a connection from `address` may start a handshake now, within every limit.
    bool admits(const std::string& address) const;
    void onConnected(PeerLink& link);
    void onClosed(PeerLink& link);
    std::vector<PeerLink*> liveLinks() const;

    PeerID self_;
    QSslConfiguration tls_;
    bool hasIdentity_;
    SessionConfig config_;
    std::unique_ptr<Listener> listener_;
    std::vector<QPointer<PeerLink>> links_;
    std::uint64_t lastSerial_ = 0;
};

// Lower-case hex of raw bytes: how a peer id is advertised.
std::string toHex(std::string_view bytes);

}  // namespace quelm::sharing
