#pragma once

#include <string>

#include "host/HostServices.h"

namespace quelm {

// Silence, for as long as the ambient engine is not part of the build: keeps the flag and mood.
class SilentAudio final : public AudioEngine {
public:
    void start(std::string_view mood) override { mood_ = mood; }
    void changeMood(std::string_view mood) override { mood_ = mood; }
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override { muted_ = muted; }

private:
    std::string mood_;
    bool muted_ = false;
};

// Sharing without a network, for as long as the nearby-sharing object is not part of the build:
// the flag turns on and off, no peer ever appears.
class OfflineSharing final : public SharingService {
public:
    bool isEnabled() const override { return enabled_; }
    std::size_t connectedPeerCount() const override { return 0; }
    std::optional<std::string> receivedSceneID() const override { return std::nullopt; }
    void clearReceivedSceneID() override {}
    bool hasPendingInvitation() const override { return false; }
    void startSharing() override {
        if (enabled_) return;
        enabled_ = true;
        publish();
    }
    void stopSharing() override {
        enabled_ = false;
        publish();
    }
    void acceptInvitation() override {}
    void declineInvitation() override {}
    void send(std::string_view) override {}

private:
    bool enabled_ = false;
};

}  // namespace quelm
