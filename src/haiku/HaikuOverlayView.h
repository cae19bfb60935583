#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Clock.h"
#include "core/Geometry.h"
#include "core/MainQueue.h"
#include "core/SceneKind.h"
#include "haiku/LanguageModelSession.h"

namespace quelm {

class GraphicsContext;

// The haiku card: while shown, it fades its haiku out, asks a fresh HaikuGenerator for a new one
// about the scene (or takes one of the scene's stored haiku when the model gives nothing), fades it
// in, holds it, and starts over. Lives on the main thread; time is the injected clock and queue.
// Only the generator's request runs elsewhere, and its thread never touches the queue: it leaves its
// answer for the main thread, which looks for it once a frame. The card is laid out on the main
// thread as it is drawn: text the engine cannot lay out at that moment is left out there while a
// TextLeftOutWhileUnavailable stands, and the card laid out again at each frame until it is back: a
// face that cannot be had, or memory that runs out, as the card is laid out never puts a stored haiku
// in the model's place.
//
// The host keeps one per window: it sets the scene, shows it while the haiku is switched on and
// hides it (or destroys it) when switched off. Showing again starts from an empty card at opacity
// 0. A scene change while shown starts the cycle afresh for the new scene. The card takes no
// clicks: the host passes every click through to the scene beneath it.
class HaikuOverlayView {
public:
    static constexpr double fadeOutDuration = 1.0;
    static constexpr double fetchDelay = 1.5;  // from a round's start; the fade-out ends within it
    static constexpr double fadeInDuration = 2.0;
    static constexpr double holdDuration = 30.0;  // from the haiku's arrival; the fade-in is part of it
    // How often, while a haiku is being asked for, the main thread looks for the answer (a frame).
    static constexpr double answerPollInterval = 1.0 / 60;

    // The model makes the session of each haiku's request; the queue must outlive this view.
    HaikuOverlayView(SceneKind scene, const Clock& clock, MainQueue& queue,
                     LanguageModel model = makeSystemLanguageModelSession);
    // Hides the card; a request still under way is told to stop and waited for.
    ~HaikuOverlayView();
    HaikuOverlayView(const HaikuOverlayView&) = delete;
    HaikuOverlayView& operator=(const HaikuOverlayView&) = delete;

    void setShown(bool shown);
    bool isShown() const;
    void setScene(SceneKind scene);
    SceneKind scene() const;

    // The text on the card; "" while there is no card.
    const std::string& currentHaiku() const;
    double opacity(double now) const;
    // Whether the current round's generator is still working on its answer.
    bool awaitingAnswer() const;
    // Called on the main thread each time a new haiku is put on the card, as it starts to fade in.
    void onNewHaiku(std::function<void()> callback);

    // Draws the card (while there is one) into the area the host gives it, the whole window.
    void draw(GraphicsContext& ctx, Size area, double now) const;
    // Where the card stands, for the accessibility bridge; none while there is no card.
    std::optional<Rect> cardFrame(const GraphicsContext& ctx, Size area) const;

    // What assistive technologies read for the card ("" while there is none): "Haiku: " and the
    // lines as sentences. Its content changes often, which the bridge announces as such.
    std::string accessibilityLabel() const;
    static constexpr bool accessibilityUpdatesFrequently = true;
    static std::string accessibilityLabel(std::string_view haiku);

private:
    struct State;
    std::shared_ptr<State> state_;  // queue blocks hold it weakly: after removal they go nowhere
};

}  // namespace quelm
