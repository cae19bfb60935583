#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/SceneKind.h"

namespace quelm {

// The haiku for a scene without stored ones: a list of this one.
inline constexpr std::string_view defaultHaiku =
    "Stillness surrounds me\nA gentle world without rush\nJust this, nothing more";

// The stored haiku of a scene, shown when the language model gives nothing: three per scene, each
// three lines joined by single line breaks, with none at the end.
std::span<const std::string_view> fallbackHaiku(SceneKind scene);

// A haiku's lines, split at each line break (a text without one is one line).
std::vector<std::string_view> haikuLines(std::string_view haiku);

}  // namespace quelm
