#pragma once

// Renderer internals (not for scenes): the soft shadow maps of the lights that cast them, and what they
// leave lit on the middle of the floor, baked with them.

#include <GL/glcorearb.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "diorama/engine/DrawList.h"
#include "diorama/engine/MeshCache.h"
#include "diorama/engine/Programs.h"

namespace quelm::diorama {

// Where a box falls in a shadow map: its square in the map's clip space, the outline of its corners there
// (convex, counter-clockwise) and its depth range; none (everywhere) where part of it lies behind a spot light.
struct MapFootprint {
    float x0 = -1e30f, x1 = 1e30f, y0 = -1e30f, y1 = 1e30f, near = -1e30f, far = 1e30f;
    std::array<float, 16> outline{};  // x, y of each corner of the outline
    int sides = 0;                    // 0: no outline, everywhere
};

class ShadowMaps {
public:
    // The maps' size for the full picture: a shadow's radius is given in its texels.
    static constexpr int kSize = 2048;

    // Makes the maps on the renderer's context, `scale` times the full picture's size each way (with the
    // floor's baked image): a picture drawn at half size loses nothing to maps of half the size, and a
    // software rasteriser keeps a quarter of their memory and work.
    void create(float scale = 1);
    // Lets go of them, on the renderer's context.
    void release();

    // Points each shadow light's map at what it can throw a shadow from (the lit shapes, the floor not
    // yet among them).
    static void aim(DrawList& list);

    // Redraws the maps where a shadow light or anything that casts a shadow into them has moved, bakes the
    // floor's shadows again with them, and binds the maps to units 0 and 1 and the baked image to unit 2.
    void update(const DrawList& list, Programs& programs, MeshCache& meshes);

    // Sets where and how a program takes its shadow taps on this frame.
    void setUniforms(const ShadowPlaces& places) const;
    // Whether a shadow from map `s` can fall on what `d` draws.
    bool falls(int s, const DrawItem& d) const;
    // How many taps map `s` takes (0: no such map this frame).
    int taps(int s) const { return taps_[s]; }
    // Whether the floor's shadows are read from the baked image.
    bool baked() const { return bakeValid_; }

private:
    bool bake(Programs& programs);

    int size_ = kSize, bakeSize_ = kBakeSize;
    GLuint fbo_[2] = {}, tex_[2] = {};
    GLuint bakeFbo_ = 0, bakeTex_ = 0, emptyVao_ = 0;
    bool bakeValid_ = false;
    std::vector<float> signature_;

    // This frame's: each map's sample points in the unit disc (sixteen places apiece), taps and light, and
    // where in each map something throws a shadow, each with the node it is drawn for.
    float disc_[64] = {};
    int taps_[2] = {};
    const LightItem* lights_[2] = {};
    std::vector<std::pair<const Node*, MapFootprint>> casters_[2];
};

}  // namespace quelm::diorama
