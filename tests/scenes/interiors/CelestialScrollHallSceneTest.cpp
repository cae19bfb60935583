/*
 * Checks the celestial scroll hall scene. The seeded layout of columns, shelves, lanterns, petals,
 * incense, windows and floating characters must come out the same on every launch, and a second
 * appear() must leave it untouched. Static helpers are tested on their own: shelf-row seed ranges,
 * lattice diagonals per window, cluster seeds, and the pose of a floating character over its life.
 * Fixture taps release clusters of ten characters, at most six clusters kept, and a render shows a
 * cluster only during its nine seconds.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/interiors/CelestialScrollHallScene.h"

namespace quelm {
namespace {

using Hall = CelestialScrollHallScene;
struct CelestialScrollHallFixture : testing::SceneFixture<Hall> {};

TEST_F(CelestialScrollHallFixture, SeededHallIsTheSameOnEveryLaunch) {
    ASSERT_EQ(scene.columns().size(), 6u);
    // Expected column centres as view fractions; column depths step evenly from 0 to 1 as i / 5.
    const double centres[] = {0.08839751115496695, 0.2592104063276314, 0.4164165688137921,
                              0.5874405931329342,  0.759561639702923,  0.9406391347573293};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(scene.columns()[i].x, centres[i]);
        EXPECT_DOUBLE_EQ(scene.columns()[i].depth, i / 5.0);
    }
    ASSERT_EQ(scene.shelves().size(), 7u);
    std::vector<int> counts;
    for (const auto& s : scene.shelves()) {
        counts.push_back(s.scrollCount);
        EXPECT_EQ(s.scrollSeeds.size(), static_cast<std::size_t>(s.scrollCount));
    }
    // Scroll counts per shelf. Each shelf holds exactly one seed per scroll.
    EXPECT_EQ(counts, (std::vector<int>{8, 11, 12, 12, 12, 10, 12}));
    EXPECT_EQ(scene.shelves()[0].scrollSeeds[0], 1588089908u);
    EXPECT_EQ(scene.shelves()[6].scrollSeeds.back(), 667738512u);
    EXPECT_DOUBLE_EQ(scene.shelves()[0].x, 0.060131307959072004);
    EXPECT_DOUBLE_EQ(scene.shelves()[6].x, 0.18773808574717263);
    EXPECT_DOUBLE_EQ(scene.shelves()[6].depth, 1);

    ASSERT_EQ(scene.lanterns().size(), 7u);
    const auto& l0 = scene.lanterns()[0];
    EXPECT_DOUBLE_EQ(l0.x, 0.17299649169037828);
    EXPECT_DOUBLE_EQ(l0.size, 0.05072263199814446);
    EXPECT_DOUBLE_EQ(l0.flickerPhase, 3.0027541655390304);
    EXPECT_DOUBLE_EQ(scene.lanterns()[6].swayPhase, 5.112682290111675);

    ASSERT_EQ(scene.petals().size(), 60u);
    const auto& p0 = scene.petals()[0];
    EXPECT_DOUBLE_EQ(p0.x, 0.9847559585551667);
    EXPECT_DOUBLE_EQ(p0.driftX, -0.0007028763505570046);
    EXPECT_DOUBLE_EQ(p0.hue, 0.9434725499150499);
    EXPECT_DOUBLE_EQ(scene.petals()[59].size, 3.0294513407334085);

    ASSERT_EQ(scene.incense().size(), 3u);
    EXPECT_DOUBLE_EQ(scene.incense()[2].x, 0.55);
    EXPECT_DOUBLE_EQ(scene.incense()[2].baseY, 0.72);
    EXPECT_DOUBLE_EQ(scene.incense()[2].amplitude, 0.03807658558806565);
    EXPECT_DOUBLE_EQ(scene.incense()[2].alpha, 0.06764661692620039);
    EXPECT_EQ(scene.windows().size(), 3u);

    ASSERT_EQ(scene.autoChars().size(), 18u);
    std::string text;
    for (const auto& c : scene.autoChars()) text += c.character;
    EXPECT_EQ(text, "心仁美仁友望樂樂美光愛友慧仁望靜勇仁");
    const auto& a0 = scene.autoChars()[0];
    EXPECT_DOUBLE_EQ(a0.birth, -18.91265947547943);
    EXPECT_DOUBLE_EQ(a0.size, 15.732611962976069);
    EXPECT_DOUBLE_EQ(scene.autoChars()[17].rotation, 4.380686217692652);
    EXPECT_NE(scene.autoChars()[0].id, scene.autoChars()[1].id);

    // A second appearance keeps the generated hall and adds nothing.
    scene.appear();
    EXPECT_EQ(scene.lanterns().size(), 7u);
    EXPECT_EQ(scene.petals().size(), 60u);
    EXPECT_EQ(scene.autoChars().size(), 18u);
    EXPECT_EQ(scene.autoChars()[0].id, a0.id);
}

TEST(CelestialScrollHallParts, ShelfRowsShareOneSeedWithTheirNeighbour) {
    // Each row is a half-open seed range, and each row starts on the last seed of the row before.
    // For a count of 8 that gives 0–2, 2–4, 4–6, 6–7. In these cases rows span three seeds below a
    // count of 12 and four from 12 up.
    const struct {
        int count;
        std::array<std::pair<std::size_t, std::size_t>, 4> rows;
    } cases[] = {
        {8, {{{0, 3}, {2, 5}, {4, 7}, {6, 8}}}},
        {11, {{{0, 3}, {2, 5}, {4, 7}, {6, 9}}}},  // the last two seeds are never drawn
        {12, {{{0, 4}, {3, 7}, {6, 10}, {9, 12}}}},
        {15, {{{0, 4}, {3, 7}, {6, 10}, {9, 13}}}},
    };
    for (const auto& c : cases) {
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(Hall::rowSeedRange(c.count, r), c.rows[static_cast<std::size_t>(r)]) << c.count;
    }
}

TEST(CelestialScrollHallParts, LatticeDiagonalsComeFromEachWindowsOwnStream) {
    // Turns the 20 flags from latticeFalling into F for a falling diagonal and R otherwise.
    const auto pattern = [](const Hall::LatticeWindow& w) {
        std::string s;
        for (bool f : Hall::latticeFalling(w)) s += f ? 'F' : 'R';
        return s;
    };
    // The three windows share size and differ only in placement, yet each gets a different pattern
    // from its own stream.
    EXPECT_EQ(pattern({0.01, 0.1, 0.07, 0.16}), "FRRRFFFRFFFFRFFRRFRR");
    EXPECT_EQ(pattern({0.025, 0.32, 0.07, 0.16}), "FRFRFFRFFRFRFRRRFFRF");
    EXPECT_EQ(pattern({0.04, 0.54, 0.07, 0.16}), "FFRFFFFRRFRFFRFFFFFR");
}

TEST_F(CelestialScrollHallFixture, ClickReleasesTenCharactersAtItsFractionOfTheView) {
    // A tap with no location releases nothing.
    tapWithoutLocation();
    EXPECT_TRUE(scene.tapChars().empty());
    // Before any size report the view counts as 1200 × 800.
    tapAt(3, {600, 400});
    ASSERT_EQ(scene.tapChars().size(), 10u);
    const auto& c = scene.tapChars()[0];
    EXPECT_DOUBLE_EQ(c.x, 0.48266766468760275);
    EXPECT_DOUBLE_EQ(c.y, 0.5107588818150357);
    EXPECT_DOUBLE_EQ(c.birth, 3);
    EXPECT_EQ(c.character, "美");
    EXPECT_DOUBLE_EQ(c.driftX, -0.0008465847961563746);
    EXPECT_DOUBLE_EQ(c.size, 20.281829013175177);
    EXPECT_DOUBLE_EQ(c.rotation, 3.1056655803494264);
    // A view reported as thinner than a point divides by 1 there.
    scene.setViewSize({0.5, 0});
    tapAt(1, {0.3, 0.2});
    EXPECT_DOUBLE_EQ(scene.tapChars()[10].x, 0.3041072003677601);
    EXPECT_DOUBLE_EQ(scene.tapChars()[10].y, 0.1869873241143323);
}

TEST_F(CelestialScrollHallFixture, SixClustersAtMostAndEqualTimesGiveEqualClusters) {
    // Seven taps make 70 characters, but only six clusters are kept, so the cluster born at t = 1
    // is dropped and 60 remain.
    for (int i = 0; i < 7; ++i) tapAt(1 + i, {100.0 * i, 100});
    ASSERT_EQ(scene.tapChars().size(), 60u);
    EXPECT_DOUBLE_EQ(scene.tapChars().front().birth, 2);  // the first cluster went whole
    EXPECT_DOUBLE_EQ(scene.tapChars().back().birth, 7);
    // Both times give seed 25000 (2.50001 × 10000 and 2.500019 × 10000 truncate alike). The cap
    // drops the two oldest clusters, so the two new ones land at indices 40–49 and 50–59.
    scene.spawnChars(0.5, 0.5, 2.50001);
    scene.spawnChars(0.5, 0.5, 2.500019);
    const auto& chars = scene.tapChars();
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(chars[40 + i].character, chars[50 + i].character);
        EXPECT_DOUBLE_EQ(chars[40 + i].x, chars[50 + i].x);
        EXPECT_NE(chars[40 + i].id, chars[50 + i].id);
    }
    EXPECT_EQ(Hall::clusterSeed(2.5), 25000u);
    // A negative or NaN time gives seed 0.
    EXPECT_EQ(Hall::clusterSeed(-1), 0u);
    EXPECT_EQ(Hall::clusterSeed(std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST(CelestialScrollHallParts, CharactersRiseFadeAndVanish) {
    const Size view{1000, 800};
    // Fields run: id, x, y, birth, character, drift, size, rotation; this tap character is born at
    // t = 10.
    Hall::FloatingChar tap{1, 0.5, 0.5, 10, "心", 0, 20, 0};
    const struct {
        double t, alpha;
    } tapCases[] = {{10, -1},           {10 + 0.54, 0.1925},  {10 + 1.08, 0.385},
                    {10 + 5.85, 0.385}, {10 + 7.425, 0.1925}, {19, -1}};
    for (const auto& c : tapCases) {
        const auto pose = Hall::charPose(tap, view, c.t, false);
        if (c.alpha < 0) {
            EXPECT_FALSE(pose) << c.t;
        } else {
            ASSERT_TRUE(pose) << c.t;
            EXPECT_NEAR(pose->alpha, c.alpha, 1e-9) << c.t;
        }
    }
    // After 4.5 s the character has risen 0.175 of the view height: 800 × (0.5 − 0.175) = 260.
    EXPECT_NEAR(Hall::charPose(tap, view, 10 + 4.5, false)->centre.y, 800 * (0.5 - 0.175), 1e-9);
    // A character risen to the top edge disappears while still visible by its fade.
    Hall::FloatingChar high = tap;
    // Starting at 0.1 of the height, it is gone by 12.6, while its fade alone would still show it.
    high.y = 0.1;
    EXPECT_TRUE(Hall::charPose(high, view, 11, false));
    EXPECT_FALSE(Hall::charPose(high, view, 12.6, false));

    // An auto character on its 28-second cycle, worked out by hand from its record.
    Hall::FloatingChar ambient{2,    0.10779636978668013,    0.47477492358556367, -18.91265947547943,
                               "心", -0.0010810036876028536, 15.732611962976069,  4.451999217034551};
    const auto pose = Hall::charPose(ambient, {1024, 768}, 10, true);
    ASSERT_TRUE(pose);
    EXPECT_DOUBLE_EQ(pose->centre.x, 102.69889594123562);
    EXPECT_DOUBLE_EQ(pose->centre.y, 144.66561034911038);
    EXPECT_DOUBLE_EQ(pose->alpha, 0.09992990316022551);
    EXPECT_DOUBLE_EQ(pose->tilt, -0.10283547322690133);
    // It starts again at every multiple of 28 of t − birth + 50.
    EXPECT_FALSE(Hall::charPose(ambient, {1024, 768}, 28 * 3 - 50 - 18.91265947547943, true));
    EXPECT_TRUE(Hall::charPose(ambient, {1024, 768}, 28 * 3 - 50 - 18.91265947547943 + 1, true));
}

TEST_F(CelestialScrollHallFixture, ClusterDrawsForNineSecondsThenLeavesNoTrace) {
    const int w = 240, h = 160;
    // Tapped at t = 2, the cluster is drawn at t = 4. At 11.01, past 2 + 9, the frame matches one
    // with no tap.
    scene.setViewSize({double(w), double(h)});
    tapAt(2, {120, 100});
    Surface frame(w, h);
    scene.render(frame, 4);
    EXPECT_FALSE(testing::sameImage(frame, untouchedFrame(w, h, 4)));
    scene.render(frame, 11.01);
    EXPECT_TRUE(testing::sameImage(frame, untouchedFrame(w, h, 11.01)));
    // A canvas of 50 points draws nothing, yet clicks still release characters.
    Surface thin(50, 120);
    scene.render(thin, 5);
    EXPECT_FLOAT_EQ(testing::brightnessAt(thin, 25, 60), 0.0f);
    tapAt(12, {10, 10});
    EXPECT_EQ(scene.tapChars().size(), 20u);
}

}  // namespace
}  // namespace quelm
