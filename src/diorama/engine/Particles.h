#pragma once

// Renderer internals (not for scenes): the particle systems, drawn as point sprites over the surfaces.

#include <GL/glcorearb.h>

#include <vector>

#include "diorama/engine/DrawList.h"

namespace quelm::diorama {

class Particles {
public:
    // Makes the buffer the particles are sent through, on the renderer's context.
    void create();
    // Lets go of it, on the renderer's context.
    void release();

    // Draws the particles of `emitters` at `now`, blended over what is drawn and tested against its depth,
    // with `program`; leaves blending and the depth test off and depth writes on.
    void draw(const std::vector<Node*>& emitters, GLuint program, const View& view, const Scene& scene, float exposure,
              double now);

private:
    GLuint vao_ = 0, vbo_ = 0;
    std::vector<float> data_;
};

}  // namespace quelm::diorama
