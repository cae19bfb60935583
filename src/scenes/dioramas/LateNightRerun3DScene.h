#pragma once

#include <array>

#include "scenes/dioramas/DioramaScene.h"

namespace quelm {

// A dark bedroom seen from the pillow: a television glows and flickers at the far wall, a lava lamp
// swells on the nightstand, the view breathes; a click changes the channel.
class LateNightRerun3DScene : public DioramaScene {
public:
    struct Coordinator {
        std::shared_ptr<diorama::Node> tvLight, tvScreen, scanlineNode;
        std::int64_t lastTapCount = 0;
        int channel = 0;
        std::array<diorama::Rgb, 5> channelColors{
            {{0.3f, 0.35f, 0.8f}, {0.2f, 0.2f, 0.2f}, {0.8f, 0.75f, 0.2f}, {0.12f, 0.45f, 0.12f}, {0.75f, 0.5f, 0.2f}}};
    };

    LateNightRerun3DScene(InteractionState& interaction, const Clock& clock, MainQueue& queue)
        : DioramaScene(interaction, clock, queue) {}

    const Coordinator& coordinator() const { return *coord_; }

protected:
    void build(diorama::Scene& scene) override;
    void tapReaction() override;
    std::int64_t& lastTapCount() override { return coord_->lastTapCount; }

private:
    // Shared with the colour steps waiting on the main queue.
    std::shared_ptr<Coordinator> coord_ = std::make_shared<Coordinator>();
};

}  // namespace quelm
