/*
 * Lays a shade surface over frame rows as they are encoded. FrameShade::of scans the shade once:
 * for each row it keeps the longest run of fully transparent pixels. If every pixel's colour
 * channels are zero, it also keeps 1 - alpha per pixel. encodeFrameRow splits a row at that run,
 * encoding the run plainly and each side with the shade's pixels or, when present, those factors.
 */
#include "host/FrameShade.h"

namespace quelm {

FrameShade FrameShade::of(const Surface& s) {
    FrameShade shade;
    shade.surface = &s;
    shade.pixels = s.pixels();
    const int w = s.width();
    shade.clearRuns.resize(std::size_t(s.height()));
    for (int y = 0; y < s.height(); ++y) {
        const float* row = shade.pixels + std::size_t(y) * std::size_t(w) * 4;
        auto clear = [&](int x) { return row[x * 4] == 0 && row[x * 4 + 1] == 0 && row[x * 4 + 2] == 0 && row[x * 4 + 3] == 0; };
        std::pair<int, int> longest{0, 0};
        for (int x = 0; x < w;) {
            if (!clear(x)) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < w && clear(x)) ++x;
            // Only a strictly longer run replaces the kept one, so ties keep the first, and a row
            // with no clear pixel keeps {0, 0}.
            if (x - from > longest.second - longest.first) longest = {from, x};
        }
        shade.clearRuns[std::size_t(y)] = longest;
    }
    const std::size_t n = std::size_t(w) * std::size_t(s.height());
    bool black = true;
    // Alpha is not checked here; the scan stops at the first nonzero colour channel.
    for (std::size_t i = 0; i < n && black; ++i)
        black = shade.pixels[i * 4] == 0 && shade.pixels[i * 4 + 1] == 0 && shade.pixels[i * 4 + 2] == 0;
    if (black) {
        shade.keep.resize(n);
        for (std::size_t i = 0; i < n; ++i) shade.keep[i] = 1 - shade.pixels[i * 4 + 3];
    }
    return shade;
}

void encodeFrameRow(const float* row, int y, std::size_t width, const FrameShade* shade, std::uint32_t* out) {
    if (!shade) {
        encodeOverBlackRgb32(row, width, out);
        return;
    }
    // Where the shade is clear, o + p (1 - 0) is p itself: the plain encode gives the same words.
    const std::size_t at = std::size_t(y) * width;
    const auto [from, to] = shade->clearRuns[std::size_t(y)];
    const std::size_t a = std::size_t(from), b = std::size_t(to);
    auto shaded = [&](std::size_t x0, std::size_t x1) {
        if (shade->keep.empty()) {
            encodeOverBlackRgb32(row + x0 * 4, shade->pixels + (at + x0) * 4, x1 - x0, out + x0);
        } else {
            encodeScaledOverBlackRgb32(row + x0 * 4, shade->keep.data() + at + x0, x1 - x0, out + x0);
        }
    };
    // With a run of {0, 0}, this span and the plain one are empty and the whole row is shaded.
    shaded(0, a);
    encodeOverBlackRgb32(row + a * 4, b - a, out + a);
    shaded(b, width);
}

}  // namespace quelm
