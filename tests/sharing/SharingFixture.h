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
    config.inviteTimeoutMs = 2000;
    config.handshakeTimeoutMs = 1500;
    config.pingIntervalMs = 100;
    config.livenessTimeoutMs = 1000;
    config.cardIntervalMs = 300;
    return config;
}

}  // namespace quelm::sharing::testing
