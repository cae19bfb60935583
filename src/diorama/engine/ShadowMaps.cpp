#include "diorama/engine/ShadowMaps.h"

#include <algorithm>
#include <cmath>

#include "diorama/engine/GlObjects.h"

namespace quelm::diorama {

namespace {

// Each tap of a shadow is a filtered 2 x 2 comparison, so half the samples a light asks for give an edge
// as soft.
int tapsFor(const Light& l) { return (std::clamp(l.shadowSampleCount, 1, 16) + 1) / 2; }

// `toMap`: from the box's space to the map's clip space.
MapFootprint footprint(const Mat4& toMap, Vec3 lo, Vec3 hi) {
    MapFootprint f{1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    std::array<std::pair<float, float>, 8> corners;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        const Mat4& m = toMap;
        const float w = m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 2) * p.z + m.at(3, 3);
        if (w < 1e-4f) return {};
        const Vec3 q = m.transformPoint(p) * (1 / w);
        f.x0 = std::min(f.x0, q.x), f.x1 = std::max(f.x1, q.x);
        f.y0 = std::min(f.y0, q.y), f.y1 = std::max(f.y1, q.y);
        f.near = std::min(f.near, q.z), f.far = std::max(f.far, q.z);
        corners[static_cast<std::size_t>(corner)] = {q.x, q.y};
    }
    // The hull of the corners (a monotone chain): a box seen askew covers much less than its square.
    std::sort(corners.begin(), corners.end());
    std::array<std::pair<float, float>, 16> hull;
    int n = 0;
    auto at = [&](int i) { return hull[static_cast<std::size_t>(i)]; };
    auto turn = [](auto o, auto a, auto b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    for (int pass = 0; pass < 2; ++pass) {
        const int start = n;
        for (int k = 0; k < 8; ++k) {
            const auto c = corners[static_cast<std::size_t>(pass == 0 ? k : 7 - k)];
            while (n >= start + 2 && turn(at(n - 2), at(n - 1), c) <= 0) --n;
            hull[static_cast<std::size_t>(n++)] = c;
        }
        --n;  // each chain's last corner starts the other
    }
    f.sides = std::min(n, 8);
    for (int k = 0; k < f.sides; ++k) {
        f.outline[static_cast<std::size_t>(2 * k)] = hull[static_cast<std::size_t>(k)].first;
        f.outline[static_cast<std::size_t>(2 * k + 1)] = hull[static_cast<std::size_t>(k)].second;
    }
    return f;
}

// Whether a box lies wholly outside a shadow map's volume: all its corners beyond one of the volume's
// planes, so that nothing of it is drawn into the map. `toMap`: from the box's space to the map's clip space.
bool outsideMap(const Mat4& toMap, Vec3 lo, Vec3 hi) {
    int outside[6] = {};
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        const Vec3 q = toMap.transformPoint(p);
        const float w = toMap.at(3, 0) * p.x + toMap.at(3, 1) * p.y + toMap.at(3, 2) * p.z + toMap.at(3, 3);
        outside[0] += q.x<-w, outside[1] += q.x> w, outside[2] += q.y < -w;
        outside[3] += q.y > w, outside[4] += q.z<-w, outside[5] += q.z> w;
    }
    return std::find(std::begin(outside), std::end(outside), 8) != std::end(outside);
}

// The shapes are all convex: a surface turned to a light is never shadowed by its own object, and one
// turned away takes none of its light.
bool mayShadow(const MapFootprint& caster, const MapFootprint& receiver, float margin) {
    if (!(caster.x0 - margin < receiver.x1 && receiver.x0 < caster.x1 + margin && caster.y0 - margin < receiver.y1 &&
          receiver.y0 < caster.y1 + margin && caster.near < receiver.far))
        return false;
    if (caster.sides < 3 || receiver.sides < 3) return true;
    // Apart along the normal of a side of either outline, by more than the margin.
    auto apart = [margin](const MapFootprint& a, const MapFootprint& b) {
        for (int k = 0; k < a.sides; ++k) {
            const int next = (k + 1) % a.sides;
            const float ex = a.outline[static_cast<std::size_t>(2 * next)] - a.outline[static_cast<std::size_t>(2 * k)];
            const float ey =
                a.outline[static_cast<std::size_t>(2 * next + 1)] - a.outline[static_cast<std::size_t>(2 * k + 1)];
            const float size = std::sqrt(ex * ex + ey * ey);
            if (size < 1e-9f) continue;
            const float nx = ey / size, ny = -ex / size;
            auto extent = [&](const MapFootprint& f) {
                float lo = 1e30f, hi = -1e30f;
                for (int i = 0; i < f.sides; ++i) {
                    const float d = f.outline[static_cast<std::size_t>(2 * i)] * nx +
                                    f.outline[static_cast<std::size_t>(2 * i + 1)] * ny;
                    lo = std::min(lo, d), hi = std::max(hi, d);
                }
                return std::pair(lo, hi);
            };
            const auto [aLo, aHi] = extent(a);
            const auto [bLo, bHi] = extent(b);
            if (bLo > aHi + margin || aLo > bHi + margin) return true;
        }
        return false;
    };
    return !apart(caster, receiver) && !apart(receiver, caster);
}

}  // namespace

