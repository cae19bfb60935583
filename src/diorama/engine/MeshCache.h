#pragma once

// Renderer internals (not for scenes): the shapes' meshes on the context, and how finely each is divided.

#include <GL/glcorearb.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "diorama/engine/DrawList.h"
#include "diorama/engine/Meshes.h"

namespace quelm::diorama {

struct Mesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
};

// What a shape's mesh depends on, and its detail (see `buildMesh`).
std::array<float, 8> meshKey(const Geometry& g, int detail = kFinestDetail);

// How finely the rounds of what `d` draws (a sphere's, a tube's, a box's rounded edges) are divided: the
// fewest steps whose facets stay within a quarter of a pixel of the round where it comes nearest the camera,
// since a software driver sets up every triangle on the calling thread, and thin slivers cost its raster
// threads far more than their area.
int detailFor(const DrawItem& d, const View& view);

// A renderer's meshes: one a shape and detail, kept while the renderer lives, and the batches.
class MeshCache {
public:
    // Lets go of every mesh, on the renderer's context.
    void release();

    const Mesh& meshFor(const Geometry& g, int detail = kFinestDetail);

    // Where each shape of a batch's key starts: its mesh key with its detail, then the matrix that places it.
    static constexpr std::size_t kBatchStride = 8 + 16;
    // The mesh of the shapes `key` lists (see `kBatchStride`), as drawn this frame.
    const Mesh& batchFor(const std::vector<float>& key, const std::vector<const Geometry*>& shapes);

    // A frame begins: the batches drawn from now on are this frame's.
    void beginFrame() { ++frame_; }
    // Lets go of the batches not drawn on this frame.
    void dropStaleBatches();

    static void draw(const Mesh& m);

private:
    // Several surfaces of one state in one mesh, each put in its place in the world: a software driver
    // shades, clips and bins every draw on the calling thread while its other threads wait, and a street has
    // many small things of one kind (stars, wire segments, window crosses). Kept while drawn on every frame.
    struct Batch {
        Mesh mesh;
        std::uint64_t frame = 0;
    };

    static Mesh upload(const MeshData& data);
    static void release(Mesh& m);

    std::map<std::array<float, 8>, Mesh> meshes_;
    std::map<std::vector<float>, Batch> batches_;
    std::uint64_t frame_ = 0;
};

}  // namespace quelm::diorama
