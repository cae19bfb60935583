#pragma once

#include <cstdint>
#include <vector>

#include "diorama/Scene.h"

namespace quelm::diorama {

// Triangles of one shape: positions and normals interleaved, counter-clockwise seen from outside.
struct MeshData {
    std::vector<float> vertices;  // x y z nx ny nz
    std::vector<std::uint32_t> indices;
};

// `coarse`: fewer triangles on its rounds, for a shape whose rounds are a few pixels across.
MeshData buildMesh(const Geometry& g, bool coarse = false);

}  // namespace quelm::diorama
