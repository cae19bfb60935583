/*
 * Ties the scene's tap reaction to the interaction object's change signal for the view's whole
 * life, and draws only after setup has run and the canvas exceeds 50 points on each side.
 */
#include "scenes/common/CanvasScene.h"

#include "canvas/Surface.h"

namespace quelm {

CanvasScene::CanvasScene(InteractionState& interaction, const Clock& clock)
    : interaction(interaction), clock_(clock), startDate_(clock.now()) {
    subscription_ = interaction.changed().subscribe([this](InteractionState::Field field) {
        // Other fields published on the same signal are ignored.
        if (field == InteractionState::Field::tapCount) handleTap();
    });
}

CanvasScene::~CanvasScene() { interaction.changed().unsubscribe(subscription_); }

void CanvasScene::appear() {
    setup();
    ready = true;
}

void CanvasScene::render(Surface& target, double now) {
    const std::optional<Color> backdrop = background();
    const Size size = target.sizeInPoints();
    target.clear(Color::clear());
    // A 50 x 400 canvas, or any frame before appear(), shows just the backdrop.
    if (!ready || size.width <= 50 || size.height <= 50) {
        if (backdrop) target.clear(*backdrop);
        return;
    }
    GraphicsContext ctx = target.context();
    draw(ctx, size, now - startDate_);
    composeOverBackground(target, backdrop.value_or(Color::clear()), target);
}

}  // namespace quelm
