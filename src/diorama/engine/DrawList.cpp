/*
 * Flattens the scene graph into what a frame draws and answers the bounds and light-reach
 * questions the passes ask of each item. View::of comes first: its rotation turns billboards in
 * DrawList::of, and its viewProj gives the Frustum. Items marked as pieces are tested by their
 * world bounds lo..hi; the others by a sphere about their centre. falloff, reachOf and
 * pointLightsReaching decide which point and spot lights an item needs at all.
 */
#include "diorama/engine/DrawList.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "diorama/engine/Colour.h"

namespace quelm::diorama {

View View::of(Scene& scene, int width, int height) {
    View v;
    Node* pov = scene.pointOfView();
    Mat4 cameraWorld;
    // Without a point of view, the default camera and a default-made transform are used.
    if (pov) {
        v.camera = *pov->camera;
        cameraWorld = pov->worldTransform();
    }
    v.eye = cameraWorld.translation();
    const Vec3 forward = normalize(cameraWorld.transformVector({0, 0, -1}));
    const Vec3 up = normalize(cameraWorld.transformVector({0, 1, 0}));
    v.view = Mat4::lookAlong(v.eye, forward, up);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    v.proj = Mat4::perspective(v.camera.fieldOfView, aspect, v.camera.zNear, v.camera.zFar);
    // The reciprocal of the projection's vertical scale, the near plane's half height at a depth
    // of one. With halfHeight 1, aspect 1 and zNear 0.1, nearCorner is 0.1 x sqrt(3), about 0.173.
    const float halfHeight = 1 / v.proj.at(1, 1);
    v.nearCorner = v.camera.zNear * std::sqrt(1 + halfHeight * halfHeight * (1 + aspect * aspect));
    v.viewProj = v.proj * v.view;
    v.rotation = cameraWorld;
    // Clearing the translation leaves only the turn and scale, so a billboard placed by it keeps
    // its own position.
    v.rotation.at(0, 3) = v.rotation.at(1, 3) = v.rotation.at(2, 3) = 0;
    v.width = width, v.height = height;
    // With a vertical scale of 1 and a frame 600 pixels high, a unit at distance one spans 300
    // pixels.
    v.pixelsPerUnit = v.proj.at(1, 1) * static_cast<float>(height) / 2;
    return v;
}

namespace {

void collect(Node& node, const Mat4& parent, const Mat4& cameraRotation, DrawList& list,
             std::vector<std::pair<Node*, Mat4>>& lights) {
    Mat4 world = parent * node.localTransform();
    // A billboard keeps only its world position and its own scale, and takes the camera's turn;
    // its parents' turn and scale are dropped.
    if (node.billboard) world = Mat4::translate(world.translation()) * cameraRotation * Mat4::scale(node.scale);
    if (node.geometry && node.geometry->shape == Shape::floor) {
        list.floors.emplace_back(&node, world);
    } else if (node.geometry) {
        // The radius grows with the node's own largest scale alone, not with its parents'.
        const float s = std::max({std::fabs(node.scale.x), std::fabs(node.scale.y), std::fabs(node.scale.z)});
        list.draws.push_back({world, node.geometry.get(), node.geometry->material.get(), node.castsShadow,
                              world.translation(), boundingRadius(*node.geometry) * s});
        list.draws.back().source = &node;
    }
    if (node.light) lights.emplace_back(&node, world);
    if (node.particleSystem) list.emitters.push_back(&node);
    for (const auto& c : node.children()) collect(*c, world, cameraRotation, list, lights);
}

}  // namespace

DrawList DrawList::of(Scene& scene, const View& view, double now) {
    DrawList list;
    std::vector<std::pair<Node*, Mat4>> lightNodes;
    collect(scene.root(), Mat4{}, view.rotation, list, lightNodes);
    for (auto& [node, world] : lightNodes) {
        const Light& l = *node->light;
        // Colours are taken at `now`, in linear light, with the intensity divided by 1000; ambient
        // lights are only summed.
        const Vec3 colour = linear(l.color.presented(now)) * (l.intensity.presented(now) / 1000.0f);
        if (l.type == LightType::ambient) {
            list.ambient += colour;
            continue;
        }
        LightItem item{&l, world.translation(), normalize(world.transformVector({0, 0, -1})), colour};
        // Only the first two shadow-casting lights found in the walk get a map, numbered 0 and 1;
        // the rest are lit without shadows.
        if (l.castsShadows && list.shadowCount < 2) item.shadow = list.shadowCount++;
        list.lights.push_back(item);
    }
    return list;
}

Frustum Frustum::of(const Mat4& viewProj) {
    Frustum f;
    for (int k = 0; k < 6; ++k) {
        // Each plane is the projection's fourth row plus (even k) or minus (odd k) one of rows 0
        // to 2, so the planes come in pairs for x, y and z; they are left unnormalised.
        const float sign = k % 2 ? -1.0f : 1.0f;
        for (int c = 0; c < 4; ++c)
            f.planes[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] =
                viewProj.at(3, c) + sign * viewProj.at(k / 2, c);
    }
    return f;
}

bool Frustum::sees(const DrawItem& d, bool mirrored) const {
    const float flip = mirrored ? -1.0f : 1.0f;
    // For a box, only the corner farthest along a plane's normal is tested: if even it lies behind
    // the plane, the whole box does. Mirrored, y bounds 0..2 become -2..0.
    if (d.piece) {
        const Vec3 lo{d.lo.x, mirrored ? -d.hi.y : d.lo.y, d.lo.z}, hi{d.hi.x, mirrored ? -d.lo.y : d.hi.y, d.hi.z};
        for (const auto& p : planes)
            if (p[0] * (p[0] > 0 ? hi.x : lo.x) + p[1] * (p[1] > 0 ? hi.y : lo.y) + p[2] * (p[2] > 0 ? hi.z : lo.z) +
                    p[3] <
                0)
                return false;
        return true;
    }
    // The bounds of the shape as placed, whatever scales it.
    const float scale =
        std::max({length(d.model.transformVector({1, 0, 0})), length(d.model.transformVector({0, 1, 0})),
                  length(d.model.transformVector({0, 0, 1}))});
    const float radius = boundingRadius(*d.geometry) * scale;
    for (const auto& p : planes)
        if (p[0] * d.centre.x + p[1] * d.centre.y * flip + p[2] * d.centre.z + p[3] <
            -radius * std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]))
            return false;
    return true;
}

