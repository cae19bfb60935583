#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as every module reads and writes it: one decoder, so that text reads the same wherever it
// is looked at (the card draws what the reply's cleaning read), and one answer to where a line ends.
namespace quelm {

// Whether `byte` continues a UTF-8 character (10xxxxxx) rather than starting one.
constexpr bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// UTF-8 to code points; each ill-formed sequence (its maximal subpart) becomes one U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);

// `c`, a code point up to U+10FFFF, in UTF-8 at the end of `out`.
void appendUtf8(std::string& out, char32_t c);

// A line break at the start of UTF-8 text, and whether it ends a paragraph (a paragraph separator
// U+2029, a form feed) rather than a line. A line feed, a carriage return (with a line feed after it,
// one break), a next line U+0085, a vertical tab and a line separator U+2028 end a line.
struct LineBreak {
    std::size_t length = 0;  // 0: no line break
    bool endsParagraph = false;
};
LineBreak lineBreakAt(std::string_view utf8);

}  // namespace quelm