void ShadowMaps::create(float scale) {
    size_ = std::max(1, static_cast<int>(std::lround(kSize * scale)));
    bakeSize_ = std::max(1, static_cast<int>(std::lround(kBakeSize * scale)));
    glGenVertexArrays(1, &emptyVao_);
    for (int s = 0; s < 2; ++s) {
        glGenTextures(1, &tex_[s]);
        glBindTexture(GL_TEXTURE_2D, tex_[s]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size_, size_, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        const float far[4] = {1, 1, 1, 1};
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, far);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &fbo_[s]);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_[s]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex_[s], 0);
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void ShadowMaps::release() {
    glDeleteFramebuffers(2, fbo_);
    glDeleteTextures(2, tex_);
    glDeleteFramebuffers(1, &bakeFbo_);
    glDeleteTextures(1, &bakeTex_);
    glDeleteVertexArrays(1, &emptyVao_);
}

void ShadowMaps::aim(DrawList& list) {
    for (LightItem& item : list.lights) {
        if (item.shadow < 0) continue;
        const Light& l = *item.light;
        if (l.type == LightType::directional) {
            // Fit the map around the lit geometry that can throw a shadow into view.
            Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
            for (const DrawItem& d : list.draws) {
                if (d.geometry->shape == Shape::floor || d.material->constantLighting) continue;
                lo = {std::min(lo.x, d.centre.x - d.radius), std::min(lo.y, d.centre.y - d.radius),
                      std::min(lo.z, d.centre.z - d.radius)};
                hi = {std::max(hi.x, d.centre.x + d.radius), std::max(hi.y, d.centre.y + d.radius),
                      std::max(hi.z, d.centre.z + d.radius)};
            }
            if (lo.x > hi.x) lo = {-1, -1, -1}, hi = {1, 1, 1};
            const Vec3 centre = (lo + hi) * 0.5f;
            const float extent = std::max(0.5f * length(hi - lo), 1.0f);
            const Mat4 lv = Mat4::lookAlong(centre - item.direction * (extent * 2), item.direction, {0, 1, 0});
            item.shadowMatrix = Mat4::orthographic(extent, extent, 0.1f, extent * 4) * lv;
        } else {
            const float reach = l.attenuationEnd > 0 ? l.attenuationEnd : 50.0f;
            const Mat4 lv = Mat4::lookAlong(item.position, item.direction, {0, 0, -1});
            // The near plane keeps a lamp's own bulb and housing from shadowing all of its light.
            item.shadowMatrix = Mat4::perspective(std::min(l.spotOuterAngle + 10, 170.0f), 1, 0.2f, reach) * lv;
        }
    }
}

void ShadowMaps::update(const DrawList& list, Programs& programs, MeshCache& meshes) {
    const std::vector<LightItem>& lights = list.lights;
    const std::vector<DrawItem>& draws = list.draws;
    // Each shadow's samples on a golden-angle spiral that fills the unit disc; one sample sits at the centre.
    std::fill(std::begin(disc_), std::end(disc_), 0.0f);
    taps_[0] = taps_[1] = 0;
    lights_[0] = lights_[1] = nullptr;
    for (const LightItem& l : lights) {
        if (l.shadow < 0) continue;
        const int count = tapsFor(*l.light);
        for (int k = 0; k < count; ++k) {
            const float radius =
                count == 1 ? 0.0f : std::sqrt((static_cast<float>(k) + 0.5f) / static_cast<float>(count));
            const float angle = static_cast<float>(k) * 2.39996323f;
            disc_[(l.shadow * 16 + k) * 2] = radius * std::cos(angle);
            disc_[(l.shadow * 16 + k) * 2 + 1] = radius * std::sin(angle);
        }
        taps_[l.shadow] = count;
        lights_[l.shadow] = &l;
    }

    // Which maps each object throws its shadow into (bit s: map s): none where it lies wholly outside a map,
    // as a star in the sky may, turning to the camera on every frame.
    std::vector<std::uint8_t> castsInto(draws.size());
    for (std::size_t i = 0; i < draws.size(); ++i) {
        const DrawItem& d = draws[i];
        if (!d.castsShadow || d.geometry->shape == Shape::floor) continue;
        const Vec3 half = halfExtent(*d.geometry);
        for (const LightItem& l : lights)
            if (l.shadow >= 0 && !outsideMap(l.shadowMatrix * d.model, half * -1.0f, half))
                castsInto[i] |= static_cast<std::uint8_t>(1 << l.shadow);
    }

    // Redrawn only when a shadow light or anything that casts a shadow into them has moved.
    std::vector<float> signature;
    for (const LightItem& l : lights)
        if (l.shadow >= 0) {
            signature.insert(signature.end(), l.shadowMatrix.m, l.shadowMatrix.m + 16);
            signature.push_back(static_cast<float>(taps_[l.shadow]));
            signature.push_back(l.light->shadowRadius);
        }
    for (std::size_t i = 0; i < draws.size(); ++i) {
        if (!castsInto[i]) continue;
        signature.insert(signature.end(), draws[i].model.m, draws[i].model.m + 16);
        signature.push_back(static_cast<float>(reinterpret_cast<std::uintptr_t>(draws[i].geometry) & 0xFFFFFF));
        signature.push_back(castsInto[i]);
    }
    const bool changed = signature != signature_;
    signature_ = std::move(signature);
    glUseProgram(programs.depth);
    const GLint viewProj = glGetUniformLocation(programs.depth, "uViewProj");
    const GLint model = glGetUniformLocation(programs.depth, "uModel");
    for (const LightItem& l : lights) {
        if (l.shadow < 0 || !changed) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_[l.shadow]);
        glViewport(0, 0, size_, size_);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 2.0f);
        glDisable(GL_CULL_FACE);
        glUniformMatrix4fv(viewProj, 1, GL_FALSE, l.shadowMatrix.m);
        for (std::size_t i = 0; i < draws.size(); ++i) {
            if (!(castsInto[i] & (1 << l.shadow))) continue;
            glUniformMatrix4fv(model, 1, GL_FALSE, draws[i].model.m);
            MeshCache::draw(meshes.meshFor(*draws[i].geometry));
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    for (int s = 0; s < 2; ++s) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + s));
        glBindTexture(GL_TEXTURE_2D, tex_[s]);
    }
    // The floor's shadows baked again with their maps: most of the view is floor, and its shadows hold still.
    if (list.shadowCount > 0 && (changed || !bakeValid_)) bakeValid_ = bake(programs);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, bakeTex_);
    glActiveTexture(GL_TEXTURE0);

    // Where in each map something throws a shadow: the whole object, also where it is drawn in pieces.
    for (int s = 0; s < 2; ++s) {
        casters_[s].clear();
        if (!lights_[s]) continue;
        for (std::size_t i = 0; i < draws.size(); ++i) {
            const DrawItem& d = draws[i];
            if (!(castsInto[i] & (1 << s))) continue;
            const Vec3 half = halfExtent(*d.geometry);
            casters_[s].emplace_back(d.source, footprint(lights_[s]->shadowMatrix * d.model, half * -1.0f, half));
        }
    }
}

