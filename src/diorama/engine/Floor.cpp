#include "diorama/engine/Floor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "diorama/engine/Bloom.h"
#include "diorama/engine/SurfacePass.h"

namespace quelm::diorama {

namespace {

// The endless floor in square pieces, each shaded with only the lights that reach it: a piece is split while
// a point light reaches it (down to about four units), while more than three do (down to about one), and
// while the fog's end crosses it (down to 25 units), so that a piece wholly in fog needs no light at all,
// and while the edge of the square whose shadows are baked crosses it.
void addFloorPieces(Node& node, const Mat4& world, const std::vector<LightItem>& lights, Vec3 eye, float fogStart,
                    float fogEnd, bool baking, std::vector<DrawItem>& draws) {
    const bool fog = fogEnd > fogStart;
    auto split = [&](auto& self, float x, float z, float size) -> void {
        DrawItem d{world * Mat4::translate({x, 0, z}) * Mat4::scale({size, 1, size}),
                   node.geometry.get(),
                   node.geometry->material.get(),
                   false,
                   world.transformPoint({x, 0, z}),
                   size * std::numbers::sqrt2_v<float> / 2};
        d.piece = true;
        d.lo = d.hi = world.transformPoint({x - size / 2, 0, z - size / 2});
        for (const Vec3 corner : {Vec3{x + size / 2, 0, z - size / 2}, Vec3{x - size / 2, 0, z + size / 2},
                                  Vec3{x + size / 2, 0, z + size / 2}}) {
            const Vec3 c = world.transformPoint(corner);
            d.lo = {std::min(d.lo.x, c.x), std::min(d.lo.y, c.y), std::min(d.lo.z, c.z)};
            d.hi = {std::max(d.hi.x, c.x), std::max(d.hi.y, c.y), std::max(d.hi.z, c.z)};
        }
        d.fogged = fog && distanceTo(d, eye) >= fogEnd;
        const float farthest = length(Vec3{std::max(std::fabs(eye.x - d.lo.x), std::fabs(eye.x - d.hi.x)),
                                           std::max(std::fabs(eye.y - d.lo.y), std::fabs(eye.y - d.hi.y)),
                                           std::max(std::fabs(eye.z - d.lo.z), std::fabs(eye.z - d.hi.z))});
        const bool fogCrosses = fog && !d.fogged && farthest > fogEnd;
        const int reaching = d.fogged ? 0 : pointLightsReaching(lights, d);
        const bool bakeCrosses = baking && std::max(std::fabs(x), std::fabs(z)) - size / 2 < kBakeHalf &&
                                 std::max(std::fabs(x), std::fabs(z)) + size / 2 > kBakeHalf;
        const float half = size / 2;
        if ((reaching > 0 && size > 4) || (reaching > 3 && size > 1) || (fogCrosses && size > 25) ||
            (bakeCrosses && size > kBakeHalf)) {
            for (const float dx : {-half / 2, half / 2})
                for (const float dz : {-half / 2, half / 2}) self(self, x + dx, z + dz, half);
            return;
        }
        draws.push_back(d);
    };
    split(split, 0, 0, 400);
}

// Something opaque lying flat on the floor, square to the world's axes: its bounds, and the radius of its
// rounded edges in the world's units.
struct FloorCover {
    Vec3 lo, hi;
    float round;
};

// The pieces of the floor from `first` on, less what the covers hide from `eye`: a software driver shades a
// hidden pixel for nearly what a seen one costs, and a road hides a good part of the view's floor. A ray to
// the floor under a cover passes through it, unless it slips through the gap between the floor and the cover's
// bottom or round its rim, so each cover hides its bounds drawn in by those; the rest of a piece is drawn in up to
// four rectangles, cut out of its square along their bounds. `clearance`: how far above a cover's top the eye
// must be for no part of it to lie nearer than the near plane.
void cutAwayCovered(std::vector<DrawItem>& draws, std::size_t first, const std::vector<FloorCover>& covers, Vec3 eye,
                    float clearance) {
    std::vector<DrawItem> parts;
    for (std::size_t i = first; i < draws.size(); ++i) {
        std::vector<DrawItem> left{draws[i]};
        for (const FloorCover& c : covers) {
            std::vector<DrawItem> next;
            for (const DrawItem& d : left) {
                const float floorY = d.hi.y;
                if (d.lo.y != d.hi.y || c.lo.y < floorY || eye.y - c.hi.y <= clearance) {
                    next.push_back(d);
                    continue;
                }
                const float reach =
                    std::max({std::hypot(eye.x - c.lo.x, eye.z - c.lo.z), std::hypot(eye.x - c.hi.x, eye.z - c.lo.z),
                              std::hypot(eye.x - c.lo.x, eye.z - c.hi.z), std::hypot(eye.x - c.hi.x, eye.z - c.hi.z)});
                const float margin = (c.lo.y - floorY) * reach / (eye.y - floorY) + c.round + 1e-4f;
                const float x0 = c.lo.x + margin, x1 = c.hi.x - margin, z0 = c.lo.z + margin, z1 = c.hi.z - margin;
                if (x0 >= x1 || z0 >= z1 || x0 >= d.hi.x || x1 <= d.lo.x || z0 >= d.hi.z || z1 <= d.lo.z) {
                    next.push_back(d);
                    continue;
                }
                // Left and right of the hidden rectangle the whole depth of the piece, then in front and behind.
                auto keep = [&](float fromX, float toX, float fromZ, float toZ) {
                    if (fromX < toX && fromZ < toZ)
                        next.push_back(cutOut(d, {fromX, floorY, fromZ}, {toX, floorY, toZ}));
                };
                keep(d.lo.x, std::min(x0, d.hi.x), d.lo.z, d.hi.z);
                keep(std::max(x1, d.lo.x), d.hi.x, d.lo.z, d.hi.z);
                const float mx0 = std::max(x0, d.lo.x), mx1 = std::min(x1, d.hi.x);
                keep(mx0, mx1, d.lo.z, std::min(z0, d.hi.z));
                keep(mx0, mx1, std::max(z1, d.lo.z), d.hi.z);
            }
            left = std::move(next);
        }
        parts.insert(parts.end(), left.begin(), left.end());
    }
    draws.resize(first);
    draws.insert(draws.end(), parts.begin(), parts.end());
}

// Whether bounds lo..hi lie within the square of floor whose shadows are baked.
bool withinBake(Vec3 lo, Vec3 hi) {
    return lo.x >= -kBakeHalf && lo.z >= -kBakeHalf && hi.x <= kBakeHalf && hi.z <= kBakeHalf;
}

// What lies flat on the floor, a road or a rug, is bounded by its box; where more than four lights reach it,
// it is drawn in pieces of the floor's grid, each with only the lights that reach that piece. Returns those
// of them that hide the floor under them (opaque, square to the world's axes).
std::vector<FloorCover> boundFlatShapes(DrawList& list, bool baking) {
    std::vector<DrawItem>& draws = list.draws;
    const std::size_t objects = draws.size();
    std::vector<FloorCover> covers;
    for (std::size_t i = 0; i < objects; ++i) {
        DrawItem& d = draws[i];
        const Geometry& g = *d.geometry;
        const Vec3 up = d.model.transformVector({0, 1, 0});
        if (g.shape != Shape::box || g.height * length(up) > 0.02f || up.y < 0.999f * length(up) ||
            std::fabs(d.centre.y) > 0.02f)
            continue;
        d.piece = true;
        d.lo = d.hi = d.centre;
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 c =
                d.model.transformPoint({(corner & 1 ? 0.5f : -0.5f) * g.width, (corner & 2 ? 0.5f : -0.5f) * g.height,
                                        (corner & 4 ? 0.5f : -0.5f) * g.length});
            d.lo = {std::min(d.lo.x, c.x), std::min(d.lo.y, c.y), std::min(d.lo.z, c.z)};
            d.hi = {std::max(d.hi.x, c.x), std::max(d.hi.y, c.y), std::max(d.hi.z, c.z)};
        }
        d.baked = baking && withinBake(d.lo, d.hi);
        const Vec3 across = d.model.transformVector({1, 0, 0});
        const bool square =
            std::fabs(across.z) <= 1e-5f * length(across) || std::fabs(across.x) <= 1e-5f * length(across);
        if (square && d.material->diffuseOpacity * d.material->transparency >= 1)
            covers.push_back({d.lo, d.hi, g.chamferRadius * std::max(length(across), length(up))});
        if (pointLightsReaching(list.lights, d) <= 4) continue;
        constexpr float cell = 2;
        const DrawItem whole = d;
        bool first = true;
        for (float x = std::floor(whole.lo.x / cell) * cell; x < whole.hi.x; x += cell)
            for (float z = std::floor(whole.lo.z / cell) * cell; z < whole.hi.z; z += cell) {
                DrawItem p = cutOut(whole, {std::max(x, whole.lo.x), whole.lo.y, std::max(z, whole.lo.z)},
                                    {std::min(x + cell, whole.hi.x), whole.hi.y, std::min(z + cell, whole.hi.z)});
                // The whole throws its shadow once, from the piece in its place.
                p.castsShadow = whole.castsShadow && first;
                if (first)
                    draws[i] = p;
                else
                    draws.push_back(p);
                first = false;
            }
    }
    return covers;
}

}  // namespace

