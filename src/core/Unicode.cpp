#include "core/Unicode.h"

namespace quelm {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need = 0;
        char32_t c = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            c = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            c = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        ++i;
        bool complete = true;
        for (int k = 0; k < need; ++k) {
            const auto next = i < n ? static_cast<unsigned char>(s[i]) : 0;
            if (i >= n || next < lo || next > hi) {
                complete = false;  // the offending byte starts the next sequence
                break;
            }
            c = (c << 6) | (next & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++i;
        }
        out.push_back(complete ? c : kReplacement);
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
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

LineBreak lineBreakAt(std::string_view utf8) {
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

}  // namespace quelm