void ShadowMaps::setUniforms(const ShadowPlaces& p) const {
    glUniform2fv(p.disc, 32, disc_);
    glUniform1i(p.map[0], 0);
    glUniform1i(p.map[1], 1);
    for (int s = 0; s < 2; ++s) {
        if (!lights_[s]) continue;
        glUniformMatrix4fv(p.matrix[s], 1, GL_FALSE, lights_[s]->shadowMatrix.m);
        // In this map's texels, so that the shadow's edge is as soft whatever the map's size.
        glUniform1f(p.radius[s], lights_[s]->light->shadowRadius * static_cast<float>(size_) / kSize);
    }
}

bool ShadowMaps::falls(int s, const DrawItem& d) const {
    const LightItem* light = lights_[s];
    if (!light) return false;
    // The taps spread over the light's radius and each reads 2 x 2 texels, and the place read is lifted off
    // the surface.
    const float margin = 2 * (light->light->shadowRadius / static_cast<float>(kSize) + 2 / static_cast<float>(size_));
    constexpr float lift = 0.02f;
    auto hitBy = [&](const MapFootprint& receiver) {
        for (const auto& [source, caster] : casters_[s])
            if (source != d.source && mayShadow(caster, receiver, margin)) return true;
        return false;
    };
    if (d.piece)
        return hitBy(footprint(light->shadowMatrix, d.lo - Vec3{lift, lift, lift}, d.hi + Vec3{lift, lift, lift}));
    // The lift in the object's own units.
    const float scale =
        std::min({length(d.model.transformVector({1, 0, 0})), length(d.model.transformVector({0, 1, 0})),
                  length(d.model.transformVector({0, 0, 1}))});
    const float l = lift / std::max(scale, 1e-6f);
    const Vec3 half = halfExtent(*d.geometry) + Vec3{l, l, l};
    return hitBy(footprint(light->shadowMatrix * d.model, half * -1.0f, half));
}

// Bakes what each shadow leaves lit over the square about the middle of the floor, from the maps bound to
// units 0 and 1; false if it cannot.
bool ShadowMaps::bake(Programs& programs) {
    const GLuint p = programs.baker(taps_[0], taps_[1]);
    if (!p) return false;
    if (!bakeTex_) {
        // Made on its own unit: the shadow maps are bound to the first two.
        glActiveTexture(GL_TEXTURE2);
        bakeTex_ = texture2d(bakeSize_, bakeSize_, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR);
        bakeFbo_ = framebufferFor(bakeTex_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, bakeFbo_);
    glViewport(0, 0, bakeSize_, bakeSize_);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(p);
    setUniforms(ShadowPlaces::of(p));
    glUniform3f(glGetUniformLocation(p, "uBakeArea"), -kBakeHalf, -kBakeHalf, 1 / (2 * kBakeHalf));
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glEnable(GL_DEPTH_TEST);
    return glGetError() == GL_NO_ERROR;
}

}  // namespace quelm::diorama
