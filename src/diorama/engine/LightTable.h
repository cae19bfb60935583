#pragma once

// Renderer internals (not for scenes): what a surface's draw sets, its light table above all.

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "diorama/engine/DrawList.h"
#include "diorama/engine/Programs.h"

namespace quelm::diorama {

class ShadowMaps;

// Everything a surface's draw sets but its place: surfaces with the same are drawn as one (see
// `MeshCache::batchFor`).
struct SurfaceState {
    MeshProgram program;
    Pass pass = Pass::opaque;
    bool doubleSided = false;
    bool flat = false;
    int lights = 0;
    // Diffuse (3), opacity, emission (3), the finished colour of a flat surface (3), gain, where the mirror
    // image shows, the clip (4), dither.
    std::array<float, 17> values{};
    // The light table: positions, colours, reach and cone, directions, each at a fixed place.
    static constexpr int kPos = 0, kCol = kMaxLights * 3, kAtt = kMaxLights * 6, kDir = kMaxLights * 10;
    std::array<float, kMaxLights * 13> table{};

    bool operator==(const SurfaceState& o) const {
        return program.id == o.program.id && pass == o.pass && doubleSided == o.doubleSided && flat == o.flat &&
               lights == o.lights && values == o.values && table == o.table;
    }
    std::uint64_t hash() const {
        std::uint64_t h =
            1469598103934665603ull ^ (std::uint64_t{program.id} << 8 | static_cast<std::uint64_t>(lights));
        auto mix = [&](const float* data, int count) {
            for (int i = 0; i < count; ++i) {
                std::uint32_t bits;
                std::memcpy(&bits, data + i, sizeof bits);
                h = (h ^ bits) * 1099511628211ull;
            }
        };
        mix(values.data(), static_cast<int>(values.size()));
        for (const int part : {kPos, kCol, kAtt, kDir}) mix(table.data() + part, lights * (part == kAtt ? 4 : 3));
        return h;
    }
};

// What every surface of a frame is seen in: its lights, fog and exposure at `now`.
struct Surroundings {
    const std::vector<LightItem>* lights = nullptr;
    Vec3 ambient, eye;
    float fogStart = 0, fogEnd = 0;
    // The fog's colour in linear light, divided by the exposure so that it keeps the colour it is given.
    Vec3 fog;
    float exposure = 1;
    double now = 0;
};

// Works out each surface's state: the lights that reach it, the shadow maps it reads, its program.
class LightTable {
public:
    // The programs it picks are kept for `user` (see `Programs::surface`).
    LightTable(const Surroundings& around, const ShadowMaps& shadows, Programs& programs, const void* user)
        : around_(around), shadows_(shadows), programs_(programs), user_(user) {}

    // What drawing `d` in `pass` sets, `gain` times as bright.
    SurfaceState stateOf(const DrawItem& d, float gain, Pass pass);

private:
    const Surroundings& around_;
    const ShadowMaps& shadows_;
    Programs& programs_;
    const void* user_;
    std::vector<std::pair<float, std::size_t>> candidates_;
};

}  // namespace quelm::diorama
