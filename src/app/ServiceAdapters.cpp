/*
 * Wires the adapters to what they wrap: sharing forwards four manager signals, and the haiku layer
 * forwards new-haiku callbacks.
 */
#include "app/ServiceAdapters.h"

#include "audio/QtAudioOutput.h"

namespace quelm {

MultipeerSharing::MultipeerSharing(MultipeerManager& manager) : manager_(manager) {
    Signal<>* signals[] = {&manager_.isEnabledChanged, &manager_.connectedPeersChanged,
                           &manager_.receivedSceneIDChanged, &manager_.pendingInvitationChanged};
    // Each of the four signals calls publish(); the ids are stored in the same order for the
    // destructor.
    for (int i = 0; i < 4; ++i) subscriptions_[i] = signals[i]->subscribe([this] { publish(); });
}

MultipeerSharing::~MultipeerSharing() {
    Signal<>* signals[] = {&manager_.isEnabledChanged, &manager_.connectedPeersChanged,
                           &manager_.receivedSceneIDChanged, &manager_.pendingInvitationChanged};
    // Unsubscribing stops the manager from calling into an adapter that no longer exists.
    for (int i = 0; i < 4; ++i) signals[i]->unsubscribe(subscriptions_[i]);
}

AmbientAudio::AmbientAudio(MainQueue& queue) : engine_(queue, makeSystemAudioOutput) {}

HaikuLayer::HaikuLayer(SceneKind scene, const Clock& clock, MainQueue& queue) : view_(scene, clock, queue) {
    view_.onNewHaiku([this] { publishHaiku(); });
    // Shown at once, since the layer exists only while its haiku is shown.
    view_.setShown(true);
}

void HaikuLayer::draw(GraphicsContext& ctx, Size size, double now) { view_.draw(ctx, size, now); }

}  // namespace quelm
