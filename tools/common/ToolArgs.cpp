#include "ToolArgs.h"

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

}  // namespace

std::string quotedShort(std::string_view text) {
    constexpr std::size_t kLongest = 64;  // bytes; a longer text is cut at the last whole character before
    std::size_t keep = text.size();
    if (keep > kLongest) {
        keep = kLongest;
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;  // inside a UTF-8 sequence
    }
    std::string out(1, '"');
    out.append(text.substr(0, keep));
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

void Arguments::unknown() const { throw UsageError("unknown option: " + quotedShort(option_)); }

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
    const double value = parseNumber(option, text);
    static_assert(kMaxSceneTime == 1e9, "the message names the limit");
    if (!(value >= 0 && value <= kMaxSceneTime)) fail(option, "must be from 0 to 1e9 seconds", text);
    return value;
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
