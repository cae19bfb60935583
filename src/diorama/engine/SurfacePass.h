#pragma once

// Renderer internals (not for scenes): the surfaces drawn into the multisampled target, unblended near to
// far, then the floor, then what is seen through far to near, a run of the same state at once.

#include <GL/glcorearb.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "diorama/engine/DrawList.h"
#include "diorama/engine/LightTable.h"
#include "diorama/engine/MeshCache.h"

namespace quelm::diorama {

class ShadowMaps;

class SurfacePass {
public:
    SurfacePass(const View& view, const Surroundings& around, LightTable& table, const ShadowMaps& shadows,
                MeshCache& meshes)
        : view_(view),
          around_(around),
          table_(table),
          shadows_(shadows),
          meshes_(meshes),
          frustum_(Frustum::of(view.viewProj)) {}

    const Frustum& frustum() const { return frustum_; }

    // The opaque shapes near to far, then the floor, marking where its mirror image may show. Returns the
    // floor's pieces in view, nearest first.
    std::vector<const DrawItem*> drawOpaque(const std::vector<DrawItem>& draws);
    // What is seen through, far to near, over what is drawn.
    void drawTransparent(const std::vector<DrawItem>& draws);

    // Draws `items`, each placed by `outer` times its own model, `gain` times as bright, a run of the same
    // state at once: a lone surface with its own mesh, more in one batch where the first of them stands.
    // `neighbours`: only neighbours in the list are drawn together, where the order counts (blended surfaces).
    void drawAll(const std::vector<const DrawItem*>& items, float gain, Pass pass, const Mat4& outer, bool neighbours);

private:
    // Gives a program this frame's uniforms when first used in it.
    void prepare(const MeshProgram& p);
    // Draws `mesh` placed by `model` as `state` says; the mirror image is drawn from both sides.
    void issue(const SurfaceState& state, const Mat4& model, const Mesh& mesh);

    const View& view_;
    const Surroundings& around_;
    LightTable& table_;
    const ShadowMaps& shadows_;
    MeshCache& meshes_;
    const Frustum frustum_;
    std::vector<GLuint> prepared_;
    GLuint current_ = 0;

    // Scratch of `drawAll`, kept from one call to the next.
    struct Entry {
        const DrawItem* item;
        SurfaceState state;
    };
    std::vector<Entry> entries_;
    std::vector<std::vector<std::size_t>> groups_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> groupsByHash_;
    std::vector<float> batchKey_;
    std::vector<const Geometry*> batchShapes_;
};

}  // namespace quelm::diorama
