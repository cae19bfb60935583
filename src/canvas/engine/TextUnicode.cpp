#include "canvas/engine/TextUnicode.h"

#include "core/Unicode.h"

#include <fribidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace quelm::detail {

namespace {

// ICU reports an allocation that failed, like any failure, in its status: nothing is kept of a call
// that failed, and the caller learns that memory ran out.
void check(UErrorCode status) {
    if (U_FAILURE(status)) throw std::bad_alloc();
}

// Text as ICU takes it, with the character each of its UTF-16 units belongs to.
struct Utf16 {
    std::u16string units;
    std::vector<std::size_t> character;  // one per unit, and the text's size after the last

    explicit Utf16(std::u32string_view text) {
        units.reserve(text.size());
        character.reserve(text.size() + 1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
            if (c >= 0x10000) {
                units.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
                character.push_back(i);
            } else {
                units.push_back(static_cast<char16_t>(c));
            }
            character.push_back(i);
        }
        character.push_back(text.size());
    }
    const UChar* data() const { return reinterpret_cast<const UChar*>(units.data()); }
    std::int32_t size() const { return static_cast<std::int32_t>(units.size()); }
};

struct BreakRelease {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

FriBidiParType paragraphType(TextDirection direction) {
    switch (direction) {
        case TextDirection::leftToRight: return FRIBIDI_PAR_LTR;
        case TextDirection::rightToLeft: return FRIBIDI_PAR_RTL;
        case TextDirection::natural: break;
    }
    return FRIBIDI_PAR_ON;
}

bool rightToLeftType(FriBidiCharType t) {
    return t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL || t == FRIBIDI_TYPE_AN || t == FRIBIDI_TYPE_RLE ||
           t == FRIBIDI_TYPE_RLO || t == FRIBIDI_TYPE_RLI || t == FRIBIDI_TYPE_FSI;
}

// A paragraph's bidirectional classes and resolved levels, in the given direction.
struct Levels {
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiLevel> levels;
    FriBidiParType paragraph = FRIBIDI_PAR_ON;

    Levels(std::u32string_view text, TextDirection direction)
        : types(text.size()), levels(text.size()), paragraph(paragraphType(direction)) {
        const auto* characters = reinterpret_cast<const FriBidiChar*>(text.data());
        const auto length = static_cast<FriBidiStrIndex>(text.size());
        std::vector<FriBidiBracketType> brackets(text.size());
        fribidi_get_bidi_types(characters, length, types.data());
        fribidi_get_bracket_types(characters, length, types.data(), brackets.data());
        // FriBidi's only failure is an allocation.
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &paragraph, levels.data()) == 0)
            throw std::bad_alloc();
    }
};

// Rule L1 at a line's end: the blanks and isolate controls there, with what rule X9 takes out among
// them, go back to the paragraph's level. FriBidi's reordering of a line leaves its isolate controls
// at the level they have within the paragraph.
void resetTheEndOfLine(Levels& resolved, LineSpan line) {
    const FriBidiLevel paragraphLevel = FRIBIDI_DIR_TO_LEVEL(resolved.paragraph);
    for (std::size_t i = line.start + line.length; i-- > line.start;) {
        const FriBidiCharType type = resolved.types[i];
        if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(type) && !FRIBIDI_IS_ISOLATE(type)) break;
        resolved.levels[i] = paragraphLevel;
    }
}

}  // namespace

bool needsReordering(std::u32string_view line, TextDirection paragraph) {
    if (paragraph == TextDirection::rightToLeft) return true;
    // Below U+0590 every character is left to right or neutral.
    for (char32_t c : line) {
        if (c >= 0x0590 && rightToLeftType(fribidi_get_bidi_type(c))) return true;
    }
    return false;
}

