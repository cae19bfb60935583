#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/Geometry.h"
#include "core/SceneKind.h"
#include "core/Signal.h"

namespace quelm {

class GraphicsContext;

// What a host needs of its window's ambient music. The application adapts the real engine to it,
// tests use a recorder.
class AudioEngine {
public:
    virtual ~AudioEngine() = default;
    // Builds the sound for a mood name and starts playing; unknown names do nothing.
    virtual void start(std::string_view mood) = 0;
    // Fades to another mood; starts the engine if it has never run.
    virtual void changeMood(std::string_view mood) = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;
};

// What a host needs of the process's one nearby-sharing object. All calls on the main thread.
class SharingService {
public:
    virtual ~SharingService() = default;

    virtual bool isEnabled() const = 0;
    virtual std::size_t connectedPeerCount() const = 0;
    // The last scene identifier a peer sent, until the host takes it.
    virtual std::optional<std::string> receivedSceneID() const = 0;
    virtual void clearReceivedSceneID() = 0;
    virtual bool hasPendingInvitation() const = 0;

    virtual void startSharing() = 0;
    virtual void stopSharing() = 0;
    virtual void acceptInvitation() = 0;
    virtual void declineInvitation() = 0;
    virtual void send(std::string_view sceneID) = 0;

    // Emitted after any published value changes (sharing flag, peers, received scene, invitation).
    Signal<>& changed() { return changed_; }

protected:
    void publish() { changed_.emit(); }

private:
    Signal<> changed_;
};

// The haiku overlay of one window, built while the haiku is shown and destroyed when hidden. It
// runs its own fade-and-fetch cycle for the scene it is given and takes no clicks.
class HaikuOverlay {
public:
    virtual ~HaikuOverlay() = default;
    // The current scene changed while the overlay is shown: its cycle starts again for it.
    virtual void setScene(SceneKind scene) = 0;
    // Draws the overlay over the window's frame at clock time `now`.
    virtual void draw(GraphicsContext& ctx, Size size, double now) = 0;
    // What a screen reader reads for the card; empty while there is no haiku on it.
    virtual std::string accessibilityLabel() const = 0;

    // Emitted on the main thread when a new haiku is put on the card, as it starts to fade in.
    Signal<>& haikuChanged() { return haikuChanged_; }

protected:
    void publishHaiku() { haikuChanged_.emit(); }

private:
    Signal<> haikuChanged_;
};

// The process-wide broadcast of the two menu commands; every host observes it.
class NotificationCenter {
public:
    static constexpr std::string_view showAboutQuelm = "showAboutQuelm";
    static constexpr std::string_view toggleSharing = "toggleSharing";

    static NotificationCenter& shared();

    void post(std::string_view name) { posted_.emit(name); }
    Signal<std::string_view>& posted() { return posted_; }

private:
    Signal<std::string_view> posted_;
};

}  // namespace quelm
