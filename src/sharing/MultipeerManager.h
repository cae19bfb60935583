#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "core/Signal.h"
#include "core/SplitMix64.h"
#include "sharing/Discovery.h"
#include "sharing/PeerID.h"
#include "sharing/PeerSession.h"
#include "sharing/SessionConfig.h"
#include "sharing/TlsIdentity.h"

namespace quelm {

// Nearby sharing: while on, finds other machines running Quelm on the local network, invites each
// one, holds one incoming invitation at a time for the user, and exchanges scene identifiers with
// the machines connected. Lives on the main thread and its Qt event loop; every published value
// changes there, and its signal fires after each change.
class MultipeerManager {
public:
    static constexpr const char* kServiceType = "quelm-calm";

    // Uses Avahi for discovery and default timings.
    MultipeerManager();
    // The card and its queue keep time on `clock`; the links keep real time.
    MultipeerManager(std::unique_ptr<sharing::Discovery> discovery, sharing::SessionConfig config,
                     const Clock& clock = RealClock::shared());
    virtual ~MultipeerManager();
    MultipeerManager(const MultipeerManager&) = delete;
    MultipeerManager& operator=(const MultipeerManager&) = delete;

    const PeerID& myPeerID() const { return myPeerID_; }

    // Published values.
    bool isEnabled() const { return isEnabled_; }
    const std::vector<PeerID>& connectedPeers() const { return connectedPeers_; }
    const std::optional<std::string>& receivedSceneID() const { return receivedSceneID_; }
    const std::optional<PeerInvitation>& pendingInvitation() const { return pendingInvitation_; }
    // Invitations waiting their turn for the card.
    std::size_t invitationsWaiting() const { return waiting_.size(); }
    // The host clears the received identifier once it has acted on it.
    void setReceivedSceneID(std::optional<std::string> sceneID);

    Signal<> isEnabledChanged;
    Signal<> connectedPeersChanged;
    Signal<> receivedSceneIDChanged;
    Signal<> pendingInvitationChanged;

    virtual void startSharing();
    virtual void stopSharing();
    virtual void acceptInvitation();
    virtual void declineInvitation();
    virtual void send(const std::string& sceneID);

private:
    // Seconds on the manager's clock.
    using Time = std::chrono::duration<double>;
    static constexpr Time kNever{-std::numeric_limits<double>::infinity()};

    // An invitation that arrived while the card was taken, waiting its turn.
    struct Waiting {
        PeerID peer;
        sharing::PeerSession::Reply reply;
        Time arrivedAt;
    };
    // What decides an address's turn at the card.
    struct AddressRecord {
        Time shownAt = kNever;
        // Invitations kept past the inviter's own timeout since it was last shown. Invitations
        // sent out of turn are declined and held back, and cost nothing more: a machine that
        // shares its address with another sender, or whose own invitations were multiplied by
        // forged records, keeps the place it has.
        std::size_t misbehaved = 0;
        Time lastSeen;
    };

    // Advertises our instance on the session's port, and looks for others.
    void advertise();
    void onFound(const sharing::Discovery::Endpoint& endpoint);
    void onInvitation(const PeerID& peer, const sharing::PeerSession::Reply& reply);
    void onInvitationWithdrawn(std::uint64_t invitation);
    // Further invitations from `address` are declined for a while, so the card cannot flicker.
    void holdBack(const std::string& address);
    bool isHeldBack(const std::string& address);
    // Queues an invitation, in place of the one that would go last if it goes before that one;
    // declines whichever finds no place.
    void wait(Waiting invitation);
    // Invitations go in this order: the address shown longest ago (never counts as longest), then of
    // those the one that has misbehaved the fewest times since.
    using Turn = std::pair<Time, std::size_t>;
    Turn turnOf(const std::string& address) const;
    // Drops a waiting invitation whose inviter has gone.
    std::vector<Waiting>::iterator forget(std::vector<Waiting>::iterator waiting);
    // Declines an invitation that finds no place.
    void turnAway(const sharing::PeerSession::Reply& reply);
    void countMisbehaviour(const std::string& address);
    // Whether an invitation that ends unanswered now was kept open past the inviter's own timeout;
    // if so, it counts against its address.
    bool keptTooLong(const std::string& address, Time arrivedAt);
    Time now() const { return Time(clock_.now()); }
    AddressRecord& recordOf(const std::string& address);
    // Shows the next waiting invitation, once the card is free and the last one old enough.
    void showNextCard();
    void show(Waiting invitation);
    void onData(std::string message);
    void refreshPeers();
    void answerPending(bool accept);
    // Runs `step` on the main queue after the work already queued, unless the manager is gone.
    void queue(std::function<void()> step);
    // Like `queue`, but dropped if sharing has stopped (or stopped and restarted) meanwhile.
    void queueWhileSharing(std::function<void()> step);

    const Clock& clock_;
    sharing::TlsIdentity identity_;  // made per manager; our peer id is derived from its key
    PeerID myPeerID_;
    std::chrono::milliseconds holdBackTime_;
    std::chrono::milliseconds keptTooLongAfter_;
    std::chrono::milliseconds cardInterval_;
    std::size_t cardQueueLength_;
    std::unique_ptr<sharing::Discovery> discovery_;
    std::unique_ptr<sharing::PeerSession> session_;
    QObject queueContext_;
    std::uint64_t period_ = 0;  // counts periods of sharing
    bool isEnabled_ = false;
    std::vector<PeerID> connectedPeers_;
    std::optional<std::string> receivedSceneID_;
    std::optional<PeerInvitation> pendingInvitation_;
    std::uint64_t pendingSerial_ = 0;  // the session's number for the pending invitation
    std::string pendingAddress_;
    Time pendingArrivedAt_;
    std::map<std::string, Time> heldBackUntil_;
    std::vector<Waiting> waiting_;  // in arrival order
    std::map<std::string, AddressRecord> addresses_;
    Time nextCardAt_ = kNever;  // no new card before this, unless the user answers
    QTimer nextCardTimer_;
};

// "Adjective Noun #NN"; it carries nothing about the user or the machine.
std::string displayName(SplitMix64& rng);
// The display name from the system's random generator, as drawn once per launch.
std::string randomDisplayName();

}  // namespace quelm
