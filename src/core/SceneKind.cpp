/*
 * Maps each SceneKind case to its row in a constant table of raw key, display name, music mood,
 * tint, accessibility description and tap hint, and answers every per-case query by indexing that
 * table with the case's enum value. Because entry() uses index() directly, the rows must stay in
 * exactly the enum's order and number: a row moved or dropped gives a case another case's text.
 * fromRawValue scans allCases to undo rawValue, and next and previous step the enum value modulo
 * count, so all three rely on that same ordering.
 */
#include "core/SceneKind.h"

#include <utility>

namespace quelm {

namespace {

// One catalogue row. Its members are views of string literals or plain numbers, so the table can
// be constexpr and the views handed out by the accessors stay valid for the life of the program.
struct Entry {
    // The stable key: fromRawValue matches it exactly, id() returns it and std::hash<SceneKind>
    // hashes it. If two rows shared a raw value, fromRawValue would only ever return the earlier
    // one.
    std::string_view raw;
    // Only displayed, never matched, so it can differ freely from raw; for example,
    // celShadedRainyDay shows as Rainy Day.
    std::string_view displayName;
    // One of the six mood words listed in the header; every row here uses one of them.
    std::string_view mood;
    // Components are written as fractions, for example saltLamp is {0.95, 0.55, 0.2}; tint()
    // returns the struct by value.
    Rgb tint;
    // Returned as is by accessibilityDescription().
    std::string_view description;
    // Returned by tapHint(); rows may share a hint, as lateNightRerun and lateNightRerun3D do.
    std::string_view hint;
};

// In catalogue order; the row of a case is its index.
// clang-format off
constexpr std::array<Entry, SceneKind::count> kCatalogue{{
    {"cosmicDrift", "Cosmic Drift", "cosmic", {0.5, 0.3, 0.9},
     "Gentle nebulae and twinkling stars drifting through warm cosmic space",
     "Tap to send a ripple through the stars"},
    {"retroGarden", "Retro Garden", "dreamy", {0.3, 0.7, 0.3},
     "A peaceful pixel-art garden with flowers, butterflies, and soft sunlight",
     "Tap to plant a flower"},
    {"deepOcean", "Deep Ocean", "cool", {0.1, 0.4, 0.8},
     "Bioluminescent creatures glowing softly in the deep ocean",
     "Tap to attract bioluminescent creatures"},
    {"desertStarscape", "Desert Starscape", "cosmic", {0.8, 0.6, 0.2},
     "Warm desert dunes beneath a vast starry sky",
     "Tap to send a ripple across the dunes"},
    {"ancientRuins", "Ancient Ruins", "earthy", {0.3, 0.7, 0.5},
     "Ancient stone ruins bathed in soft aurora light with fireflies",
     "Tap to release fireflies"},
    {"saltLamp", "Salt Lamp", "warm", {0.95, 0.55, 0.2},
     "The warm amber glow of a Himalayan salt lamp breathing gently",
     "Tap to brighten the glow"},
    {"conservatory", "Conservatory", "warm", {0.4, 0.65, 0.45},
     "Rain on greenhouse windows with plants swaying and steam rising",
     "Tap to make it rain harder"},
    {"nightTrain", "Night Train", "dreamy", {0.3, 0.25, 0.5},
     "A gentle night train journey through moonlit countryside",
     "Tap to light a window"},
    {"greetingTheDay", "Greeting the Day", "dreamy", {0.9, 0.65, 0.3},
     "A city waking up at sunrise with buildings growing toward the light",
     "Tap to grow a new building"},
    {"celShadedRainyDay", "Rainy Day", "cool", {0.4, 0.5, 0.35},
     "Bright flowers thriving in gentle rain, puddles forming in a cartoon world",
     "Tap for a splash"},
    {"voyagerNebula", "Voyager Nebula", "cosmic", {0.3, 0.55, 0.75},
     "Drifting through a magnificent nebula, swirling teal and magenta",
     "Tap to pulse the nebula"},
    {"retroPS1", "Retro PS1", "dreamy", {0.25, 0.2, 0.4},
     "A nostalgic low-poly nighttime scene with a glowing cabin and fireflies",
     "Tap to scatter fireflies"},
    {"auroraBorealis", "Aurora Borealis", "mystical", {0.15, 0.7, 0.45},
     "Northern lights dancing in green and violet over a frozen lake with pine trees",
     "Tap to send a solar flare through the aurora"},
    {"paperLanternFestival", "Paper Lantern Festival", "dreamy", {0.9, 0.6, 0.15},
     "A serene lake at dusk where each click releases a glowing lantern carrying a kind message into the night",
     "Tap to release a lantern with a gentle message"},
    {"forgottenLibrary", "Forgotten Library", "mystical", {0.55, 0.4, 0.25},
     "An infinite twilight library with towering bookshelves and floating golden letters",
     "Tap to open a book and release glowing letters"},
    {"lateNightRerun", "Late Night Rerun", "warm", {0.3, 0.25, 0.55},
     "Falling asleep to late-night TV reruns in a cosy nineties bedroom",
     "Tap to change the channel"},
    {"medievalVillage", "Medieval Village", "earthy", {0.7, 0.5, 0.25},
     "A peaceful medieval village settling down for the night under moonlight",
     "Tap to snuff a candle"},
    {"urbanDreamscape", "Urban Dreamscape", "mystical", {0.6, 0.3, 0.8},
     "A dreamy cel-shaded city blending world capitals at night",
     "Tap to send a ripple through the puddles"},
    {"lushRuins", "Lush Ruins", "earthy", {0.2, 0.65, 0.35},
     "Ancient moss-covered temple ruins in a lush tropical jungle with waterfalls",
     "Tap to release butterflies"},
    {"enchantedArchives", "Enchanted Archives", "mystical", {0.45, 0.3, 0.6},
     "A wild magical library where books fly open and paper birds soar",
     "Tap to scatter paper birds"},
    {"celestialScrollHall", "Celestial Scroll Hall", "mystical", {0.75, 0.55, 0.3},
     "A moonlit Chinese study hall with calligraphy scrolls and glowing characters",
     "Tap to release glowing characters from a scroll"},
    {"jeonjuNight", "Jeonju Night", "cool", {0.35, 0.25, 0.5},
     "A quiet Korean neighbourhood at night in the nineteen-nineties",
     "Tap to toggle a window light"},
    {"quietMeal", "Quiet Meal", "warm", {0.7, 0.6, 0.45},
     "Two friends sharing a quiet meal, seen through the window on a rainy evening",
     "Tap to send a raindrop down the glass"},
    {"artDecoLA", "Art Deco LA", "warm", {0.9, 0.7, 0.35},
     "An art deco Los Angeles boulevard at golden hour with palm trees, streamline moderne buildings, and a vintage red streetcar",
     "Tap to sweep a searchlight across the sky"},
    {"floatingKingdom", "Floating Kingdom", "dreamy", {0.4, 0.3, 0.7},
     "A sky kingdom floating above an ocean of clouds, with crystalline spires, waterfalls cascading into mist, and motes of ancient magical energy drifting upward",
     "Tap to send a pulse of magical energy rippling outward"},
    {"ontarioCountryside", "Ontario Countryside", "earthy", {0.75, 0.55, 0.2},
     "A warm summer evening settling over the rural countryside of southern Ontario in the early nineteen-nineties, with golden wheat fields, an old red barn, a gravel road, and fireflies beginning to blink in the blue hour",
     "Tap to send a gust of wind rippling through the wheat"},
    {"minnesotaSmallTown", "Minnesota Small Town", "earthy", {0.85, 0.55, 0.3},
     "A calm summer evening in a tiny Minnesota prairie town, with a steeple, a water tower, a grain elevator, a diner with a flickering neon sign, and fireflies drifting over Main Street",
     "Tap to send a firefly drifting across the scene"},
    {"shimizuEvening", "Shimizu Evening", "cool", {0.3, 0.38, 0.58},
     "A quiet Japanese residential neighbourhood on a rainy evening, with a peaked wooden house, a concrete block wall, a corner shop with a striped awning, utility poles, and warm yellow windows glowing through the rain",
     "Tap to send a splash rippling through a puddle"},
    {"mystify", "Mystify", "dreamy", {0.2, 0.85, 0.9},
     "Glowing lines bouncing across a dark screen, leaving phosphor trails like a Windows 95 screensaver dreaming",
     "Tap to launch an extra ribbon of light"},
    {"midnightMotel", "Midnight Motel", "warm", {0.85, 0.3, 0.35},
     "A quiet motel room in 1968 America, neon vacancy sign bleeding through thin curtains, wood paneling, a warm lamp, and headlights sweeping across the ceiling",
     "Tap to send headlights sweeping across the ceiling"},
    {"captainStar", "Captain Star", "cosmic", {0.72, 0.52, 0.22},
     "A barren desert planet at the edge of the universe, ochre skies, floating rocks, a lone glass outpost, stars visible through the dust, cosmic desolation made beautiful",
     "Tap to send a luminous pulse across the desert"},
    {"nonsenseLullabies", "Nonsense & Lullabies", "dreamy", {0.75, 0.55, 0.7},
     "Hand-painted watercolour nursery shapes drifting on warm paper, cats, moons, little houses, gentle paint drips running down",
     "Tap to bloom a watercolour splash"},
    {"gouraudSolarSystem", "Solar System", "cosmic", {0.35, 0.25, 0.65},
     "A retro-rendered imaginary solar system with Gouraud-shaded planets orbiting a warm star, specular highlights, ring systems, and moons drifting in elliptical orbits",
     "Tap to shimmer a planet or add a new moon"},
    {"medievalVillage3D", "Medieval Village 3D", "earthy", {0.6, 0.45, 0.25},
     "A low-poly three-dimensional medieval village diorama viewed from above, with warm window lights, moonlit roofs, firefly particles, and a slowly orbiting camera",
     "Tap to snuff a window light"},
    {"lateNightRerun3D", "Late Night Rerun 3D", "warm", {0.25, 0.2, 0.5},
     "A three-dimensional nineties bedroom seen from bed, CRT television casting colored light across the walls, glow-in-the-dark ceiling stars, a pulsing lava lamp",
     "Tap to change the channel"},
    {"jeonjuNight3D", "Jeonju Night 3D", "cool", {0.85, 0.6, 0.22},
     "A three-dimensional quiet Korean neighbourhood at night, hanok houses with warm windows, a sodium-lit street lamp casting orange light, moths, a cat on a wall, telephone wires against the night sky",
     "Tap to toggle a window light"},
}};
// clang-format on

const Entry& entry(SceneKind kind) { return kCatalogue[kind.index()]; }

}  // namespace

// Linear scan in catalogue order that compares whole strings byte for byte. "deepOcean" gives
// deepOcean, while "DeepOcean" or "deepOcean " give none.
std::optional<SceneKind> SceneKind::fromRawValue(std::string_view raw) {
    for (SceneKind kind : allCases()) {
        // The first matching row wins, so one lookup costs at most count comparisons.
        if (entry(kind).raw == raw) return kind;
    }
    return std::nullopt;
}

// Built once, on the first call, as a static local. Later calls return a reference to the same
// array, so callers may keep the reference.
const std::array<SceneKind, SceneKind::count>& SceneKind::allCases() {
    // The index_sequence expands to SceneKind(Value(0)) through SceneKind(Value(count - 1)), so
    // each case appears once, in enum order, without listing them by hand. This covers every case
    // only while the enum values run from 0 to count - 1 without gaps.
    static const auto cases = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<SceneKind, count>{SceneKind(static_cast<Value>(I))...};
    }
    (std::make_index_sequence<count>{});
    return cases;
}

// Each accessor from here on reads one member of the row that entry(*this) finds; the returned
// string views refer to the literals in kCatalogue.
std::string_view SceneKind::rawValue() const { return entry(*this).raw; }
std::string_view SceneKind::displayName() const { return entry(*this).displayName; }
std::string_view SceneKind::accessibilityDescription() const { return entry(*this).description; }
std::string_view SceneKind::tapHint() const { return entry(*this).hint; }
Rgb SceneKind::tint() const { return entry(*this).tint; }
std::string_view SceneKind::mood() const { return entry(*this).mood; }

// Wraps forward: jeonjuNight3D has index 35, and (35 + 1) % 36 is 0, so next gives cosmicDrift.
SceneKind SceneKind::next() const { return SceneKind(static_cast<Value>((index() + 1) % count)); }
// Adding count before subtracting keeps the unsigned sum from going below zero: for cosmicDrift,
// (0 + 36 - 1) % 36 is 35, which gives jeonjuNight3D.
SceneKind SceneKind::previous() const { return SceneKind(static_cast<Value>((index() + count - 1) % count)); }

}  // namespace quelm
