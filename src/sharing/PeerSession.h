#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sharing/ConnectionListener.h"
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

    // Starts accepting invitations. Whether it listens now: if no port can be opened yet, it keeps
    // trying, less often while it fails, and calls onListening once it listens. Without a key to
    // speak with it never listens.
    bool listen();
    quint16 port() const;
    // Listening, and not waiting to try again after the system refused a connection its descriptor.
    bool isAccepting() const;
    // Stops accepting and says goodbye on every link, pending invitations included.
    void close();

    // Invites at once if a slot is free within the limits; otherwise the invitation waits and goes
    // out as soon as one frees. One invitation is out to an instance or an endpoint at a time: the
    // other endpoints found for an instance wait, and are asked in turn while each fails.
    void invite(const std::string& instance, const QHostAddress& address, quint16 port);
    // Invitations of ours waiting for a slot.
    std::size_t invitationsWaiting() const { return waiting_.size(); }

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
    // The port opened on a later try than listen()'s own.
    std::function<void()> onListening;
    std::function<void(const PeerID& peer, Reply reply)> onInvitation;
    // The inviter of an unanswered invitation has gone, so it can no longer be accepted.
    std::function<void(std::uint64_t invitation)> onInvitationWithdrawn;
    std::function<void()> onPeersChanged;
    std::function<void(const PeerID& peer, std::string message)> onData;

private:
    struct WaitingInvite {
        std::string instance;
        QHostAddress address;
        quint16 port;
        std::string addressKey;
        std::string endpoint;  // address and port
    };

    PeerLink* makeLink(QSslSocket* socket, PeerLink::Role role);
    void onIncoming(QSslSocket* socket);
    // Whether a connection from `address` may start a handshake now, within every limit; when only
    // the share of unfinished handshakes is full, makes room in it if that is fair.
    bool admits(const std::string& address);
    // Counts a connection from `address` among its recent ones.
    void countArrival(const std::string& address);
    // Keeps an invitation for a free slot; when the list is full, makes room as admits() does, or drops it.
    void keepWaiting(WaitingInvite invite);
    // Sends waiting invitations while slots are free, fewest in flight to their address first.
    void inviteWaiting();
    void inviteWaitingSoon();
    // The waiting invitation to send next, or end() if every address waited for has its share out.
    std::vector<WaitingInvite>::iterator nextToInvite();
    std::size_t linksWeStarted() const;
    void countUnanswered(const PeerLink& link);
    std::size_t invitesInFlight(const std::string& address) const;
    static std::string endpointOf(const PeerLink& link);
    // Our invitation to its instance or to its endpoint is out.
    bool isBeingAsked(const WaitingInvite& invite) const;
    // A link to the machine it names is up, or one of ours to its endpoint.
    bool isLinkedTo(const WaitingInvite& invite) const;
    // Whether the invitation on `link` was answered by the machine its instance names, under its
    // own name or one Avahi gave it after a collision: only its own key gives that id. Any other
    // machine answering there speaks for its endpoint alone.
    static bool answeredAsItsName(const PeerLink& link);
    // Once our invitation on `link` has ended: drops those waiting for its endpoint, and if the
    // machine its instance names answered, those for any of that machine's names.
    void forgetInvitationsLike(const PeerLink& link);
    void onConnected(PeerLink& link);
    void onClosed(PeerLink& link);
    std::vector<PeerLink*> liveLinks() const;

    PeerID self_;
    QSslConfiguration tls_;
    bool hasIdentity_;
    SessionConfig config_;
    std::unique_ptr<ConnectionListener> listener_;
    std::vector<QPointer<PeerLink>> links_;
    std::vector<WaitingInvite> waiting_;  // oldest first
    // Connections from each address within one handshake timeout, so that an address reconnecting
    // in a loop is told apart from one that is not.
    struct Arrivals {
        std::size_t count = 0;
        std::chrono::steady_clock::time_point since;
    };
    std::map<std::string, Arrivals, std::less<>> arrivals_;
    // Our invitations that each endpoint left unanswered (it timed out, failed or vanished) while sharing.
    std::map<std::string, std::size_t, std::less<>> unanswered_;
    std::uint64_t lastSerial_ = 0;
};

// Lower-case hex of raw bytes: how a peer id is advertised.
std::string toHex(std::string_view bytes);

}  // namespace quelm::sharing