void addFloor(DrawList& list, const View& view, const Scene& scene) {
    // The floor's shadows are baked about the middle, for the floor and what lies flat on it there.
    const bool baking = list.shadowCount > 0;
    const std::vector<FloorCover> covers = boundFlatShapes(list, baking);
    for (auto& [node, world] : list.floors) {
        std::vector<DrawItem>& draws = list.draws;
        const std::size_t first = draws.size();
        addFloorPieces(*node, world, list.lights, view.eye, scene.fogStart, scene.fogEnd, baking, draws);
        cutAwayCovered(draws, first, covers, view.eye, view.nearCorner);
        for (std::size_t i = first; i < draws.size(); ++i)
            draws[i].baked = baking && withinBake(draws[i].lo, draws[i].hi);
    }
}

void drawMirrorImage(SurfacePass& surfaces, const std::vector<DrawItem>& draws, float reflectivity, double now,
                     const Frustum& frustum) {
    // What is blended is blended in linear light, the target encoding.
    glEnable(GL_FRAMEBUFFER_SRGB);
    if (reflectivity <= 0) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_ALPHA, GL_ONE);
    // Added up, so in any order. An image fades with its depth (see `meshFragment`) and shows at most
    // `reflectivity` of full white: one whose nearest point lies so deep that it would add less than an
    // eighth of the target's darkest step is left out (the stars, the moon, a lamp high on its pole).
    const float deepest = std::log(reflectivity / kFaintest) / 6;
    std::vector<const DrawItem*> glowing;
    for (const DrawItem& d : draws) {
        const Material& m = *d.material;
        const Rgb e = m.emission.presented(now);
        if (d.geometry->shape == Shape::floor || e.r + e.g + e.b <= 0 || m.emissionIntensity <= 0) continue;
        const Vec3 half = halfExtent(*d.geometry);
        const float lowest = d.centre.y - (std::fabs(d.model.at(1, 0)) * half.x + std::fabs(d.model.at(1, 1)) * half.y +
                                           std::fabs(d.model.at(1, 2)) * half.z);
        if (lowest > deepest || !frustum.sees(d, true)) continue;
        glowing.push_back(&d);
    }
    surfaces.drawAll(glowing, reflectivity, Pass::mirror, Mat4::scale({1, -1, 1}), false);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

}  // namespace quelm::diorama
