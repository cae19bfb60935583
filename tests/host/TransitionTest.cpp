/*
 * Checks the host's timeline from launch through scene transitions: which layers are drawn, what
 * is logged, when the picker shows, and which neighbouring scenes are warmed and when. Tests move
 * the fixture's clock with advance or advanceTo and sample just before and at each deadline. live
 * looks up a fake scene by kind and size: 1024 by 768 for the current and outgoing scenes, 1 by 1
 * for warming copies. Peer tests feed scene names through the fake sharing service.
 */
#include <gtest/gtest.h>

#include "HostFixture.h"
#include "canvas/Surface.h"

namespace quelm::testing {
namespace {

using L = HostLayer;

using K = SceneKind;

// Before any time passes, only these five layers are drawn, one scene is started and appeared
// once, and nothing is warming.
TEST(HostStart, OnlyBackgroundSceneGlowVignetteAndTrackerAtFirst) {
    HostFixture f;
    EXPECT_EQ(f.h().visibleLayers(),
              (std::vector<HostLayer>{L::background, L::currentScene, L::launchGlow, L::vignette, L::pointerTracker}));
    EXPECT_EQ(f.h().currentScene(), K::cosmicDrift);
    EXPECT_EQ(f.log, (Log{"start cosmic"}));
    ASSERT_NE(f.live(K::cosmicDrift, {1024, 768}), nullptr);
    EXPECT_EQ(f.live(K::cosmicDrift, {1024, 768})->appearances, 1);
    EXPECT_TRUE(f.h().warmingScenes().empty());
}

// The launch completes at 2.5 s, the glow is gone by 6.01 s, and the picker is up by 5 s until 11
// s.
TEST(HostStart, LaunchSequenceFadesGlowAndShowsPickerForSixSeconds) {
    HostFixture f;
    struct Step {
        double at;
        bool launched;
        bool glowDrawn;
        bool picker;
    };
    const Step steps[] = {
        {2.49, false, true, false}, {2.5, true, true, false},   {5.0, true, true, true},
        {6.01, true, false, true},  {10.99, true, false, true}, {11.0, true, false, false},
    };
    for (const Step& s : steps) {
        f.advanceTo(s.at);
        SCOPED_TRACE(s.at);
        EXPECT_EQ(f.h().launched(), s.launched);
        const auto layers = f.h().visibleLayers();
        EXPECT_EQ(std::count(layers.begin(), layers.end(), L::launchGlow) == 1, s.glowDrawn);
        EXPECT_EQ(f.h().showPicker(), s.picker);
    }
    // Nothing is sent and nothing is warmed at launch.
    EXPECT_EQ(f.count("send cosmicDrift"), 0u);
    EXPECT_TRUE(f.h().warmingScenes().empty());
}

// A transition logs the mood before sending the scene, moves the old scene to previous, shows the
// picker and starts the crossfade at 0. The crossfade is near half at 1 s and settled by 2 s. The
// previous scene clears at the 2.5 s clean-up.
TEST(Transition, RunsItsStepsInOrder) {
    HostFixture f;
    f.advanceTo(20);
    f.log.clear();
    f.h().transitionToScene(K::deepOcean);
    EXPECT_EQ(f.log, (Log{"mood cool", "send deepOcean"}));
    EXPECT_EQ(f.h().previousScene(), K::cosmicDrift);
    EXPECT_EQ(f.h().currentScene(), K::deepOcean);
    EXPECT_DOUBLE_EQ(f.h().crossfadeShown(), 0);
    EXPECT_TRUE(f.h().showPicker());
    // The outgoing scene and the new one are both built afresh, full size.
    FakeScene* outgoing = f.live(K::cosmicDrift, {1024, 768});
    FakeScene* current = f.live(K::deepOcean, {1024, 768});
    ASSERT_TRUE(outgoing && current);
    // The start date matches the transition's time of 20 s.
    EXPECT_DOUBLE_EQ(outgoing->startDate, 20);
    EXPECT_EQ(f.h().visibleLayers(), (std::vector<HostLayer>{L::background, L::outgoingScene, L::currentScene,
                                                             L::vignette, L::picker, L::pointerTracker}));

    f.advance(1.0);
    EXPECT_GT(f.h().crossfadeShown(), 0.3);
    EXPECT_LT(f.h().crossfadeShown(), 0.7);
    f.advance(1.0);  // settled: previousScene stays until the clean-up, but is no longer drawn
    // Rendered once after the crossfade settles; from then on the outgoing view is null while
    // previousScene remains.
    f.h().render(*std::make_unique<Surface>(4, 4));
    EXPECT_EQ(f.h().previousScene(), K::cosmicDrift);
    EXPECT_EQ(f.h().outgoingView(), nullptr);
    f.advance(0.5);
    EXPECT_EQ(f.h().previousScene(), std::nullopt);
}

// Asking for the scene already shown logs nothing, shows no picker and sets no previous scene.
TEST(Transition, ToTheCurrentSceneDoesNothing) {
    HostFixture f;
    f.advanceTo(20);
    f.log.clear();
    f.h().transitionToScene(K::cosmicDrift);
    EXPECT_TRUE(f.log.empty());
    EXPECT_FALSE(f.h().showPicker());
    EXPECT_EQ(f.h().previousScene(), std::nullopt);
}

// The arrow step wraps: +1 from jeonjuNight3D reaches cosmicDrift, and -1 from cosmicDrift reaches
// jeonjuNight3D.
TEST(Transition, ArrowStepsWrapAtBothEnds) {
    struct Case {
        K from;
        int direction;
        K to;
    };
    const Case cases[] = {
        {K::jeonjuNight3D, +1, K::cosmicDrift},
        {K::cosmicDrift, -1, K::jeonjuNight3D},
        {K::cosmicDrift, +1, K::retroGarden},
        {K::mystify, -1, K::shimizuEvening},
    };
    for (const Case& c : cases) {
        HostFixture f;
        f.h().transitionToScene(c.from);
        // Five seconds lets the first transition settle before the step.
        f.advance(5);
        f.h().switchScene(c.direction);
        EXPECT_EQ(f.h().currentScene(), c.to) << c.from.rawValue();
    }
}

// After a transition, the target's two neighbours are warming from 0.5 s until the 2.5 s clean-up.
// 1 by 1 copies exist only for warm scenes that are neither current nor outgoing.
TEST(Warming, NeighboursAreWarmFromHalfASecondToTheCleanUp) {
    struct Case {
        K target;
        std::vector<K> neighbours;
    };
    const Case cases[] = {
        {K::cosmicDrift, {K::retroGarden, K::jeonjuNight3D}},
        {K::jeonjuNight3D, {K::cosmicDrift, K::lateNightRerun3D}},
        {K::mystify, {K::shimizuEvening, K::midnightMotel}},
    };
    for (const Case& c : cases) {
        HostFixture f;
        f.advanceTo(20);
        // Reaching cosmicDrift needs another scene first, since a transition to the current scene
        // does nothing.
        if (c.target == K::cosmicDrift) {
            f.h().transitionToScene(K::deepOcean);
            f.advanceTo(30);
        }
        const double t0 = f.clock.now();
        f.h().transitionToScene(c.target);
        struct Step {
            double after;
            std::vector<K> warming;
        };
        const Step steps[] = {{0.49, {}}, {0.5, c.neighbours}, {2.49, c.neighbours}, {2.5, {}}};
        for (const Step& s : steps) {
            f.advanceTo(t0 + s.after);
            SCOPED_TRACE(std::string(c.target.rawValue()) + " +" + std::to_string(s.after));
            EXPECT_EQ(f.h().warmingScenes(), s.warming);
            // Every warm scene but the current and the outgoing has its own 1 x 1 copy.
            std::vector<K> copies;
            for (K k : s.warming) {
                if (k != f.h().currentScene() && f.h().previousScene() != k) copies.push_back(k);
            }
            EXPECT_EQ(f.h().warmingCopies(), copies);
            for (K k : copies) EXPECT_NE(f.live(k, {1, 1}), nullptr);
        }
    }
}

// Cut short, B's crossfade would show B alone over the window's black, fading in from it.
TEST(Warming, AnEarlierCleanUpEmptiesTheWarmingButLeavesALaterCrossfade) {
    // A at 20 and B at 21 both schedule warming, so at 21.5 the list holds the neighbours of both.
    // A's clean-up at 22.5 empties it while B's crossfade still draws deepOcean beneath; B's
    // clean-up at 23.5 clears the previous scene.
    HostFixture f;
    f.advanceTo(20);
    f.h().transitionToScene(K::deepOcean);  // A at 20
    f.advanceTo(21);
    f.h().transitionToScene(K::saltLamp);  // B at 21
    f.advanceTo(21.5);
    EXPECT_EQ(f.h().warmingScenes(),
              (std::vector<K>{K::retroGarden, K::desertStarscape, K::ancientRuins, K::conservatory}));
    f.advanceTo(22.5);  // A's clean-up, 1.5 s into B's crossfade
    EXPECT_TRUE(f.h().warmingScenes().empty());
    EXPECT_EQ(f.h().previousScene(), K::deepOcean);
    EXPECT_EQ(f.h().visibleLayers()[1], L::outgoingScene);
    EXPECT_LT(f.h().crossfadeShown(), 1);
    f.advanceTo(23.5);  // B's own clean-up
    EXPECT_EQ(f.h().previousScene(), std::nullopt);
}

// A's warming arrives at 20.5, after B has made deepOcean current, so deepOcean is listed as
// warming but has no 1 by 1 copy.
TEST(Warming, ANeighbourThatIsCurrentGetsNoCopy) {
    HostFixture f;
    f.advanceTo(20);
    f.h().transitionToScene(K::retroGarden);  // A warms cosmicDrift and deepOcean at 20.5
    f.advanceTo(20.3);
    f.h().transitionToScene(K::deepOcean);  // B
    f.advanceTo(20.5);
    EXPECT_EQ(f.h().warmingScenes(), (std::vector<K>{K::cosmicDrift, K::deepOcean}));
    EXPECT_EQ(f.h().warmingCopies(), (std::vector<K>{K::cosmicDrift}));
    EXPECT_EQ(f.live(K::deepOcean, {1, 1}), nullptr);
}

// By 20.9, B's warming lists retroGarden, which is now outgoing and gets no copy; cosmicDrift from
// A and desertStarscape from B do get copies.
TEST(Warming, TheOutgoingSceneGetsNoWarmingCopy) {
    HostFixture f;
    f.advanceTo(20);
    f.h().transitionToScene(K::retroGarden);
    f.advanceTo(20.4);
    f.h().transitionToScene(K::deepOcean);  // outgoing retroGarden; A's neighbours land at 20.5
    f.advanceTo(20.9);                      // B's neighbours: retroGarden (outgoing) and desertStarscape
    EXPECT_EQ(f.live(K::retroGarden, {1, 1}), nullptr);
    EXPECT_EQ(f.h().warmingCopies(), (std::vector<K>{K::cosmicDrift, K::desertStarscape}));
}

// A warm 1 by 1 copy of desertStarscape exists from 20.5; the transition to it at 21 drops that
// copy and builds a full-size scene started at 21.
TEST(Warming, ABecomingCurrentSceneIsBuiltAfresh) {
    HostFixture f;
    f.advanceTo(20);
    f.h().transitionToScene(K::deepOcean);
    f.advanceTo(20.5);
    FakeScene* warm = f.live(K::desertStarscape, {1, 1});
    ASSERT_NE(warm, nullptr);
    f.advanceTo(21);
    f.h().transitionToScene(K::desertStarscape);
    EXPECT_EQ(f.live(K::desertStarscape, {1, 1}), nullptr);
    FakeScene* current = f.live(K::desertStarscape, {1024, 768});
    ASSERT_NE(current, nullptr);
    EXPECT_DOUBLE_EQ(current->startDate, 21);
}

// A received name that matches a kind is cleared from the service and, unless it is the current
// scene, transitioned to. A name that matches no kind, including one that differs only in case,
// stays in place and logs nothing.
TEST(Peers, ReceivedSceneIsTakenAndTransitionsUnlessCurrent) {
    struct Case {
        std::string received;
        bool transitions;
        bool cleared;
    };
    const Case cases[] = {
        {"deepOcean", true, true},
        {"cosmicDrift", false, true},  // our own echo
        {"DeepOcean", false, false},   // names no scene: left in place
        {"", false, false},
    };
    for (const Case& c : cases) {
        HostFixture f;
        f.advanceTo(20);
        f.log.clear();
        f.sharing.receive(c.received);
        SCOPED_TRACE(c.received);
        EXPECT_EQ(f.h().currentScene() != K::cosmicDrift, c.transitions);
        EXPECT_EQ(f.count("send deepOcean"), c.transitions ? 1u : 0u);
        EXPECT_EQ(f.sharing.received.has_value(), !c.cleared);
        if (!c.transitions) {
            EXPECT_TRUE(f.log.empty());
        }
    }
}

// Receiving deepOcean a second time, after moving away, transitions again rather than being
// ignored as a repeat.
TEST(Peers, TheSameSceneReceivedTwiceIsHandledTwice) {
    HostFixture f;
    f.advanceTo(20);
    f.sharing.receive("deepOcean");
    f.advanceTo(30);
    f.h().transitionToScene(K::saltLamp);
    f.advanceTo(40);
    f.sharing.receive("deepOcean");
    EXPECT_EQ(f.h().currentScene(), K::deepOcean);
}

// The dots layer is drawn with one peer and not with zero.
TEST(Peers, DotsFollowTheConnectedCount) {
    HostFixture f;
    auto hasDots = [&] {
        const auto l = f.h().visibleLayers();
        return std::count(l.begin(), l.end(), L::peerDots) == 1;
    };
    EXPECT_FALSE(hasDots());
    f.sharing.setPeers(1);
    EXPECT_TRUE(hasDots());
    f.sharing.setPeers(0);
    EXPECT_FALSE(hasDots());
}

// The host is destroyed right after a transition; the delayed blocks it scheduled then run without
// acting, and the queue ends empty.
TEST(Host, BlocksOutlivingAClosedWindowDoNothing) {
    HostFixture f;
    f.h().transitionToScene(K::deepOcean);
    f.host.reset();
    f.advance(10);  // the launch, clean-up, warming and picker blocks find no host
    EXPECT_EQ(f.queue.pending(), 0u);
}

}  // namespace
}  // namespace quelm::testing
