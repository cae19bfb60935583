#pragma once

// Renderer internals (not for scenes): the multisampled target the scene is drawn into, the pass that
// resolves its samples into 8-bit sRGB, and the read-back into the host's float pixels.

#include <GL/glcorearb.h>

#include <cstdint>
#include <utility>

#include "diorama/Renderer.h"
#include "diorama/engine/Programs.h"

namespace quelm::diorama {

class Bloom;

class Resolve {
public:
    // Makes the targets for a frame `w` x `h` where they are not of that size yet. `storedViews`: resolve
    // from the samples' stored bytes where a view of them can be made (see `resolveStoredFragment`).
    void ensureTargets(int w, int h, bool storedViews);
    // Lets go of them, on the renderer's context.
    void release();

    // Binds the multisampled target and clears it to `background` (linear, encoded by the target), alpha 0.
    void beginScene(Vec3 background);

    // Resolves the samples, encoded, and reads the frame back into `rgba` (RGBA float, premultiplied, opaque,
    // rows top first), adding `bloom`'s glow where the camera asks for it; the rows are turned into floats
    // through `forRows` where one is given. False if the frame could not be read.
    bool resolveInto(float* rgba, const Programs& programs, const Camera& camera, Bloom& bloom,
                     const Renderer::ForRows& forRows);

private:
    void releaseTargets();
    // The integer target, and its format, for the resolve from the stored bytes writing `pack` pixels a fragment.
    static std::pair<GLenum, GLenum> storedTarget(int pack);

    int width_ = 0, height_ = 0;
    GLuint msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
    // The samples of `msaaColor_` as the bytes they are stored in, undecoded (0: none).
    GLuint msaaStored_ = 0;
    GLuint outFbo_ = 0, outTex_ = 0, pbo_ = 0, emptyVao_ = 0;
};

}  // namespace quelm::diorama
