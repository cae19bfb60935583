/*
 * Draws the frame's surfaces in two calls, and the order of those calls matters. drawOpaque
 * switches on four clip planes, culls by the frustum, sorts items nearest first and draws them
 * unblended. drawTransparent then draws blended items farthest first and switches the four clip
 * planes off again. Both use drawAll, which groups items with equal SurfaceState and issues each
 * group once. A lone item is issued with its own mesh; several are issued as one batch mesh. issue
 * changes program only when it differs, and prepare sets the frame's uniforms once for each
 * program id kept in prepared_.
 */
#include "diorama/engine/SurfacePass.h"

#include <algorithm>

#include "diorama/engine/ShadowMaps.h"

namespace quelm::diorama {

std::vector<const DrawItem*> SurfacePass::drawOpaque(const std::vector<DrawItem>& draws) {
    // Surfaces are cut along the bounds of their pieces (see `uClip`).
    for (int plane = 0; plane < 4; ++plane) glEnable(static_cast<GLenum>(GL_CLIP_DISTANCE0 + plane));
    // Opaque objects near to far (a batch where its nearest member stands), so hidden surfaces mostly fail
    // the depth test before they are shaded where the driver skips such pixels (Mesa's software driver, with
    // multisampling, shades them all the same: see `addFloor`); then the floor, marking where reflections
    // may show.
    std::vector<const DrawItem*> opaque, floor;
    for (const DrawItem& d : draws) {
        if (!frustum_.sees(d, false)) continue;
        if (d.geometry->shape == Shape::floor)
            floor.push_back(&d);
        else if (!transparent(d))
            opaque.push_back(&d);
    }
    const Vec3 eye = view_.eye;
    // Sorts by the nearest point of each bounding sphere: an item 10 away with radius 4 (6) comes
    // before one 7 away with radius 0.5 (6.5).
    auto nearFirst = [&](const DrawItem* a, const DrawItem* b) {
        return length(a->centre - eye) - a->radius < length(b->centre - eye) - b->radius;
    };
    std::sort(opaque.begin(), opaque.end(), nearFirst);
    std::sort(floor.begin(), floor.end(), nearFirst);
    // What is drawn unblended comes encoded from its program.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // Floor pieces go after every opaque shape, and the returned list keeps them nearest first.
    drawAll(opaque, 1, Pass::opaque, Mat4{}, false);
    if (!floor.empty()) drawAll(floor, 1, Pass::opaque, Mat4{}, false);
    return floor;
}

void SurfacePass::drawTransparent(const std::vector<DrawItem>& draws) {
    glEnable(GL_FRAMEBUFFER_SRGB);
    std::vector<const DrawItem*> sorted;
    for (const DrawItem& d : draws)
        if (d.geometry->shape != Shape::floor && transparent(d) && frustum_.sees(d, false)) sorted.push_back(&d);
    const Vec3 eye = view_.eye;
    // Blended items are sorted by centre distance alone, farthest first, so nearer layers are
    // composited over farther ones.
    std::sort(sorted.begin(), sorted.end(),
              [&](const DrawItem* a, const DrawItem* b) { return length(a->centre - eye) > length(b->centre - eye); });
    glEnable(GL_BLEND);
    // This is the over operation for colour already multiplied by its alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Depth writes are off, so a blended surface does not hide later ones behind it; it is still
    // depth-tested against the opaque pass.
    glDepthMask(GL_FALSE);
    drawAll(sorted, 1, Pass::blended, Mat4{}, true);
    for (int plane = 0; plane < 4; ++plane) glDisable(static_cast<GLenum>(GL_CLIP_DISTANCE0 + plane));
}

void SurfacePass::prepare(const MeshProgram& p) {
    // prepared_ is searched linearly and is not cleared here, so a program is prepared only once
    // for this pass's lifetime.
    if (std::find(prepared_.begin(), prepared_.end(), p.id) != prepared_.end()) return;
    prepared_.push_back(p.id);
    const Surroundings& a = around_;
    glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, view_.viewProj.m);
    glUniform3f(p.ambient, a.ambient.x, a.ambient.y, a.ambient.z);
    glUniform3f(p.eye, a.eye.x, a.eye.y, a.eye.z);
    // Fog is sent as its start and one over its span, or 0 when the end is not past the start:
    // start 10 and end 30 give (10, 0.05).
    glUniform2f(p.fog, a.fogStart, a.fogEnd > a.fogStart ? 1 / (a.fogEnd - a.fogStart) : 0.0f);
    glUniform3f(p.fogColor, a.fog.x, a.fog.y, a.fog.z);
    glUniform1f(p.exposure, a.exposure);
    shadows_.setUniforms(p.shadow);
    // Unit 2 is where ShadowMaps::update binds the floor's baked image.
    glUniform1i(p.baked, 2);
    // These are the baked square's corner at -kBakeHalf and one over its width of 2 * kBakeHalf.
    glUniform3f(p.bakeArea, -kBakeHalf, -kBakeHalf, 1 / (2 * kBakeHalf));
}

