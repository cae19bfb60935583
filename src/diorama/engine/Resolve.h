#pragma once

// Renderer internals (not for scenes): the multisampled target the scene is drawn into, the pass that
// resolves its samples into 8-bit sRGB, and the read-back into the host's float pixels.

#include <GL/glcorearb.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "diorama/Renderer.h"
#include "diorama/engine/Picture.h"
#include "diorama/engine/Programs.h"

namespace quelm::diorama {

struct Frame;

class Resolve {
public:
    // Makes the targets for a frame `w` x `h` drawn as `picture` says where they are not so yet.
    // `storedViews`: resolve from the samples' stored bytes where a view of them can be made (see
    // `resolveStoredFragment`); without views, through which the smaller scene is read back, the picture is
    // drawn whole.
    void ensureTargets(int w, int h, bool storedViews, Picture picture);
    // The size the scene is drawn at.
    int sceneWidth() const { return sceneWidth_; }
    int sceneHeight() const { return sceneHeight_; }
    // Lets go of them, on the renderer's context.
    void release();

    // Binds the multisampled target and clears it to `background` (linear, encoded by the target), alpha 0.
    void beginScene(Vec3 background);

    // Resolves the samples, encoded, and reads the frame back into `out`, measuring its glow where the camera
    // asks for one; the rows are scaled up and measured through `forRows` where one is given. False if the
    // frame could not be read.
    bool resolveInto(Frame& out, Programs& programs, const Camera& camera, const Renderer::ForRows& forRows);

    // Where a pixel of the frame reads the smaller scene: its two nearest texels and the second's share, of 256.
    struct Tap {
        int first, second;
        std::uint32_t share;
    };

private:
    void releaseTargets();
    // The integer target, and its format, for the resolve from the stored bytes writing `pack` pixels a fragment.
    static std::pair<GLenum, GLenum> storedTarget(int pack);

    void makeSampledScene(bool storedViews);
    void makeSmallerScene();
    void makeResolvedTarget(int w, int h);
    // Scales rows [begin, end) of the frame up from the smaller `scene` as read back, into `frame` (RGBA bytes,
    // opaque, rows top first).
    void scaleUp(const std::uint8_t* scene, std::uint8_t* frame, int begin, int end) const;

    int width_ = 0, height_ = 0, sceneWidth_ = 0, sceneHeight_ = 0;
    Picture picture_;
    // Whether the scene is drawn with one sample a pixel, to be scaled up (see `Picture`).
    bool upscaled_ = false;
    GLuint msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
    // The samples of `msaaColor_` as the bytes they are stored in, undecoded (0: none).
    GLuint msaaStored_ = 0;
    GLuint outFbo_ = 0, outTex_ = 0, pbo_ = 0, emptyVao_ = 0;
    // The light picture's filter, a tap a column and a row of the frame.
    std::vector<Tap> columns_, rows_;
};

}  // namespace quelm::diorama
