/*
 * Holds the mood table to a fixed list of expected rows, in table order, and checks that lookup
 * needs the exact name and that equality compares only names. It also checks that every scene kind
 * names a mood that lookup finds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/Mood.h"
#include "core/SceneKind.h"

namespace quelm {
namespace {

// One expected mood, plus the lowest and highest MIDI note its octaves reach.
struct Row {
    const char* name;
    int rootMidi;
    std::vector<int> intervals;
    std::vector<int> octaves;
    double spacingLow, spacingHigh, attack, release, brightness;
    float wet, volume;
    int lowestNote, highestNote;
};

const std::vector<int> major{0, 2, 4, 7, 9};
const std::vector<int> minor{0, 3, 5, 7, 10};
// Octave offsets; the repeated -1 lists that octave twice.
const std::vector<int> low{-2, -1, -1, 0};

TEST(Mood, TableHoldsTheSixMoods) {
    const std::vector<Row> rows{
        {"warm", 55, major, low, 3.5, 9, 1.2, 5, 0.20, 75, 0.14f, 31, 64},
        {"cool", 55, minor, low, 4.5, 13, 1.8, 7, 0.10, 88, 0.11f, 31, 65},
        {"cosmic", 50, major, low, 5, 16, 2.5, 9, 0.06, 92, 0.09f, 26, 59},
        {"earthy", 50, major, {-1, -1, 0, 0}, 3, 8, 1.0, 4, 0.22, 65, 0.13f, 38, 59},
        {"dreamy", 53, major, low, 4, 11, 1.5, 6, 0.14, 80, 0.12f, 29, 62},
        {"mystical", 52, minor, low, 6, 15, 2.0, 8, 0.08, 90, 0.10f, 28, 62},
    };
    ASSERT_EQ(moods().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const Mood* mood = findMood(row.name);
        ASSERT_NE(mood, nullptr);
        // The lookup must point into the table itself, at the same position as the row.
        EXPECT_EQ(mood, &moods()[i]);
        EXPECT_EQ(mood->name, row.name);
        EXPECT_EQ(mood->rootMidi, row.rootMidi);
        EXPECT_EQ(std::vector<int>(mood->intervals.begin(), mood->intervals.end()), row.intervals);
        EXPECT_EQ(std::vector<int>(mood->octaves.begin(), mood->octaves.end()), row.octaves);
        EXPECT_EQ(mood->noteSpacing.lowerBound, row.spacingLow);
        EXPECT_EQ(mood->noteSpacing.upperBound, row.spacingHigh);
        EXPECT_EQ(mood->attackTime, row.attack);
        EXPECT_EQ(mood->releaseTime, row.release);
        EXPECT_EQ(mood->brightness, row.brightness);
        EXPECT_EQ(mood->reverbWet, row.wet);
        EXPECT_EQ(mood->masterVolume, row.volume);
        // Root plus first interval plus the lowest octave; for warm, 55 + 0 + 12 × -2 = 31, and
        // highest is 55 + 9 + 12 × 0 = 64.
        const int lowest =
            row.rootMidi + row.intervals.front() + 12 * *std::min_element(row.octaves.begin(), row.octaves.end());
        const int highest =
            row.rootMidi + row.intervals.back() + 12 * *std::max_element(row.octaves.begin(), row.octaves.end());
        EXPECT_EQ(lowest, row.lowestNote);
        EXPECT_EQ(highest, row.highestNote);
    }
}

TEST(Mood, NamesMatchExactlyAndEqualityIsByName) {
    // Case and trailing spaces count, so neither is a match.
    EXPECT_EQ(findMood("Warm"), nullptr);
    EXPECT_EQ(findMood("warm "), nullptr);
    EXPECT_EQ(findMood(""), nullptr);
    Mood renamed = *findMood("cool");
    // Changing the root does not affect equality, since only the name is compared.
    renamed.rootMidi = 12;
    EXPECT_EQ(renamed, *findMood("cool"));
    EXPECT_FALSE(*findMood("cool") == *findMood("warm"));
}

TEST(Mood, EverySceneNamesAMood) {
    for (const SceneKind kind : SceneKind::allCases()) {
        EXPECT_NE(findMood(kind.mood()), nullptr) << kind.rawValue();
    }
}

}  // namespace
}  // namespace quelm
