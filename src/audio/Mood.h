#pragma once

#include <array>
#include <span>
#include <string_view>

namespace quelm {

// A closed range lo...hi of seconds.
struct ClosedRange {
    double lowerBound;
    double upperBound;
};

// One row of the music's character: which notes, how often, how they swell and fade, how wet and
// how loud. Moods are told apart by name alone.
struct Mood {
    std::string_view name;
    int rootMidi;                    // 69 = 440 Hz
    std::span<const int> intervals;  // semitones above the root
    std::span<const int> octaves;    // an entry listed twice is drawn twice as often
    ClosedRange noteSpacing;         // seconds from one note to the next
    double attackTime;               // seconds from a note's start to its peak
    double releaseTime;              // seconds from the peak down to silence
    double brightness;               // weight of the second and third harmonics
    float reverbWet;                 // reverb wet/dry mix, percent
    float masterVolume;              // output volume, 0 to 1

    friend bool operator==(const Mood& a, const Mood& b) { return a.name == b.name; }
};

// The six moods, "warm", "cool", "cosmic", "earthy", "dreamy" and "mystical".
const std::array<Mood, 6>& moods();

// The mood with this exact name, or null for any other text.
const Mood* findMood(std::string_view name);

}  // namespace quelm
