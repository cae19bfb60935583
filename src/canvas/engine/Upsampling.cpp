#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "canvas/engine/Layers.h"
#include "canvas/engine/Upsampling.h"
#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/UpsampleRow.h"
#include "canvas/engine/simd/Vectors.h"
#include "canvas/engine/ThreadScratch.h"

namespace quelm::detail {

DoublingTaps::DoublingTaps(int levels) : levels_(levels), phases_(1 << levels) {
    // The chain's response to one source pixel at 0, over output offsets [-(2^n - 1), 2^(n+1) - 2].
    std::vector<double> h{1};
    int lo = 0;
    for (int l = 0; l < levels; ++l) {
        std::vector<double> next(2 * h.size() + 2, 0.0);
        for (std::size_t i = 0; i < h.size(); ++i) {
            // Source pixel at lo + i feeds outputs 2(lo+i) and 2(lo+i)+1 with 3/4 and its outer
            // neighbours 2(lo+i)-1 and 2(lo+i)+2 with 1/4.
            const std::size_t j = 2 * i + 1;  // index of output 2(lo+i) in `next`, which starts at 2lo - 1
            next[j - 1] += 0.25 * h[i];
            next[j] += 0.75 * h[i];
            next[j + 1] += 0.75 * h[i];
            next[j + 2] += 0.25 * h[i];
        }
        h = std::move(next);
        lo = 2 * lo - 1;
    }
    auto response = [&](int offset) {
        const int i = offset - lo;
        return i >= 0 && i < int(h.size()) ? float(h[std::size_t(i)]) : 0.f;
    };
    for (int i = 0; i < 3; ++i) {
        weights_[i].resize(std::size_t(phases_) * 4);
        for (int p = 0; p < phases_; ++p)
            std::fill_n(weights_[i].data() + std::size_t(p) * 4, 4, response(p + (i - 1) * phases_));
    }
}

const DoublingTaps& DoublingTaps::forLevels(int levels) {
    static const std::vector<DoublingTaps> all = [] {
        std::vector<DoublingTaps> v;
        for (int l = 0; l <= kMaxDoublings; ++l) v.emplace_back(l);
        return v;
    }();
    return all[std::size_t(std::clamp(levels, 0, kMaxDoublings))];
}

namespace {

// n source rows, each at its weight, summed into out over w pixels; lit[i] tells whether out pixel i
// is other than clear, [first, last] spans those that are (first > last: none). The count is fixed
// at compile time, so the sum is unrolled.
template <int N>
void weighRows(const float* const* rows, const float* weights, int w, float* out, std::uint8_t* lit, int& first,
               int& last) {
    Px k[N];
    for (int j = 0; j < N; ++j) k[j] = Px::splat(weights[j]);
    for (int i = 0; i < w; ++i) {
        Px acc = Px::load(rows[0] + i * 4) * k[0];
        for (int j = 1; j < N; ++j) acc = acc + Px::load(rows[j] + i * 4) * k[j];
        acc.store(out + i * 4);
        const bool nonzero = !acc.isZero();
        lit[i] = nonzero;
        if (nonzero) {
            first = std::min(first, i);
            last = i;
        }
    }
}

// The vertical pass for output row y: source rows weighted at `opacity` into v, source column c at
// index c - x0 + 2 with two clear pixels at each end (the taps of the outermost outputs reach one
// column beyond their neighbours). Returns false when the row is clear; otherwise [first, last] are
// the source columns that are not, and lit[i] tells whether v[i] is.
bool weighSourceRows(const PixelBuffer& s, const DoublingTaps& taps, int y, float opacity, std::vector<float>& v,
                     std::vector<std::uint8_t>& lit, int& first, int& last) {
    const int k = y >> taps.levels(), p = y & (taps.phases() - 1);
    const IntRect& r = s.rect;
    const float* rows[3];
    float weights[3];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const int sy = k + 1 - i;
        const float w = taps.weight(i, p) * opacity;
        if (sy >= r.y0 && sy < r.y1 && w != 0) {
            rows[n] = s.at(r.x0, sy);
            weights[n++] = w;
        }
    }
    if (n == 0) return false;
    const int w = r.width();
    v.resize(std::size_t(w + 4) * 4);
    lit.resize(std::size_t(w + 4));
    lit[0] = lit[1] = lit[std::size_t(w + 2)] = lit[std::size_t(w + 3)] = 0;
    first = w;
    last = -1;
    float* out = v.data() + 8;
    if (n == 1) weighRows<1>(rows, weights, w, out, lit.data() + 2, first, last);
    if (n == 2) weighRows<2>(rows, weights, w, out, lit.data() + 2, first, last);
    if (n == 3) weighRows<3>(rows, weights, w, out, lit.data() + 2, first, last);
    first += r.x0;
    last += r.x0;
    std::fill_n(v.data(), 8, 0.f);
    std::fill_n(v.data() + std::size_t(w + 2) * 4, 8, 0.f);
    return last >= first;
}

void compositeRow(float* d, const float* v, const std::uint8_t* lit, int base, const DoublingTaps& taps, int x0, int x1,
                  bool overClear) {
    if (simd::useAvx512()) {
        if (overClear ? compositeRowOverClearAvx512(d, v, lit, base, taps, x0, x1)
                      : compositeRowAvx512(d, v, lit, base, taps, x0, x1))
            return;
    }
    if (simd::useAvx2()) {
        if (overClear) {
            compositeRowOverClearAvx2(d, v, lit, base, taps, x0, x1);
        } else {
            compositeRowAvx2(d, v, lit, base, taps, x0, x1);
        }
        return;
    }
    if (overClear) {
        compositeRowIn<4, true>(d, v, lit, base, taps, x0, x1);
    } else {
        compositeRowIn<4, false>(d, v, lit, base, taps, x0, x1);
    }
}

void clearPixels(PixelBuffer& d, int y, int x0, int x1) {
    if (x0 < x1) std::fill_n(d.at(x0, y), std::size_t(x1 - x0) * 4, 0.f);
}

}  // namespace

void compositeUpsampled(PixelBuffer& d, const PixelBuffer& s, int levels, float opacity, IntRect area, bool overClear) {
    static thread_local ThreadScratch<std::vector<float>> vScratch;
    static thread_local ThreadScratch<std::vector<std::uint8_t>> litScratch;
    std::vector<float>& v = vScratch.get();
    std::vector<std::uint8_t>& lit = litScratch.get();
    assert(area.empty() || d.rect.contains(area));
    const DoublingTaps& taps = DoublingTaps::forLevels(levels);
    const int n = taps.levels();
    const IntRect& r = s.rect;
    for (int y = area.y0; y < area.y1; ++y) {
        int first, last;
        if (!weighSourceRows(s, taps, y, opacity, v, lit, first, last)) {
            if (overClear) clearPixels(d, y, area.x0, area.x1);
            continue;
        }
        // Source column c reaches outputs [2^n (c - 1) + 1, 2^n (c + 2) - 1).
        const int x0 = std::max(area.x0, ((first - 1) << n) + 1), x1 = std::min(area.x1, ((last + 2) << n) - 1);
        if (overClear) {
            clearPixels(d, y, area.x0, std::min(x0, area.x1));
            clearPixels(d, y, std::max(x1, area.x0), area.x1);
        }
        if (x0 < x1) compositeRow(d.at(x0, y), v.data(), lit.data(), r.x0 - 2, taps, x0, x1, overClear);
    }
}

}  // namespace quelm::detail
