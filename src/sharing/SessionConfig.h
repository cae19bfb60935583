#pragma once

#include <QHostAddress>

namespace quelm::sharing {

// Timings and limits of the sharing session. Tests shorten the timings.
struct SessionConfig {
    QHostAddress listenAddress = QHostAddress::Any;
    int inviteTimeoutMs = 10000;    // an invitation not answered by then is withdrawn
    int handshakeTimeoutMs = 5000;  // TLS plus the peer's hello (and invite) must arrive by then
    int pingIntervalMs = 1000;      // liveness frames on a connected link
    int livenessTimeoutMs = 4000;   // a connected link silent for this long is dropped
    int maxLinks = 32;              // links of every state together; more connections are refused
    // Connections we did not start never take the last slots, so our own invitations still go out,
    // and links we started never take the last ones either, so invitations from others find room...
    int reservedOutgoing = 8;
    int reservedIncoming = 8;
    // ...and unfinished incoming handshakes have a share of their own, smaller still from one address;
    // when it is full, a newcomer from an address holding fewer pushes out the oldest handshake of the
    // address holding the most, so misbehaving addresses cannot keep another machine from the user.
    int maxIncomingHandshakes = 16;
    int maxHandshakesPerAddress = 4;
    // Our own invitations in flight to one address; the others wait, a bounded number in all, for a
    // free slot, so a host advertising many silent instances cannot keep us from inviting anyone else.
    int maxInvitesPerAddress = 4;
    int maxInvitesWaiting = 32;
    // After an invitation from an address ends unaccepted, its next ones are declined for this long.
    int invitationHoldBackMs = 3000;
    // The card appears at most once in this long, unless the user has answered the last one...
    int cardIntervalMs = 3000;
    // ...and invitations that arrive meanwhile wait their turn, one per address, this many in all.
    int cardQueueLength = 4;
    double framesPerSecond = 32;              // sustained frame rate a peer may send...
    double frameBurst = 64;                   // ...and the burst above it; beyond either the link is dropped
    qint64 maxPendingWriteBytes = 64 * 1024;  // a peer that stops reading is dropped
};

}  // namespace quelm::sharing
