#include "diorama/engine/Bloom.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quelm::diorama {

namespace {

constexpr int kRadius = 6;
// The encoding's curve in this many straight pieces: within a hundredth of a step of the curve.
constexpr int kCurvePieces = 4096;

// The Gaussian's weights from -kRadius to kRadius, adding up to one.
std::array<float, 2 * kRadius + 1> blurWeights() {
    constexpr float sigma = 1.9f;
    std::array<float, 2 * kRadius + 1> w{};
    float total = 0;
    for (int k = -kRadius; k <= kRadius; ++k)
        total += w[static_cast<std::size_t>(k + kRadius)] =
            std::exp(-0.5f * static_cast<float>(k * k) / (sigma * sigma));
    for (float& v : w) v /= total;
    return w;
}

// Each encoded byte in linear light.
const std::array<float, 256>& decoded() {
    static const auto table = [] {
        std::array<float, 256> t{};
        for (std::size_t b = 0; b < t.size(); ++b) t[b] = srgbToLinear(static_cast<float>(b) / 255.0f);
        return t;
    }();
    return table;
}

// Linear light in [0, 1] encoded, from the curve in straight pieces.
float encoded(float x) {
    static const auto curve = [] {
        std::array<float, kCurvePieces + 1> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double v = static_cast<double>(i) / kCurvePieces;
            t[i] = static_cast<float>(v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
        }
        return t;
    }();
    const float at = x * kCurvePieces;
    const int i = std::min(static_cast<int>(at), kCurvePieces - 1);
    const auto k = static_cast<std::size_t>(i);
    return curve[k] + (at - static_cast<float>(i)) * (curve[k + 1] - curve[k]);
}

}  // namespace

void Bloom::measure(const std::uint8_t* frame, int width, int height, float threshold, const ForRows& forRows) {
    width_ = width, height_ = height;
    w_ = std::max(1, width / 8), h_ = std::max(1, height / 8);
    const auto texels = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * 4;
    bright_.assign(texels, 0.0f);
    across_.assign(texels, 0.0f);
    glow_.assign(texels, 0.0f);
    static const auto weights = blurWeights();
    const auto& linear = decoded();
    auto at = [&](std::vector<float>& image, int x, int y) {
        return image.data() +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)) * 4;
    };
    // Counted in the frame's rows, so that the host's threads share the work as they share the frame; each
    // part takes the rows of the small images that start within it.
    auto eachRow = [&](const std::function<void(int)>& body) {
        Renderer::runRows(forRows, h_ * 8, [&](int begin, int end) {
            for (int by = (begin + 7) / 8; by < (end + 7) / 8; ++by) body(by);
        });
    };
    lit_.assign(static_cast<std::size_t>(h_), 0);
    // Where each column of the frame samples the glow, as a filtered texture is sampled at the pixel's middle.
    columns_.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const float u = (static_cast<float>(x) + 0.5f) * static_cast<float>(w_) / static_cast<float>(width) - 0.5f;
        const int left = static_cast<int>(std::floor(u));
        columns_[static_cast<std::size_t>(x)] = {static_cast<std::size_t>(std::clamp(left, 0, w_ - 1)) * 4,
                                                 static_cast<std::size_t>(std::clamp(left + 1, 0, w_ - 1)) * 4,
                                                 u - static_cast<float>(left)};
    }
    // The bright image, then across, a row at a time; rows with nothing bright are left dark.
    eachRow([&](int by) {
        bool any = false;
        for (int bx = 0; bx < w_; ++bx) {
            float c[3] = {};
            // One pixel of each 2 x 2 cell, taken in turn from cell to cell.
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const int k = (i + 2 * j) & 3;
                    const int x = std::min(bx * 8 + 2 * i + (k & 1), width - 1);
                    const int row = height - 1 - std::min(by * 8 + 2 * j + (k >> 1), height - 1);
                    const std::uint8_t* p = frame + (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                                                     static_cast<std::size_t>(x)) *
                                                        4;
                    for (int ch = 0; ch < 3; ++ch) c[ch] += linear[p[ch]];
                }
            const float peak = std::max({c[0], c[1], c[2]}) / 16;
            if (peak <= threshold) continue;
            const float keep = (peak - threshold) / std::max(peak, 1e-4f) / 16;
            float* out = at(bright_, bx, by);
            for (int ch = 0; ch < 3; ++ch) out[ch] = c[ch] * keep;
            any = true;
        }
        if (!any) return;
        lit_[static_cast<std::size_t>(by)] = 1;
        for (int bx = 0; bx < w_; ++bx) {
            float* out = at(across_, bx, by);
            for (int k = -kRadius; k <= kRadius; ++k) {
                const float* in = at(bright_, std::clamp(bx + k, 0, w_ - 1), by);
                const float weight = weights[static_cast<std::size_t>(k + kRadius)];
                for (int ch = 0; ch < 3; ++ch) out[ch] += in[ch] * weight;
            }
        }
    });
    // Then down, from the rows that have something.
    eachRow([&](int by) {
        for (int k = -kRadius; k <= kRadius; ++k) {
            const int from = std::clamp(by + k, 0, h_ - 1);
            if (!lit_[static_cast<std::size_t>(from)]) continue;
            const float weight = weights[static_cast<std::size_t>(k + kRadius)];
            const float* in = at(across_, 0, from);
            float* out = at(glow_, 0, by);
            for (std::size_t i = 0; i < static_cast<std::size_t>(w_) * 4; ++i) out[i] += in[i] * weight;
        }
    });
}

void Bloom::addTo(const std::uint8_t* frame, float* rgba, int begin, int end, float intensity) const {
    if (intensity <= 0 || glow_.empty()) return;
    const auto& linear = decoded();
    const auto w = static_cast<std::size_t>(w_);
    std::vector<float> line(w * 4);
    for (int row = begin; row < end; ++row) {
        // Sampled as a filtered texture is, the images' rows bottom first.
        const float v =
            (static_cast<float>(height_ - 1 - row) + 0.5f) * static_cast<float>(h_) / static_cast<float>(height_) -
            0.5f;
        const int below = static_cast<int>(std::floor(v));
        const float up = v - static_cast<float>(below);
        const float* lo = glow_.data() + static_cast<std::size_t>(std::clamp(below, 0, h_ - 1)) * w * 4;
        const float* hi = glow_.data() + static_cast<std::size_t>(std::clamp(below + 1, 0, h_ - 1)) * w * 4;
        float strongest = 0;
        for (std::size_t i = 0; i < w * 4; ++i) {
            line[i] = intensity * (lo[i] + (hi[i] - lo[i]) * up);
            strongest = std::max(strongest, line[i]);
        }
        if (strongest < kFaintest) continue;
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) * 4;
        for (int x = 0; x < width_; ++x) {
            const Column& column = columns_[static_cast<std::size_t>(x)];
            const float* a = line.data() + column.left;
            const float* b = line.data() + column.right;
            float glow[3];
            for (int ch = 0; ch < 3; ++ch) glow[ch] = a[ch] + (b[ch] - a[ch]) * column.share;
            if (std::max({glow[0], glow[1], glow[2]}) < kFaintest) continue;
            const std::size_t i = rowStart + static_cast<std::size_t>(x) * 4;
            for (std::size_t ch = 0; ch < 3; ++ch)
                rgba[i + ch] = encoded(std::min(linear[frame[i + ch]] + glow[ch], 1.0f));
        }
    }
}

}  // namespace quelm::diorama
