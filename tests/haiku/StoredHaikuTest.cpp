/*
 * Checks the stored fallback haiku and the line splitter haikuLines. The first test demands three
 * haiku per scene, none equal to defaultHaiku, each of three non-empty lines without edge spaces
 * and at most 40 bytes, and no text repeated anywhere across scenes. The second pins which
 * characters count as line breaks and that empty pieces are kept. The third fixes the exact words
 * and order for three scenes and for defaultHaiku.
 */
#include "haiku/StoredHaiku.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quelm {
namespace {

TEST(StoredHaikuTest, EverySceneHasThreeDistinctHaikuOfThreeShortLines) {
    std::set<std::string_view> all;
    for (SceneKind scene : SceneKind::allCases()) {
        const auto haiku = fallbackHaiku(scene);
        ASSERT_EQ(haiku.size(), 3u) << scene.rawValue();
        for (std::string_view text : haiku) {
            EXPECT_NE(text, defaultHaiku) << scene.rawValue();
            const auto lines = haikuLines(text);
            ASSERT_EQ(lines.size(), 3u) << text;
            for (std::string_view line : lines) {
                EXPECT_FALSE(line.empty()) << text;
                // size() counts bytes, so a line with non-ASCII characters reaches the limit in
                // fewer characters.
                EXPECT_LE(line.size(), 40u) << text;  // a short line, so the card stays narrow
                EXPECT_NE(line.front(), ' ') << text;
                EXPECT_NE(line.back(), ' ') << text;
            }
            all.insert(text);
        }
    }
    // The set drops duplicates, so any text shared by two entries leaves it below three per scene;
    // with 10 scenes, for instance, 29 instead of 30.
    EXPECT_EQ(all.size(), 3 * SceneKind::count);
}

TEST(StoredHaikuTest, LinesSplitAtEveryLineBreak) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(haikuLines("a\nb\nc"), (Lines{"a", "b", "c"}));
    EXPECT_EQ(haikuLines("one line"), (Lines{"one line"}));
    // Neither consecutive nor trailing breaks are dropped: "a\n\nc\n" gives four pieces, two of
    // them empty.
    EXPECT_EQ(haikuLines("a\n\nc\n"), (Lines{"a", "", "c", ""}));
    // "\r\n" counts as one break (no empty piece between b and c), while a lone "\r" at the end
    // still leaves a final empty piece, giving nine in all.
    EXPECT_EQ(haikuLines("a\rb\r\nc\u0085d\ve\ff\u2028g\u2029h\r"),
              (Lines{"a", "b", "c", "d", "e", "f", "g", "h", ""}));
}

TEST(StoredHaikuTest, QuotedRowsAreKeptWordForWordInOrder) {
    const auto expectRow = [](SceneKind scene, std::array<std::string_view, 3> expected) {
        const auto row = fallbackHaiku(scene);
        ASSERT_EQ(row.size(), 3u);
        // Comparing by index makes order part of the check, and the scene name and index on
        // failure identify the entry.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(row[i], expected[i]) << scene.rawValue() << " " << i;
    };
    expectRow(SceneKind::cosmicDrift,
              {"Stars drift through the void\nSilent rivers of pale light\nBreathing with the dark",
               "Nebula exhales\nColors born from ancient dust\nTime forgets itself",
               "Soft light finds its way\nThrough the gentle cosmic dust\nWarmth in endless space"});
    expectRow(SceneKind::artDecoLA,
              {"Golden light descends\nPalm trees frame the boulevard\nNeon hums goodnight",
               "Deco spires catch\nThe last warm breath of the sun\nThe streetcar rolls on",
               "Searchlights trace the sky\nWarm windows in streamline walls\nLos Angeles dreams"});
    expectRow(SceneKind::jeonjuNight3D, {"Sodium light pools\nOn the three-dimensional road\nMoth wings catch the glow",
                                         "Cat's green eyes in space\nHanok roofs in polygon\nWarm windows float near",
                                         "Wire sags in vertices\nBetween the modelled houses\nNight hums in three-D"});
    EXPECT_EQ(defaultHaiku, "Stillness surrounds me\nA gentle world without rush\nJust this, nothing more");
}

}  // namespace
}  // namespace quelm