DrawItem cutOut(const DrawItem& whole, Vec3 lo, Vec3 hi) {
    DrawItem part = whole;
    part.lo = lo;
    part.hi = hi;
    part.centre = (lo + hi) * 0.5f;
    part.radius = length(hi - lo) * 0.5f;
    part.clipped = true;
    return part;
}

float farthestFrom(const DrawItem& d, Vec3 p) {
    // Per axis the farther face from `p`, so the result bounds the box's farthest corner.
    if (!d.piece) return length(p - d.centre) + d.radius;
    return length(Vec3{std::max(std::fabs(p.x - d.lo.x), std::fabs(p.x - d.hi.x)),
                       std::max(std::fabs(p.y - d.lo.y), std::fabs(p.y - d.hi.y)),
                       std::max(std::fabs(p.z - d.lo.z), std::fabs(p.z - d.hi.z))});
}

float distanceTo(const DrawItem& d, Vec3 p) {
    if (!d.piece) return std::max(0.0f, length(p - d.centre) - d.radius);
    const Vec3 q{std::clamp(p.x, d.lo.x, d.hi.x), std::clamp(p.y, d.lo.y, d.hi.y), std::clamp(p.z, d.lo.z, d.hi.z)};
    return length(p - q);
}

float boundingRadius(const Geometry& g) {
    switch (g.shape) {
        case Shape::box:
        // Half the box's diagonal: a unit cube gives about 0.866.
        case Shape::pyramid: return 0.5f * std::sqrt(g.width * g.width + g.height * g.height + g.length * g.length);
        case Shape::cylinder:
        // The radius and half the height, as at the rim of an end.
        case Shape::cone: return std::sqrt(g.radius * g.radius + g.height * g.height / 4);
        case Shape::sphere: return g.radius;
        case Shape::plane: return 0.5f * std::sqrt(g.width * g.width + g.height * g.height);
        // A floor counts as unbounded.
        case Shape::floor: return 1e9f;
    }
    return 1e9f;
}

Vec3 halfExtent(const Geometry& g) {
    switch (g.shape) {
        case Shape::box:
        case Shape::pyramid: return {g.width / 2, g.height / 2, g.length / 2};
        case Shape::cylinder:
        case Shape::cone: {
            const float r = std::max(g.radius, g.topRadius);
            return {r, g.height / 2, r};
        }
        case Shape::sphere: return {g.radius, g.radius, g.radius};
        case Shape::plane: return {g.width / 2, g.height / 2, 0};
        case Shape::floor: break;
    }
    return {1e9f, 1e9f, 1e9f};
}

bool transparent(const DrawItem& d) { return d.material->diffuseOpacity * d.material->transparency < 1; }

float falloff(const Light& l, float distance) {
    // A non-positive end means no falloff. Otherwise the share falls linearly from start to end
    // and is squared: start 2, end 10, distance 6 gives 0.5, then 0.25.
    if (l.attenuationEnd <= 0) return 1;
    const float f =
        std::clamp((l.attenuationEnd - distance) / std::max(l.attenuationEnd - l.attenuationStart, 1e-5f), 0.0f, 1.0f);
    return f * f;
}

float reachOf(const LightItem& l, const DrawItem& d) {
    const float f = falloff(*l.light, distanceTo(d, l.position));
    if (f <= 0 || l.light->type != LightType::spot) return f;
    const Vec3 to = d.centre - l.position;
    const float distance = length(to);
    // A light inside the item's sphere reaches it whatever way it points.
    if (distance <= d.radius) return f;
    const float angle = std::acos(std::clamp(dot(to, l.direction) / distance, -1.0f, 1.0f));
    const float halfCone = l.light->spotOuterAngle * std::numbers::pi_v<float> / 360;
    // The angle to the centre less the sphere's angular radius must fall inside half the outer
    // angle (given in degrees as a full cone: 60 gives about 0.524 radians), with a small
    // allowance.
    return angle - std::asin(d.radius / distance) < halfCone + 1e-3f ? f : 0;
}

int pointLightsReaching(const std::vector<LightItem>& lights, const DrawItem& d) {
    int reaching = 0;
    for (const LightItem& l : lights)
        if (l.light->type != LightType::directional && luminance(l.colour) > 0 && reachOf(l, d) > 0) ++reaching;
    return reaching;
}

}  // namespace quelm::diorama
