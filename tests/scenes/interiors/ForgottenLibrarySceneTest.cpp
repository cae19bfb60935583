/*
 * Checks ForgottenLibraryScene against fixed numbers: the seeded shelves, dust, candles and
 * ambient glyphs it builds on appearance, the clusters of eight glyphs a click spawns around the
 * clicked fraction of the view, and the static helpers birthSeed, rowBooks, glyphOpacity and
 * glyphAge. Most tests use the SceneFixture, whose tapAt and tapWithoutLocation helpers drive
 * clicks at a given scene time; two build the scene by hand on a ManualClock. Rendering tests
 * compare frames with untouchedFrame at the same size and time, so a glyph counts as gone exactly
 * when the frames match.
 */
#include <gtest/gtest.h>

#include <limits>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/interiors/ForgottenLibraryScene.h"

namespace quelm {
namespace {

using ForgottenLibraryFixture = testing::SceneFixture<ForgottenLibraryScene>;

TEST_F(ForgottenLibraryFixture, SeededLibraryIsGeneratedOncePerView) {
    ASSERT_EQ(scene.shelves().size(), 5u);
    // Each shelf's bookSeeds holds one seed per book, so its length must equal bookCount.
    const int counts[] = {15, 17, 16, 15, 17};
    const double xs[] = {0.07810487143537422, 0.2598606027105852, 0.3828576769910732, 0.561755715213784,
                         0.7078681407114338};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& s = scene.shelves()[i];
        EXPECT_EQ(s.bookCount, counts[i]) << i;
        EXPECT_EQ(s.bookSeeds.size(), static_cast<std::size_t>(counts[i])) << i;
        EXPECT_DOUBLE_EQ(s.x, xs[i]) << i;
        // Depth follows the shelf index exactly: 0, 0.25, 0.5, 0.75 and 1.0.
        EXPECT_DOUBLE_EQ(s.depth, 0.25 * static_cast<double>(i)) << i;
    }
    EXPECT_EQ(scene.shelves()[0].bookSeeds[0], 988534432u);
    EXPECT_EQ(scene.shelves()[0].bookSeeds[1], 4099186499u);
    EXPECT_EQ(scene.shelves()[4].bookSeeds[16], 1417312547u);

    ASSERT_EQ(scene.dust().size(), 50u);
    EXPECT_DOUBLE_EQ(scene.dust()[0].x, 0.9649041045115293);
    EXPECT_DOUBLE_EQ(scene.dust()[0].driftY, -0.002424176181398374);
    EXPECT_DOUBLE_EQ(scene.dust()[49].size, 0.8809535388699113);

    ASSERT_EQ(scene.candles().size(), 3u);
    // Candle 0 sits at x 0.5 with brightness 1.0 and candle 2 at brightness 0.3, exact values
    // beside the seeded ones.
    EXPECT_DOUBLE_EQ(scene.candles()[0].x, 0.5);
    EXPECT_DOUBLE_EQ(scene.candles()[0].brightness, 1.0);
    EXPECT_DOUBLE_EQ(scene.candles()[1].x, 0.19711141087037998);
    EXPECT_DOUBLE_EQ(scene.candles()[1].flickerPhase, 4.144810528465741);
    EXPECT_DOUBLE_EQ(scene.candles()[2].y, 0.4930403080721492);
    EXPECT_DOUBLE_EQ(scene.candles()[2].brightness, 0.3);

    ASSERT_EQ(scene.autoGlyphs().size(), 10u);
    const auto& g0 = scene.autoGlyphs()[0];
    EXPECT_EQ(g0.character, "∑");
    EXPECT_DOUBLE_EQ(g0.x, 0.19957709030953918);
    EXPECT_DOUBLE_EQ(g0.y, 0.6341002317976818);
    EXPECT_DOUBLE_EQ(g0.birth, -39.66063266325078);
    EXPECT_DOUBLE_EQ(g0.size, 18.495413180894538);
    EXPECT_EQ(scene.autoGlyphs()[9].character, "α");
    EXPECT_DOUBLE_EQ(scene.autoGlyphs()[9].rotation, 4.890451943681691);

