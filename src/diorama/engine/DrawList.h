#pragma once

// Renderer internals (not for scenes): a frame's view, and the graph flattened into what it draws and
// the lights it is lit by.

#include <array>
#include <utility>
#include <vector>

#include "diorama/Scene.h"

namespace quelm::diorama {

// The most lights a surface's table holds.
inline constexpr int kMaxLights = 16;
// The square of floor about the middle whose shadows are baked, and its image's side: about 80 texels a
// unit, near the shadow maps' own.
inline constexpr float kBakeHalf = 12.5f;
inline constexpr int kBakeSize = 2048;

// The point of view of a frame `width` x `height` pixels.
struct View {
    Camera camera;
    Vec3 eye;
    Mat4 view, proj, viewProj;
    // The camera's turn without its place, for billboards.
    Mat4 rotation;
    int width = 0, height = 0;
    // How far the near plane's corners lie from the eye: nothing farther is cut away by it.
    float nearCorner = 0;
    // How many pixels a unit at a distance of one spans.
    float pixelsPerUnit = 0;

    static View of(Scene& scene, int width, int height);
};

struct DrawItem {
    Mat4 model;
    const Geometry* geometry;
    const Material* material;
    bool castsShadow;
    Vec3 centre;
    float radius;
    // A piece of the floor: its bounds in the world, and whether it lies wholly beyond the fog's end.
    bool piece = false;
    Vec3 lo{}, hi{};
    bool fogged = false;
    // Lies flat on the floor within the baked square: its shadows are read from the baked image.
    bool baked = false;
    // A piece cut out of a larger surface along its bounds.
    bool clipped = false;
    // The node it is drawn for (the same for every piece of it).
    const Node* source = nullptr;
};

struct LightItem {
    const Light* light;
    Vec3 position, direction;
    Vec3 colour;  // linear, intensity applied
    int shadow = -1;
    Mat4 shadowMatrix;
};

// What a frame draws: the shapes (the floor not yet among them), the floors, the lights other than the
// ambient ones (at their values on screen), the ambient light they add up to, and the particle systems.
struct DrawList {
    std::vector<DrawItem> draws;
    std::vector<std::pair<Node*, Mat4>> floors;
    std::vector<LightItem> lights;
    Vec3 ambient{};
    std::vector<Node*> emitters;
    // How many lights throw shadows through a map (the first two that ask to).
    int shadowCount = 0;

    static DrawList of(Scene& scene, const View& view, double now);
};

// The planes of a view's volume: a software driver shades and clips every vertex of a draw on the calling
// thread, also those of a moon out of view, so what lies wholly beyond them is not drawn.
struct Frustum {
    std::array<std::array<float, 4>, 6> planes{};

    static Frustum of(const Mat4& viewProj);
    // Whether any of what `d` draws (its mirror image in the floor where `mirrored`) can fall within it.
    bool sees(const DrawItem& d, bool mirrored) const;
};

// The part of `whole` within the bounds lo..hi, cut out of it along them as it is drawn.
DrawItem cutOut(const DrawItem& whole, Vec3 lo, Vec3 hi);
// How far `p` is from the farthest point of what `d` draws (bounded).
float farthestFrom(const DrawItem& d, Vec3 p);
// How far `p` is from the nearest point of what `d` draws (0 inside).
float distanceTo(const DrawItem& d, Vec3 p);
// The radius of the sphere about a shape's own origin that holds it.
float boundingRadius(const Geometry& g);
// Half the size of the box about a shape's own origin that holds it.
Vec3 halfExtent(const Geometry& g);
// Whether `d` is seen through, so drawn blended.
bool transparent(const DrawItem& d);

// How much of a point light is left at `distance`.
float falloff(const Light& l, float distance);
// How much of a point light is left where it is nearest to what `d` draws; 0 also where `d` lies wholly
// outside a spot's cone, which leaves it dark.
float reachOf(const LightItem& l, const DrawItem& d);
// How many of `lights` other than those from a direction reach what `d` draws.
int pointLightsReaching(const std::vector<LightItem>& lights, const DrawItem& d);

}  // namespace quelm::diorama
