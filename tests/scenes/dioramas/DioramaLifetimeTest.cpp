#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"
#include "scenes/dioramas/JeonjuNight3DScene.h"
#include "scenes/dioramas/LateNightRerun3DScene.h"
#include "scenes/dioramas/MedievalVillage3DScene.h"

namespace quelm {
namespace {

// A diorama's view is dropped while the steps its clicks queued are still waiting: the steps must run
// on the graph they were made for (or on nothing) without touching what the view freed, and a new view
// of the same diorama must not see them.
struct LifetimeCase {
    std::string name;
    std::function<std::unique_ptr<DioramaScene>(InteractionState&, const Clock&, MainQueue&)> make;
    int clicks;
    double discardAfter;  // seconds from the clicks to the view going away
};

template <typename Diorama>
std::unique_ptr<DioramaScene> make(InteractionState& interaction, const Clock& clock, MainQueue& queue) {
    return std::make_unique<Diorama>(interaction, clock, queue);
}

class DioramaLifetime : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(DioramaLifetime, StepsQueuedByClicksOutliveTheViewSafely) {
    const LifetimeCase& c = GetParam();
    ManualClock clock{0};
    ManualMainQueue queue{clock};
    InteractionState interaction;
    auto view = c.make(interaction, clock, queue);
    view->appear();
    for (int i = 0; i < c.clicks; ++i) interaction.registerTap({100, 100});
    queue.advance(c.discardAfter);
    view.reset();

    // The same diorama anew, running while the old steps come due.
    auto again = c.make(interaction, clock, queue);
    again->appear();
    const std::size_t nodes = again->graph()->root().children().size();
    for (int i = 0; i < 20; ++i) {
        queue.advance(0.5);
        again->graph()->advance(clock.now());
    }
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(again->graph()->root().children().size(), nodes);
}

INSTANTIATE_TEST_SUITE_P(
    Dioramas, DioramaLifetime,
    ::testing::Values(
        // Smoke rises 1.8 s after a click and goes 3 s later: dropped before it rises and while it rises.
        LifetimeCase{"villageBeforeSmoke", make<MedievalVillage3DScene>, 3, 0},
        LifetimeCase{"villageWhileSmoking", make<MedievalVillage3DScene>, 3, 2},
        LifetimeCase{"bedroomBeforeTuning", make<LateNightRerun3DScene>, 2, 0},
        LifetimeCase{"streetAfterToggling", make<JeonjuNight3DScene>, 3, 0}),
    [](const ::testing::TestParamInfo<LifetimeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quelm
