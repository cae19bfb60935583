#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/SceneKind.h"
#include "core/SplitMix64.h"

namespace quelm {

// The haiku for a scene without stored ones: a list of this one.
inline constexpr std::string_view defaultHaiku =
    "Stillness surrounds me\nA gentle world without rush\nJust this, nothing more";

// The stored haiku of a scene, shown when the language model gives nothing: three per scene, each
// three lines joined by single line breaks, with none at the end.
std::span<const std::string_view> fallbackHaiku(SceneKind scene);

// What the card shows for a model's answer: the answer itself, also an empty one, or, when the model
// gave nothing, one of the scene's stored haiku drawn with `random` ("" for a scene without any).
std::string haikuToShow(SceneKind scene, std::optional<std::string> answer, SplitMix64& random);

// A haiku's lines, split at each line break, a carriage return or a line or paragraph separator as
// much as a line feed (a text without one is one line).
std::vector<std::string_view> haikuLines(std::string_view haiku);

}  // namespace quelm
