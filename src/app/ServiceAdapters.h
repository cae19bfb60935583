/*
 * Presents the concrete sharing manager, ambient engine and haiku view through the host's service
 * interfaces, each by forwarding calls to the real object. MultipeerSharing only refers to its
 * manager, which must outlive it; AmbientAudio and HaikuLayer own the objects they forward to.
 * Hosts see sharing changes through one signal, whatever manager value changed.
 */
#pragma once

#include <memory>

#include "audio/AmbientAudioEngine.h"
#include "core/Clock.h"
#include "core/MainQueue.h"
#include "haiku/HaikuOverlayView.h"
#include "host/HostServices.h"
#include "sharing/MultipeerManager.h"

namespace quelm {

// The process's MultipeerManager as the hosts see it: one change signal for all its values.
class MultipeerSharing final : public SharingService {
public:
    explicit MultipeerSharing(MultipeerManager& manager);
    ~MultipeerSharing() override;

    bool isEnabled() const override { return manager_.isEnabled(); }
    std::size_t connectedPeerCount() const override { return manager_.connectedPeers().size(); }
    std::optional<std::string> receivedSceneID() const override { return manager_.receivedSceneID(); }
    // Clears by storing no value in the manager.
    void clearReceivedSceneID() override { manager_.setReceivedSceneID(std::nullopt); }
    bool hasPendingInvitation() const override { return manager_.pendingInvitation().has_value(); }
    void startSharing() override { manager_.startSharing(); }
    void stopSharing() override { manager_.stopSharing(); }
    void acceptInvitation() override { manager_.acceptInvitation(); }
    void declineInvitation() override { manager_.declineInvitation(); }
    // The manager takes an owned string, so the view is copied.
    void send(std::string_view sceneID) override { manager_.send(std::string(sceneID)); }

private:
    // Not owned: the manager must outlive this adapter, whose destructor unsubscribes from it.
    MultipeerManager& manager_;
    // Subscription ids, in the order in which the constructor subscribes the four signals.
    Signal<>::Id subscriptions_[4] = {};
};

// A window's ambient music, sounding through the system's audio output.
class AmbientAudio final : public AudioEngine {
public:
    explicit AmbientAudio(MainQueue& queue);

    // Calls go straight to the engine, which ignores mood names it does not know.
    void start(std::string_view mood) override { engine_.start(mood); }
    void changeMood(std::string_view mood) override { engine_.changeMood(mood); }
    bool isMuted() const override { return engine_.isMuted(); }
    void setMuted(bool muted) override { engine_.setMuted(muted); }

private:
    AmbientAudioEngine engine_;
};

// A window's haiku card while the haiku is shown.
class HaikuLayer final : public HaikuOverlay {
public:
    HaikuLayer(SceneKind scene, const Clock& clock, MainQueue& queue);

    void setScene(SceneKind scene) override { view_.setScene(scene); }
    void draw(GraphicsContext& ctx, Size size, double now) override;
    std::string accessibilityLabel() const override { return view_.accessibilityLabel(); }

private:
    HaikuOverlayView view_;
};

}  // namespace quelm
