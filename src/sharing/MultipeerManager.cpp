#include "sharing/MultipeerManager.h"

#include <QUuid>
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

MultipeerManager::MultipeerManager(std::unique_ptr<sharing::Discovery> discovery, sharing::SessionConfig config)
    : identity_(sharing::TlsIdentity::generate()),
      myPeerID_{randomDisplayName(), identity_.peerId()},
      holdBackTime_(config.invitationHoldBackMs),
      discovery_(std::move(discovery)),
      session_(std::make_unique<sharing::PeerSession>(myPeerID_, identity_, std::move(config))) {
    // Session events arrive inside socket handlers: each becomes one step on the main queue.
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
    // Without a port nobody could answer our advertisement, so sharing runs and finds nobody.
    if (session_->listen()) discovery_->start(sharing::toHex(myPeerID_.id), session_->port());
    isEnabledChanged.emit();
}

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
    if (pendingInvitation_) {
        pendingInvitation_.reset();  // dropped unanswered: the link has already been closed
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
    pendingInvitationChanged.emit();
}

void MultipeerManager::onFound(const sharing::Discovery::Endpoint& endpoint) {
    if (!isEnabled_ || endpoint.instance == sharing::toHex(myPeerID_.id)) return;
    // Several addresses of one machine are found together: one invitation is enough, and a peer
    // already connected needs none.
    if (session_->isInvitingOrConnected(endpoint.instance)) return;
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
    if (pendingInvitation_) {
        holdBack(reply.address);
        reply.answer(false);
        return;
    }
    pendingInvitation_ =
        PeerInvitation{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), peer, reply.answer};
    pendingSerial_ = reply.invitation;
    pendingAddress_ = reply.address;
    pendingInvitationChanged.emit();
}

void MultipeerManager::onInvitationWithdrawn(std::uint64_t invitation) {
    // A card for an inviter that has gone could never be accepted; taking it down also lets the
    // next invitation through instead of declining it.
    if (!pendingInvitation_ || pendingSerial_ != invitation) return;
    holdBack(pendingAddress_);
    pendingInvitation_.reset();
    pendingInvitationChanged.emit();
}

void MultipeerManager::holdBack(const std::string& address) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(heldBackUntil_, [now](const auto& entry) { return entry.second <= now; });
    heldBackUntil_[address] = now + holdBackTime_;
}

bool MultipeerManager::isHeldBack(const std::string& address) {
    const auto it = heldBackUntil_.find(address);
    return it != heldBackUntil_.end() && it->second > std::chrono::steady_clock::now();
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
