#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "canvas/Text.h"

// The Unicode algorithms the text engine leans on: the bidirectional order of a line from FriBidi,
// grapheme clusters and emoji properties from ICU. Each throws std::bad_alloc when the library could
// not have the memory it needed.
namespace quelm::detail {

// A stretch of a line in one direction: characters [start, start + length) in logical order.
struct DirectionalRun {
    std::size_t start = 0;
    std::size_t length = 0;
    bool rightToLeft = false;
};

// Whether the line may hold anything but one left-to-right run (a cheap look at its characters).
bool needsReordering(std::u32string_view line, TextDirection paragraph);

// Where a line stands in its paragraph: characters [start, start + length).
struct LineSpan {
    std::size_t start = 0;
    std::size_t length = 0;
};

// The runs of one line of a paragraph in visual order, left to right, their starts counted from the
// line's: the levels are resolved once over the whole paragraph with its direction, so that what
// stands on the other side of a break still orders a line's neutrals and numbers, and only then is
// the line reordered on its own (rules L1 and L2).
std::vector<DirectionalRun> visualRuns(std::u32string_view paragraph, TextDirection direction, LineSpan line);
// A line that is a paragraph of its own.
std::vector<DirectionalRun> visualRuns(std::u32string_view line, TextDirection paragraph);

// The direction of the first paragraph of a text from its first letter of a strong direction,
// isolates skipped (rules P2 and P3); left to right when it has none.
TextDirection paragraphDirection(std::u32string_view text);

// Whether the algorithm takes the character out before resolving levels (rule X9): embedding and
// override controls and boundary neutrals.
bool removedByReordering(char32_t c);

// The end of each grapheme cluster of the text, in order, the text's size last.
std::vector<std::size_t> graphemeEnds(std::u32string_view text);

// Whether a cluster asks to be drawn as an emoji picture rather than a text glyph.
bool prefersEmojiPresentation(std::u32string_view cluster);

// Characters a font need not have: what no face draws is shown as nothing.
bool isDefaultIgnorable(char32_t c);

}  // namespace quelm::detail
