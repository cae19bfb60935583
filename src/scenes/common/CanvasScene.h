#pragma once

#include <optional>

#include "canvas/Color.h"
#include "canvas/GraphicsContext.h"
#include "core/Clock.h"
#include "core/InteractionState.h"
#include "scenes/common/SceneView.h"

namespace quelm {

// The common form of every flat scene: it keeps the interaction object, its start date, its
// records and a ready flag; generates its layout when it appears; draws from the seconds since its
// start date; and runs its tap reaction once for each change of the tap count it observes.
class CanvasScene : public SceneView {
public:
    CanvasScene(InteractionState& interaction, const Clock& clock);
    ~CanvasScene() override;
    CanvasScene(const CanvasScene&) = delete;
    CanvasScene& operator=(const CanvasScene&) = delete;

    void appear() override;
    void setViewSize(Size size) override { viewSize = size; }
    // Fills `target` with the background (if any), then, when ready and larger than 50 points on
    // both sides, draws the scene and composites it over the background in linear light.
    void render(Surface& target, double now) override;

    bool isReady() const { return ready; }
    double startDate() const { return startDate_; }

protected:
    // Generates the records from the scene's seed. Runs on every appearance; scenes whose setup is
    // guarded return at once when `ready` is already set.
    virtual void setup() = 0;
    // Draws every layer, back to front, for scene time t (seconds since the start date).
    virtual void draw(GraphicsContext& ctx, Size size, double t) = 0;
    // The reaction to one change of the tap count.
    virtual void handleTap() {}
    // The colour behind the canvas; none lets the host's black show through until the scene draws.
    virtual std::optional<Color> background() const { return Color::black(); }

    // Seconds from the start date to now on the scene's clock: the birth of a tap record.
    double elapsed() const { return clock_.now() - startDate_; }

    InteractionState& interaction;
    bool ready = false;
    // The view's size as last reported; scenes that need it set their own default until measured.
    Size viewSize{1200, 800};

private:
    const Clock& clock_;
    double startDate_;
    Signal<InteractionState::Field>::Id subscription_;
};

}  // namespace quelm
