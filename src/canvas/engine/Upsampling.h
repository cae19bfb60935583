#pragma once

#include <vector>

namespace quelm::detail {

// Composites bring pixels up at most this many levels in one pass.
inline constexpr int kMaxDoublings = 12;

// `levels` bilinear doublings (3/4 of the nearer pixel, 1/4 of the farther, one level at a time)
// folded into one pass. Output pixel 2^levels·k + p takes weight(i, p) of source pixel k + 1 − i,
// i = 0..2: the chain's reach from one source pixel spans less than three source pixels. Each weight
// is four equal lanes (one multiply a pixel), and the phases of one tap lie side by side (two pixels
// a multiply with wider vectors).
class DoublingTaps {
public:
    explicit DoublingTaps(int levels);
    int levels() const { return levels_; }
    int phases() const { return phases_; }
    const float* weights(int i) const { return weights_[i].data(); }  // phase p at 4p
    float weight(int i, int p) const { return weights_[i][std::size_t(p) * 4]; }

    // Shared, built once: 0 .. kMaxDoublings levels.
    static const DoublingTaps& forLevels(int levels);

private:
    int levels_, phases_;
    std::vector<float> weights_[3];
};

}  // namespace quelm::detail