    // The id shows whether the second appear regenerated the glyphs: equal values under a new id
    // would still fail.
    const std::uint64_t firstId = g0.id;
    scene.appear();  // a second appearance keeps everything, adds nothing
    EXPECT_EQ(scene.candles().size(), 3u);
    EXPECT_EQ(scene.dust().size(), 50u);
    ASSERT_EQ(scene.autoGlyphs().size(), 10u);
    EXPECT_EQ(scene.autoGlyphs()[0].id, firstId);
}

// A tap with no location spawns nothing.
TEST_F(ForgottenLibraryFixture, AClickBeforeAnySizeReportUsesTheDefaultSize) {
    tapWithoutLocation();
    EXPECT_TRUE(scene.glyphs().empty());

    tapAt(2.5, {300, 400});  // 1200 × 800: fractions 0.25, 0.5; stream seeded with 25000
    // One click spawns eight glyphs scattered around the clicked point, all born at the click
    // time; the first lands about 0.0025 less in x and 0.0094 more in y than the 0.25, 0.5
    // fraction.
    ASSERT_EQ(scene.glyphs().size(), 8u);
    const auto& first = scene.glyphs()[0];
    EXPECT_DOUBLE_EQ(first.x, 0.24746583067387698);
    EXPECT_DOUBLE_EQ(first.y, 0.509374121323267);
    EXPECT_DOUBLE_EQ(first.birth, 2.5);
    EXPECT_EQ(first.character, "β");
    EXPECT_DOUBLE_EQ(first.size, 12.635056863194098);
    const auto& last = scene.glyphs()[7];
    EXPECT_EQ(last.character, "∫");
    EXPECT_DOUBLE_EQ(last.rotation, 2.2082061014526357);
    EXPECT_NE(first.id, last.id);
}

// A width of 0.5 is divided as 1, so x = 3 / 1 = 3 while y = 200 / 400 = 0.5; with the same time
// seed as the test above, the first glyph keeps its offset of −0.0025 in x and the same y.
TEST_F(ForgottenLibraryFixture, AReportedSizeBelowOnePointDividesByOne) {
    scene.setViewSize({0.5, 400});
    tapAt(2.5, {3, 200});
    ASSERT_EQ(scene.glyphs().size(), 8u);
    EXPECT_DOUBLE_EQ(scene.glyphs()[0].x, 3 + (0.24746583067387698 - 0.25));
    EXPECT_DOUBLE_EQ(scene.glyphs()[0].y, 0.509374121323267);
}

// spawnGlyphs takes the x and y fractions and the birth time. Five clusters of eight fill the cap
// of 40, and the sixth evicts the oldest eight, born at 1, leaving births 2 to 6.
TEST_F(ForgottenLibraryFixture, ClustersAreCappedAtFortyGlyphsAndShareTheirTimeSeed) {
    for (int i = 0; i < 5; ++i) scene.spawnGlyphs(0.1 * i, 0.5, 1 + i);
    EXPECT_EQ(scene.glyphs().size(), 40u);
    scene.spawnGlyphs(0.9, 0.5, 6);
    ASSERT_EQ(scene.glyphs().size(), 40u);
    EXPECT_DOUBLE_EQ(scene.glyphs().front().birth, 2);  // the first cluster is gone
    EXPECT_DOUBLE_EQ(scene.glyphs().back().birth, 6);

    // Both clusters seed from 7.25 × 10000 = 72500; g.size() − 16 starts the first of them and
    // g.size() − 8 the second, so each pair shares its drawn values and differs only by the centre
    // offset of 0.5 in x and 0.3 in y.
    scene.spawnGlyphs(0.2, 0.3, 7.25);
    scene.spawnGlyphs(0.7, 0.6, 7.25);  // the same tenth of a millisecond: only the position differs
    const auto& g = scene.glyphs();
    for (std::size_t i = 0; i < 8; ++i) {
        const auto& a = g[g.size() - 16 + i];
        const auto& b = g[g.size() - 8 + i];
        EXPECT_EQ(a.character, b.character);
        EXPECT_DOUBLE_EQ(a.size, b.size);
        EXPECT_DOUBLE_EQ(a.driftX, b.driftX);
        EXPECT_NEAR(b.x - a.x, 0.5, 1e-12);
        EXPECT_NEAR(b.y - a.y, 0.3, 1e-12);
    }
}

// The clock starts at 10, and a birth of −1 gives seed 0, the same as a birth of 0, so both scenes
// draw the same cluster.
TEST(ForgottenLibraryClockSetBack, AClusterBeforeTheStartSeedsAsZero) {
    ManualClock clock(10);
    InteractionState interaction;
    ForgottenLibraryScene scene(interaction, clock);
    scene.spawnGlyphs(0.5, 0.5, -1);
    ForgottenLibraryScene other(interaction, clock);
    other.spawnGlyphs(0.5, 0.5, 0);
    ASSERT_EQ(scene.glyphs().size(), 8u);
    EXPECT_EQ(scene.glyphs()[3].character, other.glyphs()[3].character);
    EXPECT_DOUBLE_EQ(scene.glyphs()[3].x, other.glyphs()[3].x);
}

// birthSeed truncates t × scale toward zero: 2.50009 × 10000 = 25000.9 gives 25000 and 0.99 × 60 =
// 59.4 gives 59.
TEST(BirthSeed, TakesTheIntegerPartOfTheScaledTimeAndZeroWhereThereIsNone) {
    EXPECT_EQ(birthSeed(2.50009, 10000), 25000u);
    EXPECT_EQ(birthSeed(0, 60), 0u);
    EXPECT_EQ(birthSeed(0.99, 60), 59u);
    // The literal rounds to 2^53 as a double, and 2^53 × 1024 = 2^63 still fits an unsigned 64-bit
    // seed.
    EXPECT_EQ(birthSeed(9007199254740993.0, 1024), 9223372036854775808u);
    // Negative products, products of 2^64 or more, infinity and NaN all give 0.
    for (const double t : {-0.5, -1e300, 18446744073709551616.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(birthSeed(t, 1), 0u) << t;
    }
}

// rowBooks(books, row) returns a half-open range for each of four rows, each beginning on the last
// book of the row before. With 17 books the rows are [0,5), [4,9), [8,13) and [12,17), so the last
// shown is 16; with 14 or 15 books the rows stop at 13 and no book past index 12 is shown.
TEST(ForgottenLibraryShelves, RowsShareTheSeedAtTheirSeam) {
    struct Case {
        int books;
        std::array<int, 4> sizes;
        int lastShown;
    };
    for (const Case c : {Case{12, {4, 4, 4, 3}, 11}, Case{14, {4, 4, 4, 4}, 12}, Case{15, {4, 4, 4, 4}, 12},
                         Case{16, {5, 5, 5, 4}, 15}, Case{17, {5, 5, 5, 5}, 16}}) {
        for (int r = 0; r < 4; ++r) {
            const auto range = ForgottenLibraryScene::rowBooks(c.books, r);
            EXPECT_EQ(range.end - range.first, c.sizes[static_cast<std::size_t>(r)]) << c.books << " row " << r;
            if (r > 0) {
                EXPECT_EQ(range.first, ForgottenLibraryScene::rowBooks(c.books, r - 1).end - 1);
            }
        }
        EXPECT_EQ(ForgottenLibraryScene::rowBooks(c.books, 3).end - 1, c.lastShown) << c.books;
    }
}

// glyphOpacity takes the fraction of a ten-second life and a peak; at 7.5% and 82.5% of the life
// it is half the hold level, and the hold is 0.4 × peak, 0.24 for 0.6 and 0.14 for 0.35.
TEST(ForgottenLibraryGlyphs, TapGlyphsFadeInHoldAndFadeOutWithinTenSeconds) {
    struct Case {
        double age, opacity;
    };
    for (const Case c : {Case{0.75, 0.12}, Case{1.5, 0.24}, Case{4, 0.24}, Case{6.5, 0.24}, Case{8.25, 0.12}}) {
        EXPECT_NEAR(ForgottenLibraryScene::glyphOpacity(c.age / 10, 0.6), c.opacity, 1e-12) << c.age;
    }
    EXPECT_NEAR(ForgottenLibraryScene::glyphOpacity(0.4, 0.35), 0.14, 1e-12);

    ForgottenLibraryScene::FloatingGlyph glyph{};
    glyph.birth = -39.66063266325078;
    // An ambient glyph lives 30 s and its age wraps: 0 − (−39.66) = 39.66, less one life, gives
    // 9.66, and at t = 20.339… the age reaches 60 and wraps to 0.
    const auto ambient = ForgottenLibraryScene::glyphAge(glyph, 0, true);
    EXPECT_NEAR(ambient.age, 9.66063266325078, 1e-9);
    EXPECT_DOUBLE_EQ(ambient.life, 30);
    EXPECT_NEAR(ForgottenLibraryScene::glyphAge(glyph, 20.33936733674922, true).age, 0, 1e-9);  // restarts
    // A tap glyph has the plain age t − birth = 7 − 4 = 3.
    glyph.birth = 4;
    EXPECT_DOUBLE_EQ(ForgottenLibraryScene::glyphAge(glyph, 7, false).age, 3);
}

TEST_F(ForgottenLibraryFixture, SpentGlyphsAndTinyCanvasesDrawNothing) {
    scene.setViewSize({240, 180});
    Surface tiny(50, 50);
    tapAt(1, {120, 90});
    scene.render(tiny, 1.5);  // a warming copy draws nothing, yet it took the click
    // On a 50 × 50 canvas only an opaque background with first channel 0 is left, yet the click at
    // the view's centre still added its eight glyphs.
    EXPECT_FLOAT_EQ(tiny.pixels()[0], 0.0f);
    EXPECT_FLOAT_EQ(tiny.pixels()[3], 1.0f);
    EXPECT_EQ(scene.glyphs().size(), 8u);

    // Born at 1, the cluster is 11 s old at 12, past its ten-second life, so the frame must match
    // untouchedFrame; at 5 it is 4 s old and still visible.
    const Surface untouched = untouchedFrame(240, 180, 12);
    Surface frame(240, 180);
    scene.render(frame, 12);  // eleven seconds old
    EXPECT_TRUE(testing::sameImage(frame, untouched));
    scene.render(frame, 5);
    EXPECT_FALSE(testing::sameImage(frame, untouchedFrame(240, 180, 5)));
}

}  // namespace
}  // namespace quelm
