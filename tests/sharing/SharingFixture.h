#pragma once

#include <gtest/gtest.h>

#include "TestPeers.h"
#include "sharing/MultipeerManager.h"
#include "sharing/PeerSession.h"

namespace quelm::sharing::testing {

// Loopback only, with timings short enough to watch every deadline pass.
inline SessionConfig fastConfig() {
    SessionConfig config;
    config.listenAddress = QHostAddress::LocalHost;
    // Long enough for a TLS handshake on a loaded machine under the sanitisers.
    config.inviteTimeoutMs = 5000;
    config.handshakeTimeoutMs = 5000;
    config.pingIntervalMs = 100;
    config.livenessTimeoutMs = 10000;  // a hundred pings: a live link outlasts a loaded machine's stalls
    config.cardIntervalMs = 300;
    return config;
}

}  // namespace quelm::sharing::testing
