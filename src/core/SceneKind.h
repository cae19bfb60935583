#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quelm {

// An sRGB colour with components nominally 0..1.
struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The catalogue of scenes, in the fixed order of the picker and of arrow-key stepping.
// `switch (kind)` switches over the cases; with warnings as errors a missing case fails to build.
class SceneKind {
public:
    enum Value : std::uint8_t {
        cosmicDrift,
        retroGarden,
        deepOcean,
        desertStarscape,
        ancientRuins,
        saltLamp,
        conservatory,
        nightTrain,
        greetingTheDay,
        celShadedRainyDay,
        voyagerNebula,
        retroPS1,
        auroraBorealis,
        paperLanternFestival,
        forgottenLibrary,
        lateNightRerun,
        medievalVillage,
        urbanDreamscape,
        lushRuins,
        enchantedArchives,
        celestialScrollHall,
        jeonjuNight,
        quietMeal,
        artDecoLA,
        floatingKingdom,
        ontarioCountryside,
        minnesotaSmallTown,
        shimizuEvening,
        mystify,
        midnightMotel,
        captainStar,
        nonsenseLullabies,
        gouraudSolarSystem,
        medievalVillage3D,
        lateNightRerun3D,
        jeonjuNight3D,
    };
    static constexpr std::size_t count = 36;

    constexpr SceneKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Exact, case-sensitive, whole-string match of a raw value; anything else gives none.
    static std::optional<SceneKind> fromRawValue(std::string_view raw);
    static const std::array<SceneKind, count>& allCases();

    std::size_t index() const { return value_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view displayName() const;
    std::string_view accessibilityDescription() const;
    std::string_view tapHint() const;
    Rgb tint() const;
    // The ambient music's mood: "warm", "cool", "cosmic", "earthy", "dreamy" or "mystical".
    std::string_view mood() const;

    // Neighbours in catalogue order, wrapping at both ends.
    SceneKind next() const;
    SceneKind previous() const;

private:
    Value value_;
};

}  // namespace quelm

template <>
struct std::hash<quelm::SceneKind> {
    std::size_t operator()(quelm::SceneKind kind) const noexcept {
        return std::hash<std::string_view>{}(kind.rawValue());
    }
};
