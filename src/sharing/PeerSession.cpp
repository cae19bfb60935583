#include "sharing/PeerSession.h"

#include <QTimer>
#include <algorithm>
#include <map>
#include <optional>

namespace quelm::sharing {
namespace {

std::size_t limit(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// Addresses whose recent connections are counted; beyond this many, a new one counts as unseen.
constexpr std::size_t kArrivalsRemembered = 1024;
// Endpoints whose unanswered invitations are counted.
constexpr std::size_t kEndpointsRemembered = 1024;

std::string endpointKey(const std::string& address, quint16 port) { return address + " " + std::to_string(port); }

// Of items from `addresses` (one address an item, oldest item first), the one to give up so that
// one more from `newcomer` fits fairly: the oldest item of the address holding the most (of several
// such, the one `rank` puts first, then the one holding the oldest item), provided that address
// holds more than the newcomer's.
template <typename Rank>
std::optional<std::size_t> oldestOfTheMost(const std::vector<std::string>& addresses, const std::string& newcomer,
                                           Rank rank) {
    std::map<std::string_view, std::size_t> held;
    for (const std::string& address : addresses) ++held[address];
    std::optional<std::size_t> victim;
    std::size_t most = 0, victimRank = 0;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::size_t count = held[addresses[i]], r = rank(addresses[i]);
        if (!victim || count > most || (count == most && r > victimRank)) {
            victim = i;
            most = count;
            victimRank = r;
        }
    }
    const auto newcomerHeld = held.find(newcomer);
    if (!victim || most <= (newcomerHeld == held.end() ? 0 : newcomerHeld->second)) return std::nullopt;
    return victim;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `instance` is a name the machine whose id is `hex` in hex publishes: `hex` itself, or
// `hex #N` (N a positive decimal without a leading zero), as Avahi renames it after a collision,
// which anyone on the link can cause by publishing `hex` first.
bool isNameOf(std::string_view instance, std::string_view hex) {
    if (!instance.starts_with(hex)) return false;
    const std::string_view suffix = instance.substr(hex.size());
    if (suffix.empty()) return true;
    if (!suffix.starts_with(" #")) return false;
    const std::string_view number = suffix.substr(2);
    return !number.empty() && number.front() != '0' && std::ranges::all_of(number, isAsciiDigit);
}

}  // namespace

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
    onListening = nullptr;
    onInvitation = nullptr;
    onInvitationWithdrawn = nullptr;
    onPeersChanged = nullptr;
    onData = nullptr;
    waiting_.clear();
    for (PeerLink* link : liveLinks()) link->close();
}

bool PeerSession::listen() {
    if (!hasIdentity_) return false;  // no peer would accept a link without a key behind our id
    if (!listener_) {
        listener_ = std::make_unique<ConnectionListener>(
            config_.listenAddress, [this](QSslSocket* socket) { onIncoming(socket); },
            [this] {
                if (onListening) onListening();
            });
    }
    return listener_->start();
}

quint16 PeerSession::port() const { return listener_ ? listener_->port() : 0; }

bool PeerSession::isAccepting() const { return listener_ && listener_->isAccepting(); }

void PeerSession::close() {
    // From here on a late connection finds no listener and is refused by the system.
    listener_.reset();
    waiting_.clear();
    unanswered_.clear();
    for (PeerLink* link : liveLinks()) link->close();
}

void PeerSession::invite(const std::string& instance, const QHostAddress& address, quint16 port) {
    if (!hasIdentity_) return;
    const std::string key = addressKey(address);
    WaitingInvite invite{instance, address, port, key, endpointKey(key, port)};
    // A record found again changes nothing; every other endpoint of a name is kept, so a forged
    // record of the name found first cannot hide the machine's own.
    const auto same = [&](const std::string& i, const std::string& e) { return i == instance && e == invite.endpoint; };
    const bool known =
        std::ranges::any_of(waiting_, [&](const WaitingInvite& w) { return same(w.instance, w.endpoint); }) ||
        std::ranges::any_of(liveLinks(), [&](PeerLink* link) {
            return link->role() == PeerLink::Role::inviter && same(link->instance(), endpointOf(*link));
        });
    if (known || isLinkedTo(invite)) return;
    keepWaiting(std::move(invite));
    inviteWaiting();
}

void PeerSession::keepWaiting(WaitingInvite invite) {
    if (waiting_.size() >= limit(config_.maxInvitesWaiting)) {
        // Forged records crowd onto one endpoint; a machine advertises one instance on its own port, so
        // the endpoint holding the most gives up a place (of equals, the one on the busiest address).
        std::vector<std::string> endpoints;
        std::map<std::string, std::size_t, std::less<>> perAddress;
        for (const WaitingInvite& w : waiting_) {
            endpoints.push_back(w.endpoint);
            ++perAddress[w.addressKey];
        }
        const auto victim = oldestOfTheMost(endpoints, invite.endpoint, [&](std::string_view endpoint) {
            const auto it = std::ranges::find(waiting_, endpoint, &WaitingInvite::endpoint);
            return perAddress[it->addressKey];
        });
        if (!victim) return;  // its endpoint already has the most waiting
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(*victim));
    }
    waiting_.push_back(std::move(invite));
}

