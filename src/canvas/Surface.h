#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "canvas/Color.h"
#include "canvas/GraphicsContext.h"
#include "core/Geometry.h"

namespace quelm {

class ThreadPool;

// Pixels: RGBA float32, premultiplied, gamma-encoded extended sRGB, rows top to bottom.
class Surface {
public:
    // `pool` runs big operations; nullptr uses the shared pool sized to the hardware.
    Surface(int widthPx, int heightPx, double scale = 1, ThreadPool* pool = nullptr);
    Surface(const Surface& other);  // copies the pixels
    Surface& operator=(const Surface& other);
    Surface(Surface&&) noexcept;
    Surface& operator=(Surface&&) noexcept;
    ~Surface();

    // Lets go of the pixel memory that drawing gave back and has not taken again for a moment: once a
    // window has settled at a new size, that of the sizes it passed will not be taken again.
    static void releaseIdleMemory();

    GraphicsContext context();  // a fresh context covering the whole surface
    void clear(Color c = Color::clear());
    // Runs what is recorded, then `finish` over each band of whole rows just drawn, while it is still
    // in cache: finish(rows y0 .. y1 - 1, their first pixel), on any thread of the pool.
    void finishInBands(const std::function<void(int y0, int y1, float* pixels)>& finish);
    // Lets whoever finishes the surface next carry the caller's own last pass (an encode for the
    // window): `pass` runs over each band right after the next finishInBands' finish, while the band
    // is still in cache, and is then dropped. Only for a caller that knows nothing is drawn after.
    // Without `keepPixels` the caller reads none of the surface's pixels after the pass, until it is
    // drawn again: the bands may then be drawn in scratch memory and leave the surface's own pixels
    // as they were.
    void setLastPass(std::function<void(int y0, int y1, const float* pixels)> pass, bool keepPixels = true);
    // Whether the last pass set has run since it was set; forgets a pass that has not.
    bool takeLastPass();
    // Changes the size; the pixels become clear. Contexts made before stay valid but draw nothing.
    void resize(int widthPx, int heightPx, double scale);
    // The part of a frame's time this surface's drawing may take (1 by default): where several
    // surfaces are drawn for one frame, they share it, and each then runs on more of the pool's
    // threads.
    void setFrameShare(double share);

    int width() const;
    int height() const;
    double scale() const;
    Size sizeInPoints() const;
    ThreadPool& pool() const;

    const float* pixels() const;
    float* pixels();
    PremulColor pixel(int x, int y) const;  // clear outside the surface

private:
    friend class GraphicsContext;
    std::shared_ptr<detail::Target> target_;
};

// The scene's canvas over its background, composited in extended linear light; the result, in
// gamma-encoded extended sRGB, goes to `out` (resized to the canvas if needed).
void composeOverBackground(const Surface& sceneCanvas, Color background, Surface& out);
// Clamped to 0..1 and encoded to 8-bit sRGB, straight (not premultiplied) RGBA, rows top to bottom.
std::vector<std::uint8_t> encodeSrgb8(const Surface& s);
// The surface as a PNG, written to `file` from where it stands and left open; false where a write failed (errno
// says why). The tools write through a temporary file beside their output (tools/common).
bool writePng(const Surface& s, std::FILE* file);
// `count` premultiplied pixels over opaque black, clamped to 0..1, as 0xffRRGGBB words: the frame
// in a window system's own 32-bit format (gamma-encoded values as they are, rounded to nearest).
void encodeOverBlackRgb32(const float* pixels, std::size_t count, std::uint32_t* out);
// As above, with the premultiplied pixels `over` laid source-over them first (a full-frame shade
// such as a vignette, fused into the encode so the frame is not passed over twice).
void encodeOverBlackRgb32(const float* pixels, const float* over, std::size_t count, std::uint32_t* out);
// As above for a black shade: each pixel's colour times keep[i] (1 - the shade's alpha there).
void encodeScaledOverBlackRgb32(const float* pixels, const float* keep, std::size_t count, std::uint32_t* out);

}  // namespace quelm
