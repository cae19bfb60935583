/*
 * Builds and keeps the GPU meshes for scene shapes. `detailFor` picks how finely a shape's rounds
 * are faceted from how large they appear on screen. `meshFor` caches one mesh per shape and
 * detail, keyed by `meshKey`, and `batchFor` merges several placed shapes into one mesh keyed by
 * their packed keys and transforms. Each batch is stamped with `frame_` when asked for, so
 * `dropStaleBatches` frees those not asked for since; `upload` and `draw` share a layout of six
 * floats per vertex, position then normal.
 */
#include "diorama/engine/MeshCache.h"

#include <algorithm>
#include <cmath>

namespace quelm::diorama {

namespace {
// How far, in pixels on screen, a shape's facets may stray from its rounds (see `detailFor`).
constexpr float kFacetError = 0.25f;
}  // namespace

// Shapes with equal kind, dimensions and detail share a mesh; the detail sits at index 7, where
// `batchFor` reads it back from a batch key.
std::array<float, 8> meshKey(const Geometry& g, int detail) {
    return {static_cast<float>(g.shape), g.width, g.height, g.length, g.chamferRadius, g.radius, g.topRadius,
            static_cast<float>(detail)};
}

int detailFor(const DrawItem& d, const View& view) {
    const Geometry& g = *d.geometry;
    const float round = g.shape == Shape::box ? g.chamferRadius
                        : g.shape == Shape::sphere || g.shape == Shape::cylinder || g.shape == Shape::cone
                            ? std::max(g.radius, g.topRadius)
                            : 0.0f;
    // Pieces and shapes with no rounds take the finest mesh without measuring.
    if (d.piece || round <= 0) return kFinestDetail;
    const Vec3 axes[3] = {d.model.transformVector({1, 0, 0}), d.model.transformVector({0, 1, 0}),
                          d.model.transformVector({0, 0, 1})};
    const Vec3 sizes{length(axes[0]), length(axes[1]), length(axes[2])};
    // The nearest point of the shape's box where its axes stand square (no shear), else of its sphere.
    float nearest = length(d.centre - view.eye) - d.radius;
    const float ax = std::fabs(dot(axes[0], axes[1])), ay = std::fabs(dot(axes[1], axes[2])),
                az = std::fabs(dot(axes[0], axes[2]));
    // Axes count as square when each pair's dot product is tiny next to the products of their
    // lengths; a zero-length axis keeps the sphere distance, since the division below would fail.
    if (std::max({ax, ay, az}) < 1e-4f * std::max({sizes.x * sizes.y, sizes.y * sizes.z, sizes.x * sizes.z}) &&
        std::min({sizes.x, sizes.y, sizes.z}) > 0) {
        const Vec3 half = halfExtent(g), to = view.eye - d.centre;
        // Dividing by an axis's squared length turns the eye's offset into the shape's own units;
        // each part beyond the half extent, scaled back to world units, adds to the squared
        // distance to the box, which is 0 with the eye inside.
        const float local[3] = {dot(to, axes[0]) / (sizes.x * sizes.x), dot(to, axes[1]) / (sizes.y * sizes.y),
                                dot(to, axes[2]) / (sizes.z * sizes.z)};
        const float halves[3] = {half.x, half.y, half.z}, scales[3] = {sizes.x, sizes.y, sizes.z};
        float outside = 0;
        for (int k = 0; k < 3; ++k) {
            const float beyond = (std::fabs(local[k]) - halves[k]) * scales[k];
            if (beyond > 0) outside += beyond * beyond;
        }
        nearest = std::sqrt(outside);
    }
    // The round's size on screen in pixels; `zNear` bounds the distance so an eye inside or
    // touching the shape still gives a finite size.
    const float pixels =
        round * std::max({sizes.x, sizes.y, sizes.z}) * view.pixelsPerUnit / std::max(nearest, view.camera.zNear);
    // How far each level's facets stray from a round of one pixel (at 0: a box's sharp edge from its round).
    const bool box = g.shape == Shape::box;
    constexpr float kBoxError[4] = {0.41421f, 0.076120f, 0.019215f, 0.0085551f};
    constexpr float kRoundError[4] = {0.076120f, 0.076120f, 0.034074f, 0.0085551f};
    // Returns the coarsest level whose stray stays within `kFacetError`: a sphere 3 pixels round
    // gets level 1 (3 * 0.0761 = 0.23), and a box 0.5 pixels round gets level 0 (0.5 * 0.414 =
    // 0.21), a sharp edge. Round shapes never take level 0.
    for (int level = box ? 0 : 1; level < kFinestDetail; ++level)
        if (pixels * (box ? kBoxError : kRoundError)[level] <= kFacetError) return level;
    return kFinestDetail;
}

void MeshCache::release() {
    for (auto& [key, m] : meshes_) release(m);
    // Every GL object in both caches is deleted before the maps are emptied, so no cached mesh
    // outlives this.
    for (auto& [key, b] : batches_) release(b.mesh);
    meshes_.clear();
    batches_.clear();
}

const Mesh& MeshCache::meshFor(const Geometry& g, int detail) {
    const std::array<float, 8> key = meshKey(g, detail);
    auto it = meshes_.find(key);
    if (it != meshes_.end()) return it->second;
    return meshes_.emplace(key, upload(buildMesh(g, detail))).first->second;
}

const Mesh& MeshCache::batchFor(const std::vector<float>& key, const std::vector<const Geometry*>& shapes) {
    auto it = batches_.find(key);
    if (it == batches_.end()) {
        MeshData all;
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            Mat4 place;
            // Each shape's entry holds its mesh key (detail at float 7) and, from float 8, the 16
            // floats of its placement matrix.
            const float* entry = key.data() + i * kBatchStride;
            std::copy_n(entry + 8, 16, place.m);
            const MeshData one = buildMesh(*shapes[i], static_cast<int>(entry[7]));
            // Each shape's indices are offset by the vertices already gathered, so they point into
            // the merged buffer.
            const auto first = static_cast<std::uint32_t>(all.vertices.size() / 6);
            for (std::size_t v = 0; v + 6 <= one.vertices.size(); v += 6) {
                const Vec3 p = place.transformPoint({one.vertices[v], one.vertices[v + 1], one.vertices[v + 2]});
                const Vec3 n = place.transformVector({one.vertices[v + 3], one.vertices[v + 4], one.vertices[v + 5]});
                all.vertices.insert(all.vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
            }
            for (const std::uint32_t index : one.indices) all.indices.push_back(first + index);
        }
        it = batches_.emplace(key, Batch{upload(all)}).first;
    }
    // Stamped on every call, found or built, so `dropStaleBatches` keeps it.
    it->second.frame = frame_;
    return it->second.mesh;
}

void MeshCache::dropStaleBatches() {
    for (auto it = batches_.begin(); it != batches_.end();) {
        // Only batches stamped with the current `frame_` survive; the rest free their GL objects
        // before they are erased.
        if (it->second.frame == frame_) {
            ++it;
            continue;
        }
        release(it->second.mesh);
        it = batches_.erase(it);
    }
}

void MeshCache::release(Mesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
}

Mesh MeshCache::upload(const MeshData& data) {
    Mesh m;
    glGenVertexArrays(1, &m.vao);
    glBindVertexArray(m.vao);
    glGenBuffers(1, &m.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(float)), data.vertices.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &m.ibo);
    // Bound while the vertex array is bound, so the array records it; unbinding the array at the
    // end keeps later buffer binds from changing it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    // The index count, which `draw` passes to `glDrawElements`.
    m.count = static_cast<GLsizei>(data.indices.size());
    return m;
}

void MeshCache::draw(const Mesh& m) {
    // Leaves the vertex array bound after drawing.
    glBindVertexArray(m.vao);
    glDrawElements(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr);
}

}  // namespace quelm::diorama