void SurfacePass::issue(const SurfaceState& state, const Mat4& model, const Mesh& mesh) {
    const MeshProgram& p = state.program;
    if (p.id != current_) glUseProgram(current_ = p.id);
    prepare(p);
    // The mirror pass leaves culling as the caller set it.
    if (state.pass != Pass::mirror) {
        if (state.doubleSided)
            glDisable(GL_CULL_FACE);
        else
            glEnable(GL_CULL_FACE);
    }
    // The packed values are diffuse 0-2, opacity 3, emission 4-6, flat 7-9, gain 10, mirrorShows
    // 11, clip 12-15 and dither 16.
    const float* v = state.values.data();
    glUniformMatrix4fv(p.model, 1, GL_FALSE, model.m);
    glUniform3fv(p.diffuse, 1, v);
    glUniform1f(p.opacity, v[3]);
    glUniform3fv(p.emission, 1, v + 4);
    if (state.flat) glUniform3fv(p.flat, 1, v + 7);
    glUniform1f(p.gain, v[10]);
    glUniform1f(p.mirrorShows, v[11]);
    glUniform4f(p.clip, v[12], v[13], v[14], v[15]);
    glUniform1f(p.dither, v[16]);
    if (const int n = state.lights; n > 0) {
        const float* t = state.table.data();
        glUniform3fv(p.lightPos, n, t + SurfaceState::kPos);
        glUniform3fv(p.lightColor, n, t + SurfaceState::kCol);
        glUniform4fv(p.lightAtten, n, t + SurfaceState::kAtt);
        glUniform3fv(p.lightDir, n, t + SurfaceState::kDir);
    }
    MeshCache::draw(mesh);
}

void SurfacePass::drawAll(const std::vector<const DrawItem*>& items, float gain, Pass pass, const Mat4& outer,
                          bool neighbours) {
    auto& entries = entries_;
    auto& groups = groups_;
    auto& groupsByHash = groupsByHash_;
    auto& batchKey = batchKey_;
    auto& batchShapes = batchShapes_;
    entries.clear();
    groups.clear();
    groupsByHash.clear();
    for (const DrawItem* d : items) entries.push_back({d, table_.stateOf(*d, gain, pass)});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (neighbours) {
            // Only consecutive equal states join, which keeps blend order: states A A B A give
            // groups {0,1}, {2}, {3}.
            if (i > 0 && entries[i].state == entries[i - 1].state)
                groups.back().push_back(i);
            else
                groups.push_back({i});
            continue;
        }
        // Groups are found through hash buckets, and a match is confirmed against the state of the
        // group's first member, so hash collisions never merge different states.
        auto& candidates = groupsByHash[entries[i].state.hash()];
        const auto same = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t g) {
            return entries[groups[g].front()].state == entries[i].state;
        });
        if (same != candidates.end()) {
            groups[*same].push_back(i);
        } else {
            candidates.push_back(groups.size());
            groups.push_back({i});
        }
    }
    for (auto& group : groups) {
        const Entry& first = entries[group.front()];
        if (group.size() == 1) {
            // A lone item gets its own detail-level mesh, placed by outer times its model.
            issue(first.state, outer * first.item->model,
                  meshes_.meshFor(*first.item->geometry, detailFor(*first.item, view_)));
            continue;
        }
        batchKey.clear();
        batchShapes.clear();
        // In the scene's order, whatever the order of drawing, so that the batch is kept as the camera
        // moves; blended surfaces keep theirs.
        if (!neighbours)
            std::sort(group.begin(), group.end(),
                      [&](std::size_t a, std::size_t b) { return entries[a].item < entries[b].item; });
        // The key joins each member's mesh key and its model matrix, so it changes whenever any
        // member's shape, detail or placement does.
        for (const std::size_t i : group) {
            const DrawItem& d = *entries[i].item;
            const auto shape = meshKey(*d.geometry, detailFor(d, view_));
            batchKey.insert(batchKey.end(), shape.begin(), shape.end());
            batchKey.insert(batchKey.end(), d.model.m, d.model.m + 16);
            batchShapes.push_back(d.geometry);
        }
        // The batch is issued with the first member's state and only `outer`, because each
        // member's own model goes into the key.
        issue(first.state, outer, meshes_.batchFor(batchKey, batchShapes));
    }
}

}  // namespace quelm::diorama
