#include "diorama/engine/LightTable.h"

#include <algorithm>
#include <cmath>

#include "diorama/engine/Colour.h"
#include "diorama/engine/ShadowMaps.h"

namespace quelm::diorama {

namespace {

// The most a glow is exposed: a glow of 1 then shows near its own colour.
constexpr float kGlowExposure = 2;

// The places a program's light table has for `lights` lights: a few sizes, the places over left dark, so
// that a view needs a handful of programs where it would need one for every count, each a good part of a
// second to compile and over a megabyte to keep on a software driver. A dark place adds exactly nothing.
int placesFor(int lights) {
    for (const int places : {0, 1, 2, 4, 6, 8, 12})
        if (lights <= places) return places;
    return kMaxLights;
}

}  // namespace

SurfaceState LightTable::stateOf(const DrawItem& d, float gain, Pass pass) {
    const std::vector<LightItem>& lights = *around_.lights;
    const Vec3 ambient = around_.ambient, eye = around_.eye, fog = around_.fog;
    const float exposure = around_.exposure;
    std::vector<std::pair<float, std::size_t>>& candidates = candidates_;
    const Material& m = *d.material;
    SurfaceState state;
    state.pass = pass;
    state.doubleSided = m.doubleSided;
    // The lights that reach this object, strongest there first.
    float* pos = state.table.data() + SurfaceState::kPos;
    float* col = state.table.data() + SurfaceState::kCol;
    float* att = state.table.data() + SurfaceState::kAtt;
    float* dir = state.table.data() + SurfaceState::kDir;
    int n = 0;
    bool usesMap[2] = {};
    int cones = 0, suns = 0;
    // A black diffuse takes no light, and a floor piece wholly in fog shows only the fog: both are
    // drawn as they would be without lights.
    const bool lit = !m.constantLighting && !d.fogged && m.diffuse.r + m.diffuse.g + m.diffuse.b > 0;
    if (lit) {
        candidates.clear();
        for (std::size_t i = 0; i < lights.size(); ++i) {
            const LightItem& l = lights[i];
            const float strength = luminance(l.colour);
            if (strength <= 0) continue;
            if (l.light->type == LightType::directional) {
                candidates.emplace_back(1e9f, i);
                continue;
            }
            const float reach = reachOf(l, d);
            if (reach > 0) candidates.emplace_back(strength * reach, i);
        }
        std::sort(candidates.begin(), candidates.end(), [](auto& a, auto& b) { return a.first > b.first; });
        if (candidates.size() > static_cast<std::size_t>(kMaxLights)) candidates.resize(kMaxLights);
        // The lights through shadow maps first, map 0's before map 1's (see the surface program), then the
        // spots, whose cones only the first places work out; a map is read only where something can throw
        // a shadow from it onto the object.
        bool mapped[2] = {};
        for (int s = 0; s < 2; ++s) mapped[s] = pass == Pass::mirror || shadows_.falls(s, d);
        const auto rank = [&](const auto& c) {
            const int s = lights[c.second].shadow;
            return s >= 0 && mapped[s] ? s : lights[c.second].light->type == LightType::spot ? 2 : 3;
        };
        // Within a rank in the scene's order, so that things reached by the same lights have the same
        // table and are drawn together.
        std::sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
            return std::pair(rank(a), a.second) < std::pair(rank(b), b.second);
        });
        for (const auto& [score, index] : candidates) {
            const LightItem& l = lights[index];
            const bool directional = l.light->type == LightType::directional;
            const bool spot = l.light->type == LightType::spot;
            const bool attenuated = !directional && l.light->attenuationEnd > 0;
            const float deg = 3.14159265f / 360.0f;
            const Vec3 p = directional ? l.direction * -1.0f : l.position;
            pos[n * 3 + 0] = p.x, pos[n * 3 + 1] = p.y, pos[n * 3 + 2] = p.z;
            col[n * 3 + 0] = l.colour.x, col[n * 3 + 1] = l.colour.y, col[n * 3 + 2] = l.colour.z;
            // (end - distance) / (end - start) as end / span - distance / span.
            const float span = std::max(l.light->attenuationEnd - l.light->attenuationStart, 1e-5f);
            att[n * 4 + 0] = attenuated ? 1 / span : 0.0f;
            att[n * 4 + 1] = attenuated ? l.light->attenuationEnd / span : 1.0f;
            // Across the cone's edge, from the outer angle's cosine (0) to the inner's (1); along the
            // light's direction, so the shader's cosine, towards the light, comes negated.
            const float inner = std::cos(l.light->spotInnerAngle * deg);
            const float outer = std::cos(l.light->spotOuterAngle * deg);
            const float edge = std::max(inner - outer, 1e-5f);
            att[n * 4 + 2] = spot ? 1 / edge : 0.0f;
            att[n * 4 + 3] = spot ? -outer / edge : 1.0f;
            dir[n * 3 + 0] = l.direction.x, dir[n * 3 + 1] = l.direction.y, dir[n * 3 + 2] = l.direction.z;
            if (l.shadow >= 0 && mapped[l.shadow]) usesMap[l.shadow] = true;
            if (spot) cones = n + 1;
            if (directional) suns |= 1 << n;
            ++n;
        }
    }
    const Vec3 diffuse = linear(m.diffuse);
    // A glow is light seen at its source, not light a surface gives back, which the meter opens a night
    // view for many times over: opened as far, a sign's bright and dim phases and a window's fade would all
    // sit on the tone curve's flat shoulder and look alike.
    const float glowShare = std::min(exposure, kGlowExposure) / exposure;
    const Vec3 e = linear(m.emission.presented(around_.now)) * (m.emissionIntensity * glowShare);
    // Unblended with no lights in its table, a surface shows one colour all over where the fog is the same
    // all over it: none (nearer than its start) or all (beyond its end).
    float fogShare = -1;
    if (pass == Pass::opaque && n == 0) {
        if (around_.fogEnd <= around_.fogStart)
            fogShare = 0;
        else if (distanceTo(d, eye) >= around_.fogEnd)
            fogShare = 1;
        else if (farthestFrom(d, eye) <= around_.fogStart)
            fogShare = 0;
    }
    // Only the shadow maps of lights that reach the object are read for it. The places over the lights there
    // are stay as the table was made: no colour and no reach.
    const int places = placesFor(n);
    state.program = fogShare >= 0
                        ? programs_.flat
                        : programs_.surface(lit, usesMap[0] ? shadows_.taps(0) : 0, usesMap[1] ? shadows_.taps(1) : 0,
                                            places, cones, suns, d.baked && shadows_.baked(), pass, user_);
    state.lights = places;
    const float opacity = m.diffuseOpacity * m.transparency;
    Vec3 finished{};
    if (fogShare >= 0) {
        // As the surface program works it out (`gain` is 1 unblended).
        const Vec3 light = lit ? ambient : Vec3{1, 1, 1};
        Vec3 c{diffuse.x * light.x + e.x, diffuse.y * light.y + e.y, diffuse.z * light.z + e.z};
        c = c * (1 - fogShare) + fog * fogShare;
        const Vec3 shown = presented(c * exposure) * opacity;
        finished = {encodedComponent(shown.x), encodedComponent(shown.y), encodedComponent(shown.z)};
        state.flat = true;
    }
    const bool clipped = d.clipped;
    // A mirror image is added over a floor that is dithered already.
    state.values = {diffuse.x,
                    diffuse.y,
                    diffuse.z,
                    opacity,
                    e.x,
                    e.y,
                    e.z,
                    finished.x,
                    finished.y,
                    finished.z,
                    gain,
                    d.geometry->shape == Shape::floor ? 1.0f : 0.0f,
                    clipped ? d.lo.x : -1e30f,
                    clipped ? d.hi.x : 1e30f,
                    clipped ? d.lo.z : -1e30f,
                    clipped ? d.hi.z : 1e30f,
                    pass == Pass::mirror ? 0.0f : 1.0f};
    return state;
}

}  // namespace quelm::diorama
