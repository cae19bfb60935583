#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelm {

// A model's reply as the card can show it. A reasoning block at its start (<think>…</think>, or
// everything up to </think> when the runner's template opened the block in the prompt) goes, and
// with it whatever a terminal would act on rather than print: escape sequences whole (CSI, OSC and
// the other strings, two-character escapes, their 8-bit forms) and control characters, save line
// breaks; a tab becomes a blank. Then the markup a chat model wraps its text in: code fences and
// thematic breaks, a heading's hashes, list bullets, emphasis asterisks and underscores that pair
// around words, and blank lines. Text that only looks like markup (a word joined by an underscore,
// a lone asterisk, a hyphen in prose) stays. Nothing when the reply is all reasoning (a block that
// never ends): the model gave no answer.
std::optional<std::string> readableReply(std::string_view reply);

}  // namespace quelm
