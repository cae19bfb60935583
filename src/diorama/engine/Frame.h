#pragma once

// Renderer internals (not for scenes): a frame as read back, before it becomes the host's float pixels.

#include <cstdint>
#include <vector>

#include "diorama/Renderer.h"
#include "diorama/engine/Bloom.h"

namespace quelm::diorama {

// 8-bit sRGB RGBA, opaque, rows top first, with the glow still to add: a quarter of the host's floats, so
// that frames drawn ahead are kept small and turned into floats once, as they are shown.
struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    Bloom bloom;
    // How strongly `bloom` is added (0: not at all).
    float glow = 0;

    // Sizes the bytes for a frame `w` x `h`.
    void resize(int w, int h);
    // Black, without glow.
    void fillBlack();
    // Writes the frame into `rgba` (RGBA float, premultiplied, opaque, rows top first), the glow added, through
    // `forRows` where one is given.
    void toPixels(float* rgba, const Renderer::ForRows& forRows) const;
    // Writes the frame stretched to `w` x `h` into `rgba` (nearest pixel, without the glow): a stand-in
    // for the few frames a window being resized waits for its frame at the new size.
    void stretchedToPixels(int w, int h, float* rgba, const Renderer::ForRows& forRows) const;
};

}  // namespace quelm::diorama