std::vector<DirectionalRun> visualRuns(std::u32string_view paragraph, TextDirection direction, LineSpan line) {
    std::vector<DirectionalRun> runs;
    if (line.length == 0 || line.start > paragraph.size() || line.length > paragraph.size() - line.start) return runs;
    Levels resolved(paragraph, direction);
    resetTheEndOfLine(resolved, line);
    std::vector<FriBidiStrIndex> order(paragraph.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<FriBidiStrIndex>(i);
    // Marks stay after their letters in logical order: HarfBuzz places them.
    if (fribidi_reorder_line(0, resolved.types.data(), static_cast<FriBidiStrIndex>(line.length),
                             static_cast<FriBidiStrIndex>(line.start), resolved.paragraph, resolved.levels.data(),
                             nullptr, order.data()) == 0)
        throw std::bad_alloc();
    const auto levelAt = [&](std::size_t v) { return resolved.levels[static_cast<std::size_t>(order[v])]; };
    // The characters of one level stand together, in one direction.
    const std::size_t lineEnd = line.start + line.length;
    for (std::size_t v = line.start; v < lineEnd;) {
        const FriBidiLevel level = levelAt(v);
        std::size_t end = v + 1;
        while (end < lineEnd && levelAt(end) == level) ++end;
        const auto first = static_cast<std::size_t>(std::min(order[v], order[end - 1]));
        runs.push_back({first - line.start, end - v, level % 2 == 1});
        v = end;
    }
    return runs;
}

std::vector<DirectionalRun> visualRuns(std::u32string_view line, TextDirection paragraph) {
    return visualRuns(line, paragraph, {0, line.size()});
}

TextDirection paragraphDirection(std::u32string_view text) {
    // Each paragraph has its own direction (rule P1): the text's is its first paragraph's.
    const std::u32string_view paragraph =
        text.substr(0, std::ranges::find_if(text, isBidiParagraphSeparator) - text.begin());
    if (!needsReordering(paragraph, TextDirection::natural)) return TextDirection::leftToRight;
    const Levels resolved(paragraph, TextDirection::natural);
    return FRIBIDI_IS_RTL(resolved.paragraph) ? TextDirection::rightToLeft : TextDirection::leftToRight;
}

bool removedByReordering(char32_t c) {
    const FriBidiCharType t = fribidi_get_bidi_type(c);
    return FRIBIDI_IS_EXPLICIT_OR_BN(t) && !FRIBIDI_IS_ISOLATE(t);
}

std::vector<std::size_t> graphemeEnds(std::u32string_view text) {
    std::vector<std::size_t> ends;
    ends.reserve(text.size());
    // Below U+0300 (the combining marks) each character is a cluster of its own; a line has no CR LF.
    bool simple = true;
    for (char32_t c : text) simple = simple && c < 0x300;
    if (simple) {
        for (std::size_t i = 1; i <= text.size(); ++i) ends.push_back(i);
        return ends;
    }
    const Utf16 utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, BreakRelease> breaks(
        ubrk_open(UBRK_CHARACTER, "", utf16.data(), utf16.size(), &status));
    check(status);
    if (!breaks) throw std::bad_alloc();
    for (std::int32_t at = ubrk_next(breaks.get()); at != UBRK_DONE; at = ubrk_next(breaks.get())) {
        ends.push_back(utf16.character[static_cast<std::size_t>(at)]);
    }
    if (ends.empty() || ends.back() != text.size()) ends.push_back(text.size());
    return ends;
}

bool prefersEmojiPresentation(std::u32string_view cluster) {
    if (cluster.empty()) return false;
    bool text = false, emoji = false, joined = false;
    for (char32_t c : cluster) {
        if (c == 0x200D) joined = true;
        if (c < 0x231A) continue;  // nothing below is an emoji by default, a selector or a modifier
        if (c == 0xFE0E) text = true;
        if (c == 0xFE0F || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER)) emoji = true;
    }
    if (text) return false;
    const auto base = static_cast<UChar32>(cluster.front());
    return emoji || u_hasBinaryProperty(base, UCHAR_EMOJI_PRESENTATION) ||
           u_hasBinaryProperty(base, UCHAR_REGIONAL_INDICATOR) ||
           (joined && u_hasBinaryProperty(base, UCHAR_EXTENDED_PICTOGRAPHIC));
}

bool isDefaultIgnorable(char32_t c) {
    return c >= 0xAD && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

}  // namespace quelm::detail
