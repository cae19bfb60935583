#pragma once

#include <vector>

#include "scenes/dioramas/DioramaScene.h"

namespace quelm {

// Seven small houses with lit windows, trees and a path under the moon, circled by the camera once
// every two minutes; each click puts out the next house's light, and a puff of smoke rises from it.
class MedievalVillage3DScene : public DioramaScene {
public:
    struct Coordinator {
        std::vector<std::shared_ptr<diorama::Node>> windowLights;
        std::vector<std::shared_ptr<diorama::Node>> windowGlows;
        std::int64_t lastTapCount = 0;
        int extinguishedIndex = 0;
    };

    MedievalVillage3DScene(InteractionState& interaction, const Clock& clock, MainQueue& queue)
        : DioramaScene(interaction, clock, queue) {}

    const Coordinator& coordinator() const { return coord_; }

protected:
    void build(diorama::Scene& scene) override;
    void tapReaction() override;
    std::int64_t& lastTapCount() override { return coord_.lastTapCount; }

private:
    Coordinator coord_;
};

}  // namespace quelm