void PeerSession::inviteWaiting() {
    // A peer may have reached us by its own invitation meanwhile.
    std::erase_if(waiting_, [this](const WaitingInvite& w) { return isLinkedTo(w); });
    while (!waiting_.empty() && liveLinks().size() < limit(config_.maxLinks) &&
           linksWeStarted() < limit(config_.maxLinks - config_.reservedIncoming)) {
        const auto next = nextToInvite();
        if (next == waiting_.end()) return;  // every address waited for has its share out, or is being asked
        const WaitingInvite invite = std::move(*next);
        waiting_.erase(next);
        makeLink(new QSslSocket, PeerLink::Role::inviter)->invite(invite.instance, invite.address, invite.port);
    }
}

std::vector<PeerSession::WaitingInvite>::iterator PeerSession::nextToInvite() {
    // Fewest in flight to the address first; within it, endpoints that have left invitations
    // unanswered go last, so silent instances cannot keep a machine on their address waiting.
    auto next = waiting_.end();
    std::pair<std::size_t, std::size_t> best;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        const std::size_t inFlight = invitesInFlight(it->addressKey);
        if (inFlight >= limit(config_.maxInvitesPerAddress) || isBeingAsked(*it)) continue;
        const auto unanswered = unanswered_.find(it->endpoint);
        const std::pair<std::size_t, std::size_t> rank{inFlight,
                                                       unanswered == unanswered_.end() ? 0 : unanswered->second};
        if (next == waiting_.end() || rank < best) {
            next = it;
            best = rank;
        }
    }
    return next;
}

std::size_t PeerSession::linksWeStarted() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(liveLinks(), [](PeerLink* link) { return link->role() == PeerLink::Role::inviter; }));
}

void PeerSession::countUnanswered(const PeerLink& link) {
    const std::string endpoint = endpointKey(link.address(), link.port());
    if (unanswered_.size() >= kEndpointsRemembered && !unanswered_.contains(endpoint)) {
        // Only endpoints still waited for need their record.
        std::erase_if(unanswered_, [this](const auto& entry) {
            return std::ranges::find(waiting_, entry.first, &WaitingInvite::endpoint) == waiting_.end();
        });
        if (unanswered_.size() >= kEndpointsRemembered) return;
    }
    ++unanswered_[endpoint];
}

void PeerSession::inviteWaitingSoon() {
    if (!waiting_.empty()) QTimer::singleShot(0, this, [this] { inviteWaiting(); });
}

std::size_t PeerSession::invitesInFlight(const std::string& address) const {
    return static_cast<std::size_t>(std::ranges::count_if(liveLinks(), [&](PeerLink* link) {
        const bool unanswered =
            link->state() == PeerLink::State::handshaking || link->state() == PeerLink::State::awaitingAnswer;
        return link->role() == PeerLink::Role::inviter && unanswered && link->address() == address;
    }));
}

std::string PeerSession::endpointOf(const PeerLink& link) { return endpointKey(link.address(), link.port()); }

bool PeerSession::isBeingAsked(const WaitingInvite& invite) const {
    return std::ranges::any_of(liveLinks(), [&](PeerLink* link) {
        const bool unanswered =
            link->state() == PeerLink::State::handshaking || link->state() == PeerLink::State::awaitingAnswer;
        return link->role() == PeerLink::Role::inviter && unanswered &&
               (link->instance() == invite.instance || endpointOf(*link) == invite.endpoint);
    });
}

