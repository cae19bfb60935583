#include "sharing/MultipeerManager.h"

#include <QUuid>
#include <algorithm>
#include <array>
#include <span>

#include "core/SceneKind.h"
#include "core/SystemRandom.h"
#include "sharing/AvahiDiscovery.h"
#include "sharing/PeerSession.h"
#include "sharing/WireFormat.h"

namespace quelm {
namespace {

constexpr std::array<std::string_view, 6> kAdjectives = {"Quiet", "Gentle", "Calm", "Soft", "Still", "Warm"};
constexpr std::array<std::string_view, 5> kNouns = {"Listener", "Observer", "Drifter", "Watcher", "Dreamer"};

// Addresses whose turns are remembered, the most recently active ones; any other counts as never
// shown and as never having misbehaved. Enough for every address of a crowd to have had its turn
// before it comes round again.
constexpr std::size_t kAddressesRemembered = 256;

// A message counts only as the exact UTF-8 text of a scene identifier: no trimming, no case folding.
bool isSceneMessage(const std::string& message) {
    return sharing::isStrictUtf8(message) && SceneKind::fromRawValue(message).has_value();
}

}  // namespace

std::string displayName(SplitMix64& rng) {
    std::string name(pickElement(rng, std::span<const std::string_view>(kAdjectives)));
    name += ' ';
    name += pickElement(rng, std::span<const std::string_view>(kNouns));
    name += " #";
    name += std::to_string(10 + boundedDraw(rng, 90));
    return name;
}

std::string randomDisplayName() {
    SplitMix64 rng = systemRandom();
    return displayName(rng);
}

MultipeerManager::MultipeerManager()
    : MultipeerManager(std::make_unique<sharing::AvahiDiscovery>(), sharing::SessionConfig{}) {}

MultipeerManager::MultipeerManager(std::unique_ptr<sharing::Discovery> discovery, sharing::SessionConfig config,
                                   const Clock& clock)
    : clock_(clock),
      identity_(sharing::TlsIdentity::generate()),
      myPeerID_{randomDisplayName(), identity_.peerId()},
      holdBackTime_(config.invitationHoldBackMs),
      // Our bound on an invitation is the inviter's timeout plus the handshake allowance; one that
      // lasts well into that allowance was not withdrawn when its inviter's time ran out.
      keptTooLongAfter_(config.inviteTimeoutMs + config.handshakeTimeoutMs / 2),
      cardInterval_(config.cardIntervalMs),
      cardQueueLength_(static_cast<std::size_t>(std::max(config.cardQueueLength, 1))),
      discovery_(std::move(discovery)),
      session_(std::make_unique<sharing::PeerSession>(myPeerID_, identity_, std::move(config))) {
    // Session events arrive inside socket handlers: each becomes one step on the main queue.
    session_->onListening = [this] { queueWhileSharing([this] { advertise(); }); };
    session_->onInvitation = [this](const PeerID& peer, sharing::PeerSession::Reply reply) {
        queueWhileSharing([this, peer, reply = std::move(reply)] { onInvitation(peer, reply); });
    };
    session_->onInvitationWithdrawn = [this](std::uint64_t invitation) {
        queue([this, invitation] { onInvitationWithdrawn(invitation); });
    };
    session_->onPeersChanged = [this] { queue([this] { refreshPeers(); }); };
    session_->onData = [this](const PeerID&, std::string message) {
        if (!isSceneMessage(message)) return;
        queueWhileSharing([this, message = std::move(message)] { onData(message); });
    };
    discovery_->onFound = [this](const sharing::Discovery::Endpoint& endpoint) { onFound(endpoint); };
    nextCardTimer_.setSingleShot(true);
    QObject::connect(&nextCardTimer_, &QTimer::timeout, [this] { showNextCard(); });
}

MultipeerManager::~MultipeerManager() {
    discovery_->stop();
    session_->close();
}

void MultipeerManager::setReceivedSceneID(std::optional<std::string> sceneID) {
    if (receivedSceneID_ == sceneID) return;
    receivedSceneID_ = std::move(sceneID);
    receivedSceneIDChanged.emit();
}

void MultipeerManager::startSharing() {
    if (isEnabled_) return;
    isEnabled_ = true;
    ++period_;
    // Without a port nobody could answer our advertisement: it waits until the session listens.
    if (session_->listen()) advertise();
    isEnabledChanged.emit();
}

void MultipeerManager::advertise() { discovery_->start(sharing::toHex(myPeerID_.id), session_->port()); }

void MultipeerManager::stopSharing() {
    const bool wasEnabled = isEnabled_;
    isEnabled_ = false;
    discovery_->stop();
    session_->close();
    if (wasEnabled) isEnabledChanged.emit();
    // Cleared now rather than in a later step; steps queued before this one check the period.
    if (!connectedPeers_.empty()) {
        connectedPeers_.clear();
        connectedPeersChanged.emit();
    }
    // Dropped unanswered: their links have already been closed.
    waiting_.clear();
    nextCardTimer_.stop();
    nextCardAt_ = kNever;
    if (pendingInvitation_) {
        pendingInvitation_.reset();
        pendingInvitationChanged.emit();
    }
}

void MultipeerManager::acceptInvitation() { answerPending(true); }

void MultipeerManager::declineInvitation() { answerPending(false); }

void MultipeerManager::send(const std::string& sceneID) {
    if (session_->connectedPeers().empty()) return;
    session_->sendToAll(sceneID);
}

void MultipeerManager::answerPending(bool accept) {
    std::optional<PeerInvitation> invitation = std::move(pendingInvitation_);
    pendingInvitation_.reset();
    if (!invitation) return;
    if (!accept) holdBack(pendingAddress_);
    invitation->handler(accept);
    nextCardAt_ = now();  // the user is here: the next card need not wait
    pendingInvitationChanged.emit();
    showNextCard();
}

void MultipeerManager::onFound(const sharing::Discovery::Endpoint& endpoint) {
    if (!isEnabled_ || endpoint.instance == sharing::toHex(myPeerID_.id)) return;
    // Several addresses of one machine are found together: the session sends one invitation, and
    // none to a peer already connected.
    session_->invite(endpoint.instance, endpoint.address, endpoint.port);
}

void MultipeerManager::onInvitation(const PeerID& peer, const sharing::PeerSession::Reply& reply) {
    // An inviter that broke off before this step ran (withdrew, vanished, or broke the protocol)
    // leaves nothing to answer, so it never reaches the user.
    if (!reply.inviterPresent()) return;
    // Held back, it is declined without renewing the hold: the address gets its next chance on time.
    if (isHeldBack(reply.address)) {
        reply.answer(false);
        return;
    }
    // One card or place in the queue per address.
    const bool addressWaits =
        std::ranges::any_of(waiting_, [&](const Waiting& w) { return w.reply.address == reply.address; });
    if ((pendingInvitation_ && pendingAddress_ == reply.address) || addressWaits) {
        holdBack(reply.address);
        reply.answer(false);
        return;
    }
    wait({peer, reply, now()});
    showNextCard();
}

void MultipeerManager::onInvitationWithdrawn(std::uint64_t invitation) {
    const auto waited = std::ranges::find(waiting_, invitation, [](const Waiting& w) { return w.reply.invitation; });
    if (waited != waiting_.end()) forget(waited);
    // A card for an inviter that has gone could never be accepted; taking it down also lets the
    // next invitation through.
    if (!pendingInvitation_ || pendingSerial_ != invitation) return;
    holdBack(pendingAddress_);
    keptTooLong(pendingAddress_, pendingArrivedAt_);
    pendingInvitation_.reset();
    pendingInvitationChanged.emit();
    showNextCard();
}

void MultipeerManager::wait(Waiting invitation) {
    if (waiting_.size() >= cardQueueLength_) {
        // The one that would go last gives up its place to a newcomer that would go before it: an
        // address that was shown more recently, or that keeps its invitations open past their
        // time, cannot keep a newcomer out.
        auto last = waiting_.begin();
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (turnOf(it->reply.address) >= turnOf(last->reply.address)) last = it;
        }
        if (turnOf(invitation.reply.address) >= turnOf(last->reply.address)) {
            turnAway(invitation.reply);
            return;
        }
        const sharing::PeerSession::Reply displaced = std::move(last->reply);
        waiting_.erase(last);
        turnAway(displaced);
    }
    waiting_.push_back(std::move(invitation));
}

