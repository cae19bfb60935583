#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

// UTF-8 as every module reads and writes it: one decoder, so that text reads the same wherever it
// is looked at (the card draws what the reply's cleaning read), one answer to where a line ends, and one
// to where the bidirectional algorithm ends a paragraph.
namespace quelm {

// Whether `byte` continues a UTF-8 character (10xxxxxx) rather than starting one.
constexpr bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// UTF-8 to code points; each ill-formed sequence (its maximal subpart) becomes one U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);

// The code point that starts `utf8`, which must be well formed (as decodeUtf8 leaves text) and not
// empty: one character read without decoding the rest.
inline char32_t firstCodePoint(std::string_view utf8) {
    const auto lead = static_cast<unsigned char>(utf8.front());
    if (lead < 0x80) return lead;
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && k < utf8.size(); ++k) c = (c << 6) | (utf8[k] & 0x3F);
    return c;
}

// `c`, a code point up to U+10FFFF, in UTF-8 at the end of `out`. Inline, as it runs once for each
// character of a text.
inline void appendUtf8(std::string& out, char32_t c) {
    const auto byte = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

// A line break at the start of UTF-8 text, and whether it ends a paragraph (a paragraph separator
// U+2029, a form feed) rather than a line. A line feed, a carriage return (with a line feed after it,
// one break), a next line U+0085, a vertical tab and a line separator U+2028 end a line.
struct LineBreak {
    std::size_t length = 0;  // 0: no line break
    bool endsParagraph = false;
};
// Inline, as it is asked at each byte of a text.
inline LineBreak lineBreakAt(std::string_view utf8) {
    if (utf8.empty()) return {};
    switch (utf8.front()) {
        case '\n':
        case '\v': return {1};
        case '\r': return {utf8.starts_with("\r\n") ? 2u : 1u};
        case '\f': return {1, true};
        case '\xC2': return {utf8.starts_with("\u0085") ? 2u : 0u};
        case '\xE2':
            if (utf8.starts_with("\u2028")) return {3};
            if (utf8.starts_with("\u2029")) return {3, true};
            return {};
        default: return {};
    }
}

// The paragraph separators of the bidirectional algorithm (class B), where a paragraph's direction and the
// ordering of its lines end. Not lineBreakAt's paragraph ends: the algorithm ends a paragraph at a line feed,
// a carriage return, U+0085 and the information separators U+001C to U+001E too, and not at a form feed;
// a line of the card is ordered as the algorithm has it, whatever broke it.
inline constexpr char32_t kBidiParagraphSeparators[] = {U'\n', U'\r', 0x1C, 0x1D, 0x1E, 0x85, 0x2029};

constexpr bool isBidiParagraphSeparator(char32_t c) {
    return std::find(std::begin(kBidiParagraphSeparators), std::end(kBidiParagraphSeparators), c) !=
           std::end(kBidiParagraphSeparators);
}

// The length of the bidirectional paragraph separator at the start of UTF-8 text; 0 if none, or if what
// stands there is no well-formed character (read as U+FFFD). Inline, as it is asked at each byte of a text.
inline std::size_t bidiParagraphSeparatorAt(std::string_view utf8) {
    if (utf8.empty()) return 0;
    const auto lead = static_cast<unsigned char>(utf8.front());
    if (lead < 0x80) return isBidiParagraphSeparator(lead) ? 1 : 0;
    // Every separator beyond ASCII is below U+10000: two or three bytes, none of them overlong.
    const std::size_t length = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : 0;
    if (length == 0 || utf8.size() < length ||
        !std::all_of(utf8.begin() + 1, utf8.begin() + length, isUtf8Continuation))
        return 0;
    const char32_t c = firstCodePoint(utf8.substr(0, length));
    return (length == 2 || c >= 0x800) && isBidiParagraphSeparator(c) ? length : 0;
}

}  // namespace quelm
