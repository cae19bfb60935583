#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelm {

// A model's reply as the card can show it. The reasoning blocks at its start (<think>…</think>, the
// tags in any case, one after another with nothing that shows ahead of or between them, a block
// nested in one going with it, and a closing tag too many; and everything up to </think> when the
// runner's template opened the block in the prompt) go, and with them whatever a terminal would act on rather
// than print: escape sequences whole (CSI, OSC and the other strings, two-character escapes, their
// 8-bit forms) and control characters, save line breaks; a tab becomes a blank. Each line break (a
// lone CR, CR LF, U+0085, VT, U+2028) becomes a line feed, and a paragraph's end (U+2029, FF) a
// blank line. Then the markup a chat model wraps its text in: code fences and thematic breaks, a
// heading's hashes, list bullets and numbers, quotation marks ("> "), emphasis asterisks and
// underscores that pair around words in any writing, also over the lines of a paragraph, and blank
// lines (those that show nothing). Text that only looks like markup (a word joined by an underscore,
// a lone asterisk, an escaped one, a hyphen in prose) stays. Bytes that are not UTF-8 show as U+FFFD,
// as in `withReplacementCharacters`. Nothing when the reply is all reasoning (a block that never
// ends, or blocks with nothing after them): the model gave no answer.
std::optional<std::string> readableReply(std::string_view reply);

// `bytes` as well-formed UTF-8: each ill-formed sequence (its maximal subpart) becomes one U+FFFD,
// the rest stays as it is.
std::string withReplacementCharacters(std::string_view bytes);

// UTF-16 text as UTF-8: a surrogate without its pair becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

}  // namespace quelm
