#pragma once

#include <cstdint>
#include <vector>

#include "diorama/Renderer.h"

namespace quelm::diorama {

// An eighth of the darkest step of the 8-bit sRGB encoding (1 / (255 x 12.92)), in linear light: what adds
// less is not drawn.
inline constexpr float kFaintest = 1.0f / (8 * 255 * 12.92f);

// The glow about what is brighter than the camera's threshold, worked out from the frame as read back
// (8-bit sRGB RGBA, rows top first) and added as it is turned into the host's floats. A software driver
// waits for every pass to be drawn before the next is sent, and three small passes on an image an eighth
// of the size cost it more in waiting than the host takes for the whole glow.
class Bloom {
public:
    using ForRows = Renderer::ForRows;

    // The bright image at an eighth of the size, each pixel the mean of the 8 x 8 block it covers (one
    // pixel of each of its 2 x 2 cells) above `threshold` on its brightest channel, blurred by a Gaussian
    // of about fifteen pixels of the frame each way.
    void measure(const std::uint8_t* frame, int width, int height, float threshold, const ForRows& forRows);

    // Adds `intensity` times the glow, in linear light, to rows [begin, end) of `rgba` (opaque floats, the
    // bytes of `frame` encoded as they are), leaving alone the pixels it would change by under an eighth of the
    // darkest step.
    void addTo(const std::uint8_t* frame, float* rgba, int begin, int end, float intensity) const;

private:
    int width_ = 0, height_ = 0;
    // The images at an eighth of the size, RGBA, rows bottom first as the scene is drawn.
    int w_ = 0, h_ = 0;
    std::vector<float> bright_, across_, glow_;
    // Which rows of the bright image hold anything.
    std::vector<char> lit_;
    // The texels each column of the frame reads (their first floats) and the share of the right one.
    struct Column {
        std::size_t left, right;
        float share;
    };
    std::vector<Column> columns_;
};

}  // namespace quelm::diorama