bool PeerSession::isLinkedTo(const WaitingInvite& invite) const {
    return std::ranges::any_of(liveLinks(), [&](PeerLink* link) {
        const bool linked = link->state() == PeerLink::State::connected || link->state() == PeerLink::State::retiring;
        const bool ours = link->role() == PeerLink::Role::inviter;
        return linked &&
               (isNameOf(invite.instance, toHex(link->peer().id)) || (ours && endpointOf(*link) == invite.endpoint));
    });
}

bool PeerSession::answeredAsItsName(const PeerLink& link) {
    return !link.invitationUnanswered() && link.hasPeer() && isNameOf(link.instance(), toHex(link.peer().id));
}

void PeerSession::forgetInvitationsLike(const PeerLink& link) {
    const std::string endpoint = endpointOf(link);
    // The machine has answered for itself: none of its names is asked again.
    const std::string settled = answeredAsItsName(link) ? toHex(link.peer().id) : std::string();
    std::erase_if(waiting_, [&](const WaitingInvite& w) {
        return w.endpoint == endpoint || (!settled.empty() && isNameOf(w.instance, settled));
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

void PeerSession::onIncoming(QSslSocket* socket) {
    const std::string address = addressKey(socket->peerAddress());
    countArrival(address);
    if (!admits(address)) {
        socket->abort();
        delete socket;
        return;
    }
    makeLink(socket, PeerLink::Role::invitee)->acceptIncoming();
}

bool PeerSession::admits(const std::string& address) {
    std::size_t all = 0, incoming = 0, fromAddress = 0;
    std::vector<PeerLink*> handshakes;  // oldest first
    for (PeerLink* link : liveLinks()) {
        ++all;
        if (link->role() != PeerLink::Role::invitee) continue;
        ++incoming;
        if (link->state() != PeerLink::State::handshaking) continue;
        handshakes.push_back(link);
        if (link->address() == address) ++fromAddress;
    }
    if (fromAddress >= limit(config_.maxHandshakesPerAddress)) return false;
    const bool full = all >= limit(config_.maxLinks) ||
                      incoming >= limit(config_.maxLinks - config_.reservedOutgoing) ||
                      handshakes.size() >= limit(config_.maxIncomingHandshakes);
    if (!full) return true;
    // Whichever limit is reached, an unfinished handshake makes room: the one it frees counts
    // against every limit. Otherwise a few addresses that never finish theirs could hold the
    // links kept for invitations from others while ours are all out.
    std::vector<std::string> addresses;
    for (PeerLink* link : handshakes) addresses.push_back(link->address());
    // Of addresses holding as many, the one that has connected the most lately gives up a handshake:
    // it is the one reconnecting in a loop.
    const auto victim = oldestOfTheMost(addresses, address, [this](std::string_view a) {
        const auto it = arrivals_.find(a);
        return it == arrivals_.end() ? 0 : it->second.count;
    });
    if (!victim) return false;
    handshakes[*victim]->drop();
    return true;
}

void PeerSession::countArrival(const std::string& address) {
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds window(config_.handshakeTimeoutMs);
    const auto stale = [&](const Arrivals& a) { return now - a.since > window; };
    if (arrivals_.size() >= kArrivalsRemembered) {
        std::erase_if(arrivals_, [&](const auto& entry) { return stale(entry.second); });
    }
    if (arrivals_.size() >= kArrivalsRemembered && !arrivals_.contains(address)) return;
    Arrivals& arrivals = arrivals_[address];
    if (stale(arrivals)) arrivals = {0, now};
    ++arrivals.count;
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
    inviteWaitingSoon();  // an invitation of ours may have been answered
    if (onPeersChanged) onPeersChanged();
}

void PeerSession::onClosed(PeerLink& link) {
    if (link.invitationUnanswered()) countUnanswered(link);
    // One invitation a machine however many records name its endpoint; a name answered by the
    // machine it names is not asked again at another endpoint.
    if (link.role() == PeerLink::Role::inviter) forgetInvitationsLike(link);
    inviteWaitingSoon();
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
