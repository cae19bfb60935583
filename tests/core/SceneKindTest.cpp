/*
 * Tests SceneKind's catalogue of 36 cases. It checks their order and index in allCases(), round
 * trips between rawValue() and fromRawValue(), and the texts, tints and moods read per case. It
 * also checks that previous() and next() wrap, and that the hash equals that of the raw value.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "core/SceneKind.h"

namespace quelm {
namespace {

TEST(SceneKind, CatalogueOrderAndRawValues) {
    const auto& all = SceneKind::allCases();
    // Changing the catalogue's size also shifts the last case, index 13, the mood groups and the
    // neighbour checks below.
    ASSERT_EQ(all.size(), 36u);
    EXPECT_EQ(all.front(), SceneKind::cosmicDrift);
    EXPECT_EQ(all.back(), SceneKind::jeonjuNight3D);
    EXPECT_EQ(all[13].rawValue(), "paperLanternFestival");
    // Collecting the raw values in a set counts distinct ones. Reaching 36 means no two cases
    // share one.
    std::set<std::string_view> raws;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // A case's index is its position in allCases(), and id() returns the raw value unchanged.
        EXPECT_EQ(all[i].index(), i);
        EXPECT_EQ(SceneKind::fromRawValue(all[i].rawValue()), all[i]);
        EXPECT_EQ(all[i].id(), all[i].rawValue());
        raws.insert(all[i].rawValue());
    }
    EXPECT_EQ(raws.size(), 36u);
}

TEST(SceneKind, RawValueMatchingIsExact) {
    // Lookup is exact: other casing, a leading or trailing blank or newline, and the empty string
    // all give no value.
    for (const char* raw : {"CosmicDrift", "cosmicdrift", " cosmicDrift", "cosmicDrift ", "", "cosmicDrift\n",
                            "retroPs1", "medievalVillage3d"}) {
        EXPECT_FALSE(SceneKind::fromRawValue(raw).has_value()) << '"' << raw << '"';
    }
    // The length 8 keeps the trailing NUL in the string, so the lookup must compare the full
    // length rather than stop at the NUL.
    const std::string withNul("mystify\0", 8);
    EXPECT_FALSE(SceneKind::fromRawValue(withNul).has_value());
}

TEST(SceneKind, TextsFromTheCatalogue) {
    EXPECT_EQ(SceneKind(SceneKind::celShadedRainyDay).displayName(), "Rainy Day");
    EXPECT_EQ(SceneKind(SceneKind::gouraudSolarSystem).displayName(), "Solar System");
    EXPECT_EQ(SceneKind(SceneKind::nonsenseLullabies).displayName(), "Nonsense & Lullabies");
    // The 3D variants carry the same tap hint as their flat counterparts.
    EXPECT_EQ(SceneKind(SceneKind::lateNightRerun).tapHint(), "Tap to change the channel");
    EXPECT_EQ(SceneKind(SceneKind::lateNightRerun3D).tapHint(), "Tap to change the channel");
    EXPECT_EQ(SceneKind(SceneKind::jeonjuNight).tapHint(), "Tap to toggle a window light");
    EXPECT_EQ(SceneKind(SceneKind::jeonjuNight3D).tapHint(), "Tap to toggle a window light");
    EXPECT_EQ(SceneKind(SceneKind::cosmicDrift).accessibilityDescription(),
              "Gentle nebulae and twinkling stars drifting through warm cosmic space");
    EXPECT_EQ(SceneKind(SceneKind::mystify).tint(), (Rgb{0.2, 0.85, 0.9}));
    EXPECT_EQ(SceneKind(SceneKind::jeonjuNight3D).tint(), (Rgb{0.85, 0.6, 0.22}));
}

TEST(SceneKind, MoodsByGroup) {
    // Each group lists indices into allCases() for one mood. The group sizes sum to 36, so every
    // case is checked.
    const std::pair<const char*, std::set<int>> groups[] = {
        {"cosmic", {0, 3, 10, 30, 32}},      {"cool", {2, 9, 21, 27, 35}},
        {"earthy", {4, 16, 18, 25, 26, 33}}, {"warm", {5, 6, 15, 22, 23, 29, 34}},
        {"mystical", {12, 14, 17, 19, 20}},  {"dreamy", {1, 7, 8, 11, 13, 24, 28, 31}},
    };
    int covered = 0;
    for (const auto& [mood, members] : groups) {
        // Streaming i names the failing index in the failure message.
        for (int i : members) EXPECT_EQ(SceneKind::allCases()[i].mood(), mood) << i;
        covered += static_cast<int>(members.size());
    }
    EXPECT_EQ(covered, 36);
}

TEST(SceneKind, NeighboursWrapAndHashByRawValue) {
    // Stepping back from the first case gives the last, and stepping on from the last gives the
    // first.
    EXPECT_EQ(SceneKind(SceneKind::cosmicDrift).previous(), SceneKind::jeonjuNight3D);
    EXPECT_EQ(SceneKind(SceneKind::jeonjuNight3D).next(), SceneKind::cosmicDrift);
    EXPECT_EQ(SceneKind(SceneKind::retroGarden).next(), SceneKind::deepOcean);
    // Building the set needs std::hash<SceneKind>. Getting 36 elements shows that no two cases
    // compare equal.
    std::unordered_set<SceneKind> set(SceneKind::allCases().begin(), SceneKind::allCases().end());
    EXPECT_EQ(set.size(), 36u);
    // The hash is that of the raw value as a string_view.
    EXPECT_EQ(std::hash<SceneKind>{}(SceneKind::mystify), std::hash<std::string_view>{}("mystify"));
}

}  // namespace
}  // namespace quelm
