/*
 * Builds the six moods once in a function-local static table and finds one by exact name,
 * returning a pointer into that table or null.
 */
#include "audio/Mood.h"

namespace quelm {
namespace {

constexpr int majorPentatonic[] = {0, 2, 4, 7, 9};
constexpr int minorPentatonic[] = {0, 3, 5, 7, 10};
// −1 is listed twice, so it is drawn as often as −2 and 0 put together.
constexpr int lowOctaves[] = {-2, -1, -1, 0};
constexpr int earthOctaves[] = {-1, -1, 0, 0};

}  // namespace

const std::array<Mood, 6>& moods() {
    static const std::array<Mood, 6> table{{
        {"warm", 55, majorPentatonic, lowOctaves, {3.5, 9}, 1.2, 5, 0.20, 75, 0.14f},
        {"cool", 55, minorPentatonic, lowOctaves, {4.5, 13}, 1.8, 7, 0.10, 88, 0.11f},
        {"cosmic", 50, majorPentatonic, lowOctaves, {5, 16}, 2.5, 9, 0.06, 92, 0.09f},
        {"earthy", 50, majorPentatonic, earthOctaves, {3, 8}, 1.0, 4, 0.22, 65, 0.13f},
        {"dreamy", 53, majorPentatonic, lowOctaves, {4, 11}, 1.5, 6, 0.14, 80, 0.12f},
        {"mystical", 52, minorPentatonic, lowOctaves, {6, 15}, 2.0, 8, 0.08, 90, 0.10f},
    }};
    return table;
}

const Mood* findMood(std::string_view name) {
    for (const Mood& mood : moods()) {
        // Only the whole name matches, so any difference in case or extra spaces yields null.
        if (mood.name == name) return &mood;
    }
    return nullptr;
}

}  // namespace quelm
