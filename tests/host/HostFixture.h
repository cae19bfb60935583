/*
 * Test doubles and a fixture that run a ContentView in virtual time. `clock` starts at 0 and is
 * handed to `queue`; a second clock starting at 1000 is passed to the host as `wall`. The audio
 * and sharing doubles append their calls to one shared `log`, so a test can read their order or
 * count an entry. Every scene the host builds is a FakeScene that enters `scenes` when made and
 * leaves it when destroyed. FakeSharing's public fields and helpers let a test act as the other
 * side of a share, and each helper that changes state calls `publish`.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/MainQueue.h"
#include "host/ContentView.h"
#include "host/HostServices.h"
#include "scenes/common/SceneView.h"

namespace quelm::testing {

// Every call the host makes to its services, in order.
using Log = std::vector<std::string>;

class RecordingAudio final : public AudioEngine {
public:
    explicit RecordingAudio(Log& log) : log_(log) {}
    void start(std::string_view mood) override { log_.push_back("start " + std::string(mood)); }
    void changeMood(std::string_view mood) override { log_.push_back("mood " + std::string(mood)); }
    bool isMuted() const override { return muted_; }
    // Logs every call, even one that leaves the muted state as it was.
    void setMuted(bool muted) override {
        muted_ = muted;
        log_.push_back(muted ? "mute" : "unmute");
    }

private:
    Log& log_;
    bool muted_ = false;
};

// A sharing object that publishes like the real one, without a network.
class FakeSharing final : public SharingService {
public:
    explicit FakeSharing(Log& log) : log_(log) {}

    bool isEnabled() const override { return enabled; }
    std::size_t connectedPeerCount() const override { return peers; }
    std::optional<std::string> receivedSceneID() const override { return received; }
    // Publishes after clearing, so the host sees the received ID gone.
    void clearReceivedSceneID() override {
        received.reset();
        publish();
    }
    bool hasPendingInvitation() const override { return invitation; }
    void startSharing() override {
        log_.push_back("startSharing");
        enabled = true;
        publish();
    }
    // Stopping also drops the peer count and any pending invitation, then publishes once for all
    // three.
    void stopSharing() override {
        log_.push_back("stopSharing");
        enabled = false;
        peers = 0;
        invitation = false;
        publish();
    }
    void acceptInvitation() override {
        log_.push_back("accept");
        invitation = false;
        publish();
    }
    void declineInvitation() override {
        log_.push_back("decline");
        invitation = false;
        publish();
    }
    // Only logged: sending changes no state and publishes nothing.
    void send(std::string_view sceneID) override { log_.push_back("send " + std::string(sceneID)); }

    // Plays a peer's scene arriving; the host learns of it only through the publish.
    void receive(std::string id) {
        received = std::move(id);
        publish();
    }
    void setPeers(std::size_t n) {
        peers = n;
        publish();
    }
    void invite() {
        invitation = true;
        publish();
    }
    // The sharing layer's own timeout ends an invitation nobody answered.
    void expire() {
        invitation = false;
        publish();
    }

    bool enabled = false;
    std::size_t peers = 0;
    std::optional<std::string> received;
    bool invitation = false;

private:
    Log& log_;
};

// A scene that records its life: what it was laid out at, appearances and taps seen.
class FakeScene final : public SceneView {
public:
    FakeScene(SceneKind kind, InteractionState& interaction, const Clock& clock, std::vector<FakeScene*>& live)
        : kind(kind), startDate(clock.now()), interaction_(interaction), live_(live) {
        // Because the destructor erases this entry again, `scenes` holds only scenes that are
        // still alive.
        live_.push_back(this);
        subscription_ = interaction_.changed().subscribe([this](InteractionState::Field f) {
            // Only tap-count changes are counted; other fields of the interaction state are
            // ignored.
            if (f == InteractionState::Field::tapCount) ++taps;
        });
    }
    ~FakeScene() override {
        // Unsubscribing first keeps the handler, which captures `this`, from running on a
        // destroyed scene.
        interaction_.changed().unsubscribe(subscription_);
        std::erase(live_, this);
    }
    void appear() override { ++appearances; }
    void setViewSize(Size s) override { size = s; }
    void render(Surface&, double) override { ++frames; }

    SceneKind kind;
    double startDate;
    Size size;
    int appearances = 0;
    int taps = 0;
    int frames = 0;

private:
    InteractionState& interaction_;
    std::vector<FakeScene*>& live_;
    Signal<InteractionState::Field>::Id subscription_;
};

// A host in virtual time with recording services; time 0 is the moment it is put on screen.
struct HostFixture {
    ManualClock clock{0};
    ManualMainQueue queue{clock};
    ManualClock wall{1000};
    Log log;
    RecordingAudio audio{log};
    FakeSharing sharing{log};
    NotificationCenter notifications;
    std::vector<FakeScene*> scenes;
    std::unique_ptr<ContentView> host;

    // `host` is always built here; fixtures that need their own scene factory pass false and
    // replace `host` before calling `appear` themselves.
    explicit HostFixture(bool appear = true, HaikuOverlayFactory haiku = nullptr) {
        host = std::make_unique<ContentView>(
            HostEnvironment{clock, queue, wall, audio, sharing, notifications,
                            [this](SceneKind k, InteractionState& i, const Clock& c) -> std::unique_ptr<SceneView> {
                                return std::make_unique<FakeScene>(k, i, c, scenes);
                            },
                            std::move(haiku)});
        host->setViewSize({1024, 768});
        if (appear) host->appear();
    }

    ContentView& h() { return *host; }
    void advance(double s) { queue.advance(s); }
    // With the clock at 5, advanceTo(20) advances the queue by 15 seconds.
    void advanceTo(double t) { queue.advance(t - clock.now()); }

    void click(Point p) {
        host->pointerPressed(p);
        host->pointerReleased(p);
    }

    // Matches on both kind and laid-out size, so a scene not yet sized to `size` is not found;
    // returns the first match or nullptr.
    FakeScene* live(SceneKind k, Size size) {
        for (FakeScene* s : scenes) {
            if (s->kind == k && s->size == size) return s;
        }
        return nullptr;
    }
    // Counts only entries equal to the whole string, so "mute" does not also count "unmute".
    std::size_t count(const std::string& entry) const {
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry));
    }
};

}  // namespace quelm::testing
