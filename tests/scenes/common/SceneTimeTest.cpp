// Scenes far along the clock: however late the time, a frame comes in bounded work. A timer that
// replays every period since the start, or a loop stepping by a gap lost in rounding, never ends.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "canvas/Surface.h"
#include "core/Clock.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"
#include "diorama/Scene.h"
#include "scenes/common/SceneFactory.h"

namespace quelm {
namespace {

constexpr double kLatest = std::numeric_limits<double>::max();

TEST(EveryScene, ReachesAnyTimeTheClockCanGiveInBoundedWork) {
    for (SceneKind kind : SceneKind::allCases()) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        ManualClock clock(0);
        ManualMainQueue queue(clock);
        InteractionState interaction;
        auto scene = makeSceneView(kind, interaction, clock, queue);
        ASSERT_TRUE(scene);
        scene->setViewSize({160, 120});
        scene->appear();
        queue.advance(10);
        interaction.registerTap({80, 60});  // a light put out, a building added, a channel changed...
        for (const double t : {1e9, 1e15, 1e308, kLatest}) {
            SCOPED_TRACE(t);
            queue.advance(t - clock.now());
            interaction.registerTap({40, 30});  // and a tap at that time, whose timers start there
            queue.runDue();
            Surface frame(160, 120, 1);
            scene->render(frame, t);
            EXPECT_LE(queue.pending(), 3u);  // nothing piles up
        }
    }
}

TEST(Particles, AnEmitterFarAlongTheClockKeepsAFewParticlesAlive) {
    struct Case {
        double start, now;
    };
    const Case cases[] = {{0, 1e15}, {0, 1e308}, {0, kLatest}, {1e15, 1e15 + 10}, {1e300, 1e308}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        diorama::ParticleSystem ps;
        ps.birthRate = 40;
        ps.lifeSpan = 2;
        ps.startAt(c.start);
        ps.advance(c.now, {});
        ps.advance(c.now, {});
        // At most one birth a frame once the clock is too coarse to tell births apart; the usual
        // rate times life where it is not.
        EXPECT_LE(ps.particles().size(), 20 * 40 * 2u);
        for (const auto& p : ps.particles()) EXPECT_LT(c.now - p.birth, ps.lifeSpan);
    }
}

}  // namespace
}  // namespace quelm
