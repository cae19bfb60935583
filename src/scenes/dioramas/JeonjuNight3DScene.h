#pragma once

#include <vector>

#include "scenes/dioramas/DioramaScene.h"

namespace quelm {

// A quiet street of low houses at night under a crescent moon, a flickering street lamp with moths
// and a convenience store; the camera drifts on a small ellipse. Each click toggles a random window.
class JeonjuNight3DScene : public DioramaScene {
public:
    struct Coordinator {
        std::vector<std::shared_ptr<diorama::Node>> windowLights;
        std::vector<std::shared_ptr<diorama::Node>> windowPlanes;
        std::int64_t lastTapCount = 0;
    };

    JeonjuNight3DScene(InteractionState& interaction, const Clock& clock, MainQueue& queue)
        : DioramaScene(interaction, clock, queue) {}

    const Coordinator& coordinator() const { return coord_; }

protected:
    void build(diorama::Scene& scene) override;
    void tapReaction() override;
    std::int64_t currentTapCount() const override { return tapCount_; }
    std::int64_t& lastTapCount() override { return coord_.lastTapCount; }
    // The count is taken when the view is (re)described, and the update compares that one.
    void bodyEvaluated() override { tapCount_ = interaction.tapCount(); }

private:
    Coordinator coord_;
    std::int64_t tapCount_ = 0;
};

}  // namespace quelm
