/*
 * Checks GouraudSolarSystemScene's seeded setup and how it answers taps. A ManualClock and an
 * InteractionState are shared through the fixture. appear() builds seven planets and one setup
 * moon each for planets 2, 3 and 5. Taps reach the scene only through the InteractionState, by
 * registerTap or setTapCount, and the count picks the planet and whether a moon or only a shimmer
 * is added. Birth times are read from the clock, so each tap is preceded by clock.set.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/Clock.h"
#include "core/InteractionState.h"
#include "scenes/sky/GouraudSolarSystemScene.h"

namespace quelm {
namespace {

struct SolarSystemFixture : ::testing::Test {
    ManualClock clock{0};
    InteractionState interaction;
    // It is declared after clock and interaction, so both exist before the scene is built with
    // them.
    GouraudSolarSystemScene scene{interaction, clock};
};

TEST_F(SolarSystemFixture, SeededPlanetsAndSetupMoons) {
    scene.appear();
    ASSERT_EQ(scene.planets().size(), 7u);
    EXPECT_DOUBLE_EQ(scene.planets()[0].orbitPhase, 0.047044545421820086);
    EXPECT_DOUBLE_EQ(scene.planets()[0].tilt, 0.590343597128105);
    EXPECT_DOUBLE_EQ(scene.planets()[6].tilt, 0.4343300651880243);
    EXPECT_DOUBLE_EQ(scene.planets()[3].ringHue, 0.08 + 0.05);

    ASSERT_EQ(scene.moons().size(), 3u);  // planets 2, 3 and 5; planet 4 (size 14) has none
    EXPECT_EQ(scene.moons()[0].parentId, 2);
    EXPECT_EQ(scene.moons()[1].parentId, 3);
    EXPECT_EQ(scene.moons()[2].parentId, 5);
    EXPECT_EQ(scene.moons()[2].id, 102);
    EXPECT_DOUBLE_EQ(scene.moons()[0].orbitRadius, 35.24015779099971);
    EXPECT_DOUBLE_EQ(scene.moons()[2].hue, 0.599139649380608);
    // The setup moons took ids 100 to 102, so the counter holds the next id.
    EXPECT_EQ(scene.moonIdCounter(), 103);

    scene.appear();  // a second setup appends three more moons on the same orbits
    ASSERT_EQ(scene.moons().size(), 6u);
    EXPECT_EQ(scene.moons()[3].id, 103);
    // The equal orbit radius shows the moon draws start again from the same seeded stream. The
    // planets are not duplicated.
    EXPECT_DOUBLE_EQ(scene.moons()[3].orbitRadius, scene.moons()[0].orbitRadius);
    EXPECT_EQ(scene.planets().size(), 7u);
}

TEST_F(SolarSystemFixture, CountChoosesPlanetAndAction) {
    interaction.registerTap({1, 1});  // before setup: no planets, nothing happens
    EXPECT_TRUE(scene.shimmers().empty());

    scene.appear();
    clock.set(4);
    interaction.setTapCount(1);  // count 1: a new moon for planet 0
    ASSERT_EQ(scene.moons().size(), 4u);
    EXPECT_EQ(scene.moons()[3].parentId, 0);
    EXPECT_EQ(scene.moons()[3].id, 103);
    // The radius is a base of 12 plus 8 times a seeded draw.
    EXPECT_DOUBLE_EQ(scene.moons()[3].orbitRadius, 12 + 8 * 0.2644024816344859);
    ASSERT_EQ(scene.shimmers().size(), 1u);
    EXPECT_EQ(scene.shimmers()[0].planetId, 0);
    EXPECT_DOUBLE_EQ(scene.shimmers()[0].birth, 4);

    interaction.setTapCount(2);  // count 2: a moon for planet 5, one orbit out from its setup moon
    EXPECT_EQ(scene.moons().back().parentId, 5);
    EXPECT_DOUBLE_EQ(scene.moons().back().orbitRadius, 27 + 8 + 8 * 0.5337544186223143);

    // Count 5 adds no moon, so the moon total stays at five.
    interaction.setTapCount(5);  // count 5: a shimmer of planet 0 only
    EXPECT_EQ(scene.moons().size(), 5u);
    EXPECT_EQ(scene.shimmers().back().planetId, 0);
}

TEST_F(SolarSystemFixture, ShimmersCapAtEightAndClickMoonsStayBounded) {
    scene.appear();
    // Nine taps are born at 0.1 to 0.9 s. The cap of eight drops the first, which leaves 0.2 at
    // the front.
    for (int i = 1; i <= 9; ++i) {
        clock.set(i * 0.1);
        interaction.registerTap({0, 0});
    }
    ASSERT_EQ(scene.shimmers().size(), 8u);
    EXPECT_DOUBLE_EQ(scene.shimmers().front().birth, 0.2);

    // After 2000 more taps, each planet holds at most its setup moons plus maxClickMoonsPerPlanet.
    for (int i = 0; i < 2000; ++i) interaction.registerTap({0, 0});
    std::map<int, int> perPlanet;
    for (const auto& m : scene.moons()) ++perPlanet[m.parentId];
    for (const auto& [planet, count] : perPlanet) {
        const int setupMoons = (planet == 2 || planet == 3 || planet == 5) ? 1 : 0;
        EXPECT_LE(count, setupMoons + GouraudSolarSystemScene::maxClickMoonsPerPlanet) << planet;
    }
}

}  // namespace
}  // namespace quelm
