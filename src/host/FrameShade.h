#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "canvas/Surface.h"

namespace quelm {

// A full-frame shade (the vignette) for the window's encode to lay over the frame as it writes it:
// its pixels and, for each row, the run [first, second) of pixels it leaves clear, where the encode
// need not read it at all.
struct FrameShade {
    const Surface* surface = nullptr;
    const float* pixels = nullptr;
    std::vector<std::pair<int, int>> clearRuns;
    // For a black shade (a vignette is one), 1 - its alpha at each pixel: a quarter of the memory
    // for the encode to read, for the same words.
    std::vector<float> keep;

    // The shade of `s`, which must not change while the result is used.
    static FrameShade of(const Surface& s);
};

// Row y of the frame (`row`, `width` pixels) into the window's 32-bit words, `shade` (or null) laid
// over it.
void encodeFrameRow(const float* row, int y, std::size_t width, const FrameShade* shade, std::uint32_t* out);

}  // namespace quelm
