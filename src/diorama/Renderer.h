#pragma once

#include <functional>
#include <memory>

#include "diorama/Scene.h"

namespace quelm::diorama {

struct Frame;

// Draws a scene graph through its point of view: lights, soft shadow maps for the lights that cast
// them, fog, a faintly reflecting floor, particles, HDR with bloom, 4x multisampling (see `Look`). Each
// renderer keeps its own framebuffers and meshes on the shared context.
class Renderer {
public:
    // What a renderer is for: drawing frames, or only warming the driver (compiling what a view's frames
    // need) with frames of a pixel or so, whose shadow maps are kept as small.
    enum class Use { drawing, warming };
    explicit Renderer(Use use = Use::drawing);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // False when the machine has no usable OpenGL: frames are then black.
    bool available() const;

    // The programs this renderer makes are kept while `view` is, which may outlive it, until
    // `forgetPrograms(view)`; by default they go with the renderer.
    void keepProgramsFor(const void* view);
    // Lets go of the programs made for `view` that no other view drew with; on the thread that draws.
    static void forgetPrograms(const void* view);

    // Makes the renderers made from now on resolve as on a driver without texture views (or lifts that), so
    // that the resolve the target encodes can be exercised.
    static void simulateWithoutTextureViews(bool without);

    // How much of the picture the renderers made from now on draw: `full`, four samples a pixel at the frame's
    // size; `light`, one sample a pixel at half the frame's size each way, filtered up to it, which a software
    // rasteriser draws for about a third of the full one's work; `automatic` (as at first), the light one on a
    // software rasteriser and the full one on a GPU, unless `QUELM_DIORAMA_PICTURE` is `full` or `light`.
    enum class Look { automatic, full, light };
    static void chooseLook(Look look);
    // Whether this renderer draws the light picture.
    bool light() const;

    // Runs body(begin, end) over the rows [0, count) in parts, on several threads where it can.
    using ForRows = std::function<void(int count, const std::function<void(int begin, int end)>& body)>;
    // Runs body over the rows [0, count) through `forRows`, or at once without one.
    static void runRows(const ForRows& forRows, int count, const std::function<void(int begin, int end)>& body);

    // Renders `scene` as it is at `now` into `rgba` (width x height pixels, RGBA float, premultiplied,
    // gamma-encoded sRGB, rows top to bottom, opaque), at `exposure` (0: metered on this frame). The frame
    // read back is turned into floats through `forRows` where one is given. Returns false, leaving black,
    // without OpenGL.
    bool render(Scene& scene, double now, int width, int height, float* rgba, float exposure = 0,
                const ForRows& forRows = {});
    // The same into `out` as read back, to be turned into those pixels later (see `Frame::toPixels`).
    bool render(Scene& scene, double now, int width, int height, Frame& out, float exposure = 0,
                const ForRows& forRows = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The exposure for how much light falls a few units ahead of the camera at `now`: a dim room is opened
// up more than a moonlit village, but only halfway.
float meteredExposure(Scene& scene, double now);

// sRGB-encoded component to linear light.
float srgbToLinear(float c);

}  // namespace quelm::diorama
