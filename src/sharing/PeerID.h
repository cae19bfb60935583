#pragma once

#include <functional>
#include <string>

namespace quelm {

// One machine taking part in nearby sharing. The display name is anonymous and need not be unique;
// `id` (16 bytes derived from the machine's TLS key, made at launch) tells machines apart.
struct PeerID {
    std::string displayName;
    std::string id;

    friend bool operator==(const PeerID& a, const PeerID& b) { return a.id == b.id; }
};

// An incoming invitation waiting for the user's answer. `handler(true)` joins the inviter to this
// machine's session, `handler(false)` declines; an answer to an inviter that has gone does nothing.
struct PeerInvitation {
    std::string id;  // a fresh UUID
    PeerID peerID;
    std::function<void(bool accept)> handler;
};

}  // namespace quelm
