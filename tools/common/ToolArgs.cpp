#include "ToolArgs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace quelm::tools {
namespace {

std::optional<double> wholeNumber(std::string_view text) {
    // An explicit plus sign is fine; from_chars alone would refuse it.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

[[noreturn]] void fail(std::string_view option, std::string_view what, std::string_view text) {
    throw UsageError(std::string(option) + ": " + std::string(what) + ": " + quotedShort(text));
}

// The length of the well-formed UTF-8 sequence that starts `text` (its first byte not ASCII), 0 if none
// does.
std::size_t sequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() <= need) return 0;
    for (std::size_t i = 1; i <= need; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if (next < lo || next > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

// How many bytes the character that starts `text` takes: a well-formed UTF-8 sequence, else one byte
// (ASCII, or a byte that is not UTF-8, shown escaped on its own).
std::size_t characterLength(std::string_view text) {
    if (static_cast<unsigned char>(text[0]) < 0x80) return 1;
    return std::max<std::size_t>(sequenceLength(text), 1);
}

// The code point a well-formed UTF-8 sequence encodes.
char32_t codePoint(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    char32_t value = lead & (0x7F >> sequence.size());
    for (std::size_t i = 1; i < sequence.size(); ++i) value = (value << 6) | (sequence[i] & 0x3F);
    return value;
}

// Characters a terminal acts on or shows as nothing: the C1 controls, and the format characters
// that reorder text (bidirectional marks, embeddings, overrides and isolates), join or part it
// unseen (zero-width characters) or break its lines.
bool unshowable(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

// `value` in `digits` hexadecimal digits after `prefix`: "\\x1b", "\\u200f".
void appendHex(std::string& out, const char* prefix, int digits, unsigned value) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "%s%0*x", prefix, digits, value);
    out.append(escaped);
}

// `text` as quotedShort shows it between its quotes.
void appendEscaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t length = characterLength(text.substr(i));
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && length == 1)) {
            appendHex(out, "\\x", 2, b);
        } else if (b == '"' || b == '\\') {
            out.append({'\\', char(b)});
        } else if (length > 1 && unshowable(codePoint(text.substr(i, length)))) {
            appendHex(out, "\\u", 4, codePoint(text.substr(i, length)));
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
}

}  // namespace

std::string quotedShort(std::string_view text) {
    constexpr std::size_t kLongest = 64;  // bytes; a longer text is cut after the last whole character within
    std::size_t keep = text.size();
    if (keep > kLongest) {
        keep = 0;
        while (keep + characterLength(text.substr(keep)) <= kLongest) keep += characterLength(text.substr(keep));
    }
    std::string out(1, '"');
    appendEscaped(out, text.substr(0, keep));
    if (keep < text.size()) out.append("...");
    out.push_back('"');
    return out;
}

bool Arguments::next() {
    if (++index_ >= argc_) return false;
    option_ = argv_[index_];
    return true;
}

std::string_view Arguments::value() {
    if (index_ + 1 >= argc_) throw UsageError(std::string(option_) + " needs a value");
    return argv_[++index_];
}

void Arguments::unknown() const {
    if (option_ == "--help") throw HelpAsked{};
    throw UsageError("unknown option: " + quotedShort(option_));
}

double parseNumber(std::string_view option, std::string_view text) {
    const auto value = wholeNumber(text);
    if (!value) fail(option, "not a finite number", text);
    return *value;
}

double parsePositive(std::string_view option, std::string_view text, double max) {
    const double value = parseNumber(option, text);
    if (!(value > 0 && value <= max)) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", max);
        fail(option, std::string("must be above 0 and at most ") + limit, text);
    }
    return value;
}

double parseTime(std::string_view option, std::string_view text) {
    return checkTime(option, parseNumber(option, text), text);
}

double checkTime(std::string_view option, double seconds, std::string_view text) {
    static_assert(kMaxSceneTime == 1e9, "the message names the limit");
    if (!(seconds >= 0 && seconds <= kMaxSceneTime)) fail(option, "must be from 0 to 1e9 seconds", text);
    return seconds;
}

std::size_t parseCount(std::string_view option, std::string_view text, std::size_t max) {
    std::size_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) fail(option, "not a whole number", text);
    if (value > max) throw UsageError(std::string(option) + " must be at most " + std::to_string(max));
    return value;
}

std::vector<double> parseNumbers(std::string_view option, std::string_view text, std::string_view separators,
                                 std::string_view form) {
    const std::string expected = "expected " + std::string(form) + ", each a finite number";
    std::vector<double> values;
    std::string_view rest = text;
    for (const char separator : separators) {
        const std::size_t at = rest.find(separator);
        if (at == std::string_view::npos) fail(option, expected, text);
        const auto value = wholeNumber(rest.substr(0, at));
        if (!value) fail(option, expected, text);
        values.push_back(*value);
        rest.remove_prefix(at + 1);
    }
    const auto last = wholeNumber(rest);
    if (!last) fail(option, expected, text);
    values.push_back(*last);
    return values;
}

}  // namespace quelm::tools
