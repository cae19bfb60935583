// The blur kernels against plain double-precision sums of their definitions: every output pixel,
// over odd sizes, negative origins, both edge modes, empty margins and rows, and content that is
// negative, above one or not finite.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "canvas/engine/Blur.h"
#include "canvas/engine/Layers.h"
#include "canvas/ThreadPool.h"
#include "core/SplitMix64.h"

namespace quelm::detail {
namespace {

// What the pixels hold: every pixel set; set only in an inner block with whole clear rows and
// columns through it; or clear except for one non-finite pixel among ordinary ones.
enum class Content { dense, sparse, nonFinite };

PixelBuffer makeBuffer(IntRect r, Content content, std::uint64_t seed) {
    PixelBuffer b;
    b.allocate(r, true);
    SplitMix64 rng(seed);
    const IntRect inner{r.x0 + r.width() / 4, r.y0 + r.height() / 3, r.x1 - r.width() / 5, r.y1 - r.height() / 4};
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const bool set = content == Content::dense || (x >= inner.x0 && x < inner.x1 && y >= inner.y0 &&
                                                           y < inner.y1 && (y - r.y0) % 5 != 2 && (x - r.x0) % 7 != 3);
            if (!set) continue;
            for (int c = 0; c < 4; ++c) b.at(x, y)[c] = float(rangeDraw(rng, -0.5, 2.5));
        }
    if (content == Content::nonFinite) {
        b.at(r.x0 + r.width() / 2, r.y0 + r.height() / 2)[1] = std::numeric_limits<float>::quiet_NaN();
        b.at(r.x0, r.y1 - 1)[2] = std::numeric_limits<float>::infinity();
    }
    return b;
}

int floorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The expected output over `out`: sum of wx * wy * source over each pixel's taps, done in double one
// axis at a time, with the sum of magnitudes that bounds the rounding of any order of summation.
struct Expected {
    double value = 0, magnitude = 0;
};
using Taps1D = std::vector<std::pair<int, double>>;  // source index, weight
using TapsAt = std::function<Taps1D(int)>;

// Taps on the buffer's rows or columns [lo, hi): outside counts as clear (dropped), or as the
// nearest edge pixel.
Taps1D onBuffer(Taps1D taps, int lo, int hi, bool clampToEdge) {
    Taps1D kept;
    for (auto [i, w] : taps) {
        if (clampToEdge) i = std::clamp(i, lo, hi - 1);
        if (i >= lo && i < hi) kept.push_back({i, w});
    }
    return kept;
}

class Reference {
public:
    Reference(const PixelBuffer& src, IntRect out, const TapsAt& xTaps, const TapsAt& yTaps, bool clampToEdge)
        : out_(out) {
        const IntRect& s = src.rect;
        std::vector<Taps1D> columns;
        for (int x = out.x0; x < out.x1; ++x) columns.push_back(onBuffer(xTaps(x), s.x0, s.x1, clampToEdge));
        std::map<int, std::vector<Expected>> rows;  // source row -> horizontal sums per output column and channel
        auto row = [&](int sy) -> const std::vector<Expected>& {
            auto [it, added] = rows.try_emplace(sy);
            if (added) {
                it->second.resize(std::size_t(out.width()) * 4);
                Expected* e = it->second.data();  // plain pointers: the sanitised build is slow enough
                const float* line = src.at(s.x0, sy);
                for (const Taps1D& column : columns) {
                    for (auto [sx, w] : column)
                        for (int c = 0; c < 4; ++c) {
                            const double v = w * line[(sx - s.x0) * 4 + c];
                            e[c].value += v;
                            e[c].magnitude += std::abs(v);
                        }
                    e += 4;
                }
            }
            return it->second;
        };
        pixels_.resize(std::size_t(out.area()) * 4);
        for (int y = out.y0; y < out.y1; ++y)
            for (auto [sy, w] : onBuffer(yTaps(y), s.y0, s.y1, clampToEdge)) {
                const std::vector<Expected>& h = row(sy);
                Expected* e = pixels_.data() + std::size_t(y - out.y0) * h.size();
                for (const Expected& hi : h) {
                    e->value += w * hi.value;
                    e->magnitude += w * hi.magnitude;
                    ++e;
                }
            }
    }
    const Expected& at(int x, int y, int c) const {
        return pixels_[(std::size_t(y - out_.y0) * std::size_t(out_.width()) + std::size_t(x - out_.x0)) * 4 +
                       std::size_t(c)];
    }

private:
    IntRect out_;
    std::vector<Expected> pixels_;
};

Taps1D tentTaps(int i) { return {{2 * i - 1, 0.125}, {2 * i, 0.375}, {2 * i + 1, 0.375}, {2 * i + 2, 0.125}}; }

Taps1D bilinearTaps(int j) {
    const int k = floorHalf(j);
    return {{k, 0.75}, {j == 2 * k ? k - 1 : k + 1, 0.25}};
}

Taps1D gaussianTaps(int i, const std::vector<float>& w, int radius) {
    Taps1D t;
    for (int k = -radius; k <= radius; ++k) t.push_back({i + k, double(w[std::size_t(k + radius)])});
    return t;
}

// Float rounding of any order of the sum: 1e-6 of the magnitudes summed, or 1e-7 absolute.
void expectPixelsMatch(const PixelBuffer& got, IntRect want, const Reference& expected, const std::string& what) {
    ASSERT_EQ(got.rect, want) << what;
    int failures = 0;
    for (int y = want.y0; y < want.y1; ++y)
        for (int x = want.x0; x < want.x1; ++x)
            for (int c = 0; c < 4; ++c) {
                const Expected& e = expected.at(x, y, c);
                const double g = got.at(x, y)[c];
                const bool ok = std::isnan(e.value)   ? std::isnan(g)
                                : std::isinf(e.value) ? g == e.value
                                                      : std::abs(g - e.value) <= std::max(1e-6 * e.magnitude, 1e-7);
                if (!ok && ++failures <= 3)
                    ADD_FAILURE() << what << " at " << x << "," << y << " channel " << c << ": " << g << " vs "
                                  << e.value;
            }
}

struct Shape {
    IntRect rect;
    Content content;
};

// Odd sizes, single pixels and lines, origins on both sides of zero, and the larger ones split
// across the pool.
const Shape kShapes[] = {
    {{0, 0, 1, 1}, Content::dense},          {{-3, 5, -2, 12}, Content::dense},
    {{4, -6, 17, -5}, Content::dense},       {{-7, -4, 30, 17}, Content::dense},
    {{-40, -33, -3, -1}, Content::sparse},   {{5, 3, 66, 44}, Content::sparse},
    {{-9, -11, 24, 20}, Content::nonFinite}, {{-151, -97, 150, 106}, Content::sparse},
    {{-20, 13, 281, 214}, Content::dense},
};

std::string describe(const Shape& s, bool clampToEdge) {
    const IntRect& r = s.rect;
    return "rect " + std::to_string(r.x0) + "," + std::to_string(r.y0) + " to " + std::to_string(r.x1) + "," +
           std::to_string(r.y1) + " content " + std::to_string(int(s.content)) + (clampToEdge ? " clamped" : " clear");
}

ThreadPool& testPool() {
    static ThreadPool pool(4);
    return pool;
}

TEST(BlurKernels, DownsampleIsTheTentOfTheSource) {
    for (const Shape& shape : kShapes)
        for (bool clampToEdge : {false, true}) {
            const PixelBuffer src = makeBuffer(shape.rect, shape.content, 11);
            PixelBuffer dst;
            downsample2x(src, dst, clampToEdge, testPool());
            const IntRect s = src.rect;
            // Clear outside: every pixel any tap reaches. Clamped: the pixels the source covers.
            const IntRect want =
                clampToEdge
                    ? IntRect{floorHalf(s.x0), floorHalf(s.y0), floorHalf(s.x1 + 1), floorHalf(s.y1 + 1)}
                    : IntRect{floorHalf(s.x0 - 1), floorHalf(s.y0 - 1), floorHalf(s.x1) + 1, floorHalf(s.y1) + 1};
            expectPixelsMatch(dst, want, Reference(src, want, tentTaps, tentTaps, clampToEdge),
                              "downsample " + describe(shape, clampToEdge));
        }
}

// A layer's first halving runs band by band as its rows are drawn: each band halves the rows it can
// alone (here from a copy where every other row is poison), the rows left over are halved after.
// Together they must be exactly the halving of the whole, each row written once.
TEST(BlurKernels, HalvingBandByBandMatchesHalvingWhole) {
    for (const Shape& shape : kShapes) {
        if (shape.content == Content::nonFinite) continue;
        const PixelBuffer src = makeBuffer(shape.rect, shape.content, 16);
        const IntRect s = src.rect;
        PixelBuffer whole;
        downsample2x(src, whole, false, testPool());
        for (int bandRows : {1, 2, 3, 7, 32}) {
            const std::string what = describe(shape, false) + " bands of " + std::to_string(bandRows);
            PixelBuffer banded;
            banded.allocate(halvedRect(s, false), false);
            ASSERT_EQ(banded.rect, whole.rect) << what;
            std::vector<int> writes(std::size_t(banded.rect.height()), 0);
            for (int y0 = s.y0; y0 < s.y1; y0 += bandRows) {
                const IntRect rows{s.x0, y0, s.x1, std::min(s.y1, y0 + bandRows)};
                PixelBuffer poisoned = makeBuffer(s, shape.content, 16);
                for (int y = s.y0; y < s.y1; ++y)
                    if (y < rows.y0 || y >= rows.y1)
                        std::fill_n(poisoned.at(s.x0, y), std::size_t(s.width()) * 4,
                                    std::numeric_limits<float>::quiet_NaN());
                const auto [h0, h1] = halvedRowsWithin(s, rows);
                downsampleRows(poisoned, banded, false, h0, h1);
                for (int y = h0; y < h1; ++y) ++writes[std::size_t(y - banded.rect.y0)];
            }
            int byBands = 0;
            for (int y = banded.rect.y0; y < banded.rect.y1; ++y) {
                const int n = writes[std::size_t(y - banded.rect.y0)];
                EXPECT_LE(n, 1) << what << " row " << y;
                byBands += n;
                if (n == 0) downsampleRows(src, banded, false, y, y + 1);
            }
            if (bandRows == 32 && s.height() >= 64) {
                EXPECT_GT(byBands, banded.rect.height() / 2) << what;
            }
            EXPECT_EQ(std::memcmp(banded.data.data(), whole.data.data(), whole.data.size() * sizeof(float)), 0) << what;
        }
    }
}

TEST(BlurKernels, UpsampleIsTheBilinearTentOfTheSource) {
    for (const Shape& shape : kShapes) {
        const PixelBuffer src = makeBuffer(shape.rect, shape.content, 12);
        PixelBuffer dst;
        upsample2x(src, dst, testPool());
        const IntRect s = src.rect;
        const IntRect want{2 * s.x0 - 1, 2 * s.y0 - 1, 2 * s.x1 + 1, 2 * s.y1 + 1};
        expectPixelsMatch(dst, want, Reference(src, want, bilinearTaps, bilinearTaps, false),
                          "upsample " + describe(shape, false));
    }
}

// Layers come back up from their blur's level in one pass; it must give what that many doublings
// give, at the composite's opacity, over the whole reach and nowhere else.
TEST(BlurKernels, OnePassBringUpMatchesRepeatedDoublings) {
    for (const Shape& shape : kShapes) {
        // Sixteen times the large ones would be too much memory for a test.
        if (shape.content == Content::nonFinite || shape.rect.width() > 100) continue;
        const PixelBuffer src = makeBuffer(shape.rect, shape.content, 14);
        PixelBuffer doubled = makeBuffer(shape.rect, shape.content, 14);
        // Each level has a loop of its own; the coarsest only on the small shapes.
        const int most = shape.rect.width() <= 16 && shape.rect.height() <= 16 ? 6 : 4;
        for (int levels = 1; levels <= most; ++levels) {
            PixelBuffer next;
            upsample2x(doubled, next, testPool());
            doubled = std::move(next);
            PixelBuffer onePass;
            onePass.allocate(doubled.rect.expanded(3), true);
            compositeUpsampled(onePass, src, levels, 0.7f, onePass.rect);
            float worst = 0, peak = 0;
            for (int y = onePass.rect.y0; y < onePass.rect.y1; ++y)
                for (int x = onePass.rect.x0; x < onePass.rect.x1; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const float want =
                            doubled.rect.contains({x, y, x + 1, y + 1}) ? 0.7f * doubled.at(x, y)[c] : 0.f;
                        worst = std::max(worst, std::abs(onePass.at(x, y)[c] - want));
                        peak = std::max(peak, std::abs(want));
                    }
            EXPECT_LE(worst, 1e-5f * std::max(peak, 1.f)) << levels << " levels, " << describe(shape, false);
        }
    }
}

TEST(BlurKernels, GaussianIsTheSeparableSumOverItsReach) {
    for (double sigma : {0.21, 0.5, 1.0, 2.3, 3.0, 4.7, 8.0})
        for (const Shape& shape : kShapes)
            for (bool clampToEdge : {false, true}) {
                const IntRect in = shape.rect;
                const PixelBuffer src = makeBuffer(in, shape.content, 13);
                int radius = 0;
                const std::vector<float> w = gaussianKernel(sigma, radius);
                const TapsAt taps = [&](int i) { return gaussianTaps(i, w, radius); };
                const IntRect reach = clampToEdge ? in : in.expanded(radius);
                const Reference expected(src, reach, taps, taps, clampToEdge);
                // The reach cut by a limit on some sides and not others, or by a limit inside the
                // buffer (the buffer itself is always kept). With clampToEdge the result is the buffer.
                const IntRect limits[] = {{in.x0 - 2, in.y0 - 40, in.x1 + 40, in.y1 + 1},
                                          {in.x0, in.y0, in.x0 + 1, in.y0 + 1}};
                for (const IntRect& limit : limits) {
                    PixelBuffer buf = makeBuffer(in, shape.content, 13);
                    gaussianBlur(buf, sigma, limit, clampToEdge, testPool());
                    expectPixelsMatch(buf, reach.intersected(limit.united(in)), expected,
                                      "sigma " + std::to_string(sigma) + " " + describe(shape, clampToEdge));
                }
            }
}

TEST(BlurKernels, SplittingRowsAcrossThePoolChangesNoPixel) {
    ThreadPool one(1), four(4);
    for (Content content : {Content::dense, Content::sparse})
        for (bool clampToEdge : {false, true}) {
            const IntRect r{-301, -13, 340, 390};
            const PixelBuffer src = makeBuffer(r, content, 15);
            const std::string what = describe({r, content}, clampToEdge);
            auto same = [](const PixelBuffer& a, const PixelBuffer& b) { return a.rect == b.rect && a.data == b.data; };
            PixelBuffer a, b;
            downsample2x(src, a, clampToEdge, one);
            downsample2x(src, b, clampToEdge, four);
            EXPECT_TRUE(same(a, b)) << "downsample " << what;
            upsample2x(src, a, one);
            upsample2x(src, b, four);
            EXPECT_TRUE(same(a, b)) << "upsample " << what;
            a = makeBuffer(r, content, 15);
            b = makeBuffer(r, content, 15);
            gaussianBlur(a, 3, r.expanded(20), clampToEdge, one);
            gaussianBlur(b, 3, r.expanded(20), clampToEdge, four);
            EXPECT_TRUE(same(a, b)) << "gaussian " << what;
        }
}

TEST(BlurKernels, GaussianKeepsTheBufferWhenThereIsNothingToDo) {
    for (double sigma :
         {0.0, 0.2, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        PixelBuffer buf = makeBuffer({-3, -3, 5, 4}, Content::dense, 14);
        const PixelStore before = buf.data;
        gaussianBlur(buf, sigma, {-100, -100, 100, 100}, false, testPool());
        EXPECT_EQ(buf.rect, (IntRect{-3, -3, 5, 4})) << sigma;
        EXPECT_EQ(buf.data, before) << sigma;
    }
    PixelBuffer empty;
    gaussianBlur(empty, 3, {0, 0, 10, 10}, false, testPool());
    EXPECT_FALSE(empty.allocated());
}

}  // namespace
}  // namespace quelm::detail
