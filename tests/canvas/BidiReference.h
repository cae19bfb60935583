#pragma once

#include <fribidi/fribidi.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What Unicode's bidirectional algorithm shows of a line of a paragraph, written out plainly from its
// rules to hold the text engine to: levels resolved once over the whole paragraph, then the line
// alone reordered (rules L1 and L2).
namespace quelm::bidiReference {

constexpr int kRemoved = -1;  // the level of what rule X9 takes out

// A paragraph's resolved levels, one a character, and the paragraph's own level.
struct Levels {
    std::vector<int> levels;
    int paragraph = 0;
};

// The levels FriBidi resolves over a whole paragraph, its direction from its first strong letter.
inline Levels resolvedOver(std::u32string_view paragraph) {
    const auto* text = reinterpret_cast<const FriBidiChar*>(paragraph.data());
    const auto length = static_cast<FriBidiStrIndex>(paragraph.size());
    std::vector<FriBidiCharType> types(paragraph.size());
    std::vector<FriBidiBracketType> brackets(paragraph.size());
    std::vector<FriBidiLevel> levels(paragraph.size());
    fribidi_get_bidi_types(text, length, types.data());
    fribidi_get_bracket_types(text, length, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    // Its only failure, memory that ran out, leaves no levels to order by.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0)
        return {};
    Levels resolved{{}, FRIBIDI_IS_RTL(direction) ? 1 : 0};
    for (std::size_t i = 0; i < paragraph.size(); ++i) {
        const bool removed = FRIBIDI_IS_EXPLICIT_OR_BN(types[i]) && !FRIBIDI_IS_ISOLATE(types[i]);
        resolved.levels.push_back(removed ? kRemoved : levels[i]);
    }
    return resolved;
}

// The positions (from the line's start) of the line's characters, those X9 takes out left out, in
// the order they are shown from left to right.
inline std::vector<std::size_t> lineOrder(std::u32string_view paragraph, const Levels& resolved, std::size_t start,
                                          std::size_t length) {
    std::vector<int> levels(resolved.levels.begin() + static_cast<std::ptrdiff_t>(start),
                            resolved.levels.begin() + static_cast<std::ptrdiff_t>(start + length));
    // L1: blanks and isolate controls at the line's end go back to the paragraph's level.
    for (std::size_t i = length; i-- > 0;) {
        if (levels[i] == kRemoved) continue;
        const FriBidiCharType type = fribidi_get_bidi_type(paragraph[start + i]);
        if (type != FRIBIDI_TYPE_WS && !FRIBIDI_IS_ISOLATE(type)) break;
        levels[i] = resolved.paragraph;
    }
    std::vector<std::size_t> order;
    std::vector<int> shownLevels;
    for (std::size_t i = 0; i < length; ++i) {
        if (levels[i] == kRemoved) continue;
        order.push_back(i);
        shownLevels.push_back(levels[i]);
    }
    // L2: from the highest level down to the lowest odd one, each stretch at that level or higher
    // is reversed.
    if (order.empty()) return order;
    const int highest = *std::max_element(shownLevels.begin(), shownLevels.end());
    int lowestOdd = highest + 1;
    for (int level : shownLevels)
        if (level % 2 == 1) lowestOdd = std::min(lowestOdd, level);
    for (int level = highest; level >= lowestOdd; --level) {
        for (std::size_t i = 0; i < order.size();) {
            if (shownLevels[i] < level) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < order.size() && shownLevels[end] >= level) ++end;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(end));
            std::reverse(shownLevels.begin() + static_cast<std::ptrdiff_t>(i),
                         shownLevels.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        }
    }
    return order;
}

// UTF-8 of code points.
inline std::string utf8Of(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace quelm::bidiReference