void MultipeerManager::turnAway(const sharing::PeerSession::Reply& reply) {
    holdBack(reply.address);
    reply.answer(false);
}

std::vector<MultipeerManager::Waiting>::iterator MultipeerManager::forget(std::vector<Waiting>::iterator waiting) {
    // Kept waiting to our bound, it is held back as a card that lapses is; withdrawn in time, not.
    if (keptTooLong(waiting->reply.address, waiting->arrivedAt)) holdBack(waiting->reply.address);
    return waiting_.erase(waiting);
}

MultipeerManager::Turn MultipeerManager::turnOf(const std::string& address) const {
    const auto it = addresses_.find(address);
    if (it == addresses_.end()) return {kNever, 0};
    return {it->second.shownAt, it->second.misbehaved};
}

void MultipeerManager::countMisbehaviour(const std::string& address) { ++recordOf(address).misbehaved; }

bool MultipeerManager::keptTooLong(const std::string& address, Time arrivedAt) {
    if (now() - arrivedAt < keptTooLongAfter_) return false;
    countMisbehaviour(address);
    return true;
}

MultipeerManager::AddressRecord& MultipeerManager::recordOf(const std::string& address) {
    const Time now = this->now();
    if (!addresses_.contains(address) && addresses_.size() >= kAddressesRemembered) {
        addresses_.erase(
            std::ranges::min_element(addresses_, {}, [](const auto& entry) { return entry.second.lastSeen; }));
    }
    AddressRecord& record = addresses_[address];
    record.lastSeen = now;
    return record;
}

