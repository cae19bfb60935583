/*
 * Decodes UTF-8 into code points, bounding each continuation byte by a range that rejects overlong
 * forms, surrogates and values above U+10FFFF, and turning each ill-formed maximal subpart into
 * one U+FFFD.
 */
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
        // Range allowed for the first continuation byte; some lead bytes below narrow it, and
        // every later continuation byte is checked against 80..BF again.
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
            // For E2 80 41 this gives one U+FFFD and then 'A', because the 41 is not consumed
            // here.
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

}  // namespace quelm
