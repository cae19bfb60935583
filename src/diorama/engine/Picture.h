#pragma once

// Renderer internals (not for scenes): how much of the full picture a renderer draws.

#include <algorithm>
#include <cmath>

namespace quelm::diorama {

// With a GPU, all of it: four samples a pixel at the frame's size. On a software rasteriser, which tests,
// blends and resolves every sample and shades every pixel on the processor, the light picture: the scene with
// one sample a pixel at half the frame's size each way, filtered up to it.
struct Picture {
    int samples = 4;
    float scale = 1;

    static Picture light() { return {1, 0.5f}; }
    bool full() const { return samples == 4 && scale == 1; }
    // The size the scene is drawn at for a frame `size` pixels across.
    int sceneSize(int size) const { return full() ? size : std::max(1, static_cast<int>(std::lround(size * scale))); }
    friend bool operator==(const Picture&, const Picture&) = default;
};

}  // namespace quelm::diorama
