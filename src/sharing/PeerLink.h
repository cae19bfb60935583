#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslSocket>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>

#include "sharing/PeerID.h"
#include "sharing/SessionConfig.h"
#include "sharing/TlsIdentity.h"
#include "sharing/WireFormat.h"

namespace quelm::sharing {

// One encrypted link to another machine, from the first TLS byte to its close.
//
// The inviter connects, both sides send a hello, the inviter sends an invite, and the invitee's
// user answers it. A hello counts only if its id is the one the sender's certificate key gives, so
// nobody can speak under another machine's id. Only an accepted link carries data; any frame out
// of turn, a malformed or oversized frame, a flood, or silence past a deadline closes the link.
class PeerLink : public QObject {
public:
    enum class Role { inviter, invitee };
    enum class State {
        handshaking,      // TLS, hellos, and (invitee) the invite
        awaitingAnswer,   // inviter: invite sent, waiting for accept or decline
        awaitingConsent,  // invitee: invite received, waiting for the user
        connected,
        retiring,  // a second link to the same peer won; delivers nothing, closes soon
        closed,
    };

    struct Events {
        std::function<void(PeerLink&)> invited;
        std::function<void(PeerLink&)> connected;
        std::function<void(PeerLink&)> closed;
        std::function<void(PeerLink&, std::string)> data;
    };

    // Takes ownership of `socket`. `tls` carries this machine's certificate, whose key gives
    // `self.id`.
    PeerLink(QSslSocket* socket, Role role, const PeerID& self, const QSslConfiguration& tls,
             const SessionConfig& config, Events events, QObject* parent);

    // Inviter: connects to the advertised endpoint and sends the invite once encrypted.
    void invite(const std::string& instance, const QHostAddress& address, quint16 port);
    // Invitee: the TCP connection is already accepted; runs the server side of the handshake.
    void acceptIncoming();

    // Invitee, while awaiting consent: the user's answer.
    void answer(bool accept);
    // Connected links only; false if the message is too long or the link is not connected.
    bool send(std::string_view message);
    // Says goodbye and delivers nothing more; the link closes at the peer's goodbye or, whatever
    // the peer does, after one liveness timeout.
    void retire();
    // Says goodbye (once encrypted) and closes.
    void close();
    // Closes at once without a word, as a refused connection is.
    void drop();

    Role role() const { return role_; }
    State state() const { return state_; }
    bool hasPeer() const { return hasPeer_; }
    const PeerID& peer() const { return peer_; }
    const std::string& instance() const { return instance_; }
    // The other machine's address, as the owner's limits count it (IPv4-mapped shown as IPv4).
    const std::string& address() const { return address_; }
    // Closed while its invitation waited for our user: the inviter withdrew, vanished or broke off.
    bool invitationWithdrawn() const { return invitationWithdrawn_; }
    // Inviter: closed before the other side answered our invitation; a decline is an answer.
    bool invitationUnanswered() const { return invitationUnanswered_; }
    // Inviter: the port we invited.
    quint16 port() const { return port_; }
    // Tells this link's invitation apart from any other, for the owner's bookkeeping.
    std::uint64_t serial = 0;
    // The id of the side that sent the invite: both ends of a pair agree on it.
    const std::string& inviterId() const { return role_ == Role::inviter ? self_.id : peer_.id; }

private:
    void startServerTls();
    void onEncrypted();
    void onReadyRead();
    bool handleFrame(const Frame& frame);
    bool handleHello(const Frame& frame);
    bool takeToken();
    void write(const std::string& bytes);
    void setState(State state);
    void armDeadline(int ms);
    enum class Ending { goodbye, quiet, abort };
    void finish(Ending ending);
    void onDeadline();

    QSslSocket* socket_;
    Role role_;
    PeerID self_;
    SessionConfig config_;
    Events events_;
    State state_ = State::handshaking;
    bool encrypted_ = false;
    bool tlsStarted_ = false;
    bool hasPeer_ = false;
    bool answered_ = false;  // invitee: our user answered; inviter: the other side declined
    bool invitationWithdrawn_ = false;
    bool invitationUnanswered_ = false;
    quint16 port_ = 0;
    PeerID peer_;
    std::string instance_;
    std::string address_;
    FrameReader reader_;
    QTimer deadline_;
    QTimer ping_;
    QElapsedTimer bucketClock_;
    double tokens_;
};

// An address as limits count it: IPv4-mapped IPv6 addresses in their IPv4 form.
std::string addressKey(const QHostAddress& address);

}  // namespace quelm::sharing