void MultipeerManager::showNextCard() {
    if (pendingInvitation_) return;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        it = it->reply.inviterPresent() ? std::next(it) : forget(it);
    }
    if (waiting_.empty()) return;
    // On a clock that is not real time, the timer only looks again; the card waits for the clock.
    const Time now = this->now();
    if (now < nextCardAt_) {
        nextCardTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(nextCardAt_ - now));
        return;
    }
    auto next = waiting_.begin();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (turnOf(it->reply.address) < turnOf(next->reply.address)) next = it;
    }
    Waiting invitation = std::move(*next);
    waiting_.erase(next);
    show(std::move(invitation));
}

void MultipeerManager::show(Waiting invitation) {
    const Time now = this->now();
    recordOf(invitation.reply.address) = {now, 0, now};
    nextCardAt_ = now + cardInterval_;
    pendingInvitation_ = PeerInvitation{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                                        std::move(invitation.peer), std::move(invitation.reply.answer)};
    pendingSerial_ = invitation.reply.invitation;
    pendingAddress_ = invitation.reply.address;
    pendingArrivedAt_ = invitation.arrivedAt;
    pendingInvitationChanged.emit();
}

void MultipeerManager::holdBack(const std::string& address) {
    const Time now = this->now();
    std::erase_if(heldBackUntil_, [now](const auto& entry) { return entry.second <= now; });
    heldBackUntil_[address] = now + holdBackTime_;
}

bool MultipeerManager::isHeldBack(const std::string& address) {
    const auto it = heldBackUntil_.find(address);
    return it != heldBackUntil_.end() && it->second > now();
}

void MultipeerManager::onData(std::string message) {
    receivedSceneID_ = std::move(message);
    receivedSceneIDChanged.emit();
}

void MultipeerManager::refreshPeers() {
    std::vector<PeerID> peers = session_->connectedPeers();
    if (peers == connectedPeers_) return;
    connectedPeers_ = std::move(peers);
    connectedPeersChanged.emit();
}

void MultipeerManager::queue(std::function<void()> step) {
    QMetaObject::invokeMethod(&queueContext_, std::move(step), Qt::QueuedConnection);
}

void MultipeerManager::queueWhileSharing(std::function<void()> step) {
    queue([this, period = period_, step = std::move(step)] {
        if (isEnabled_ && period == period_) step();
    });
}

}  // namespace quelm
