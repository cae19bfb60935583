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

// How finely a shape's rounds are divided, from `kFinestDetail` down to 0: each level down halves the
// steps of a round (a sphere's, a tube's, a box's rounded edge, see `buildMesh`) or, at 0, leaves a box's
// edges sharp, for a shape whose rounds are a few pixels across or less.
inline constexpr int kFinestDetail = 3;
MeshData buildMesh(const Geometry& g, int detail = kFinestDetail);

}  // namespace quelm::diorama
