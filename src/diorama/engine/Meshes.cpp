#include "diorama/engine/Meshes.h"

#include <algorithm>
#include <cmath>

namespace quelm::diorama {

namespace {

constexpr float kPi = 3.14159265358979f;

struct Builder {
    MeshData mesh;

    std::uint32_t vertex(Vec3 p, Vec3 n) {
        mesh.vertices.insert(mesh.vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
        return static_cast<std::uint32_t>(mesh.vertices.size() / 6 - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        mesh.indices.insert(mesh.indices.end(), {a, b, c});
    }
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
};

// Coordinates along one axis of a box face: the flat middle, and where the edge rounds, steps of
// equal angle so the rounded edge is evenly divided.
std::vector<float> axisStops(float half, float r, int steps) {
    if (r <= 0) return {-half, half};
    std::vector<float> stops;
    for (int k = steps; k >= 0; --k) stops.push_back(-((half - r) + r * std::tan(kPi / 4 * k / steps)));
    for (int k = 0; k <= steps; ++k) stops.push_back((half - r) + r * std::tan(kPi / 4 * k / steps));
    return stops;
}

// A box whose edges and corners are rounded with radius r: each face is a grid whose points are
// pushed out from the inner box to distance r.
void box(Builder& b, float w, float h, float l, float chamfer, int steps) {
    const Vec3 half{w / 2, h / 2, l / 2};
    const float r = std::clamp(chamfer, 0.0f, std::min({half.x, half.y, half.z}));
    const Vec3 inner{half.x - r, half.y - r, half.z - r};
    // Each face: its normal axis and sign, and the two in-plane axes chosen so that u x v = normal.
    struct Face {
        int n, u, v;
        float sign;
    };
    const Face faces[] = {{0, 1, 2, 1}, {0, 2, 1, -1}, {1, 2, 0, 1}, {1, 0, 2, -1}, {2, 0, 1, 1}, {2, 1, 0, -1}};
    auto comp = [](Vec3& p, int axis) -> float& { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    for (const Face& f : faces) {
        Vec3 h3 = half;
        const std::vector<float> us = axisStops(comp(h3, f.u), r, steps), vs = axisStops(comp(h3, f.v), r, steps);
        const auto base = static_cast<std::uint32_t>(b.mesh.vertices.size() / 6);
        for (float v : vs)
            for (float u : us) {
                Vec3 p{};
                comp(p, f.n) = f.sign * comp(h3, f.n);
                comp(p, f.u) = u;
                comp(p, f.v) = v;
                Vec3 in = inner;
                const Vec3 c{std::clamp(p.x, -in.x, in.x), std::clamp(p.y, -in.y, in.y), std::clamp(p.z, -in.z, in.z)};
                const Vec3 d = p - c;
                Vec3 normal{};
                comp(normal, f.n) = f.sign;
                Vec3 q = p;
                if (r > 0 && length(d) > 0) {
                    normal = normalize(d);
                    q = c + normal * r;
                }
                b.vertex(q, normal);
            }
        const auto nu = static_cast<std::uint32_t>(us.size());
        for (std::uint32_t j = 0; j + 1 < vs.size(); ++j)
            for (std::uint32_t i = 0; i + 1 < nu; ++i) {
                const std::uint32_t a = base + j * nu + i;
                b.quad(a, a + 1, a + 1 + nu, a + nu);
            }
    }
}

void pyramid(Builder& b, float w, float h, float l) {
    const Vec3 apex{0, h / 2, 0};
    const Vec3 c[4] = {
        {-w / 2, -h / 2, l / 2}, {w / 2, -h / 2, l / 2}, {w / 2, -h / 2, -l / 2}, {-w / 2, -h / 2, -l / 2}};
    for (int i = 0; i < 4; ++i) {
        const Vec3 p0 = c[i], p1 = c[(i + 1) % 4];
        const Vec3 n = normalize(cross(p1 - p0, apex - p0));
        b.triangle(b.vertex(p0, n), b.vertex(p1, n), b.vertex(apex, n));
    }
    const Vec3 down{0, -1, 0};
    b.quad(b.vertex(c[3], down), b.vertex(c[2], down), b.vertex(c[1], down), b.vertex(c[0], down));
}

// A cylinder or a cone (top radius 0): smooth sides, flat caps.
void tube(Builder& b, float bottom, float top, float h, int segments) {
    const float slope = (bottom - top) / h;
    const auto base = static_cast<std::uint32_t>(b.mesh.vertices.size() / 6);
    for (int i = 0; i <= segments; ++i) {
        const float a = 2 * kPi * i / segments;
        const float cx = std::sin(a), cz = std::cos(a);
        const Vec3 n = normalize({cx, slope, cz});
        b.vertex({bottom * cx, -h / 2, bottom * cz}, n);
        b.vertex({top * cx, h / 2, top * cz}, n);
    }
    const auto around = static_cast<std::uint32_t>(segments);
    for (std::uint32_t i = 0; i < around; ++i) {
        const std::uint32_t a = base + 2 * i;
        b.quad(a, a + 2, a + 3, a + 1);
    }
    for (int capTop = 0; capTop < 2; ++capTop) {
        const float r = capTop ? top : bottom;
        if (r <= 0) continue;
        const float y = capTop ? h / 2 : -h / 2;
        const Vec3 n{0, capTop ? 1.0f : -1.0f, 0};
        const std::uint32_t centre = b.vertex({0, y, 0}, n);
        for (int i = 0; i <= segments; ++i) {
            const float a = 2 * kPi * i / segments;
            b.vertex({r * std::sin(a), y, r * std::cos(a)}, n);
        }
        for (std::uint32_t i = 0; i < around; ++i) {
            if (capTop)
                b.triangle(centre, centre + 1 + i, centre + 2 + i);
            else
                b.triangle(centre, centre + 2 + i, centre + 1 + i);
        }
    }
}

void sphere(Builder& b, float r, int rings, int segments) {
    for (int j = 0; j <= rings; ++j) {
        const float phi = kPi * j / rings;
        for (int i = 0; i <= segments; ++i) {
            const float th = 2 * kPi * i / segments;
            const Vec3 n{std::sin(phi) * std::sin(th), std::cos(phi), std::sin(phi) * std::cos(th)};
            b.vertex(n * r, n);
        }
    }
    const auto across = static_cast<std::uint32_t>(rings), around = static_cast<std::uint32_t>(segments);
    for (std::uint32_t j = 0; j < across; ++j)
        for (std::uint32_t i = 0; i < around; ++i) {
            const std::uint32_t a = j * (around + 1) + i;
            b.quad(a, a + around + 1, a + around + 2, a + 1);
        }
}

void rectangle(Builder& b, Vec3 origin, Vec3 u, Vec3 v, Vec3 n) {
    const Vec3 o = origin - u * 0.5f - v * 0.5f;
    b.quad(b.vertex(o, n), b.vertex(o + u, n), b.vertex(o + u + v, n), b.vertex(o + v, n));
}

}  // namespace

MeshData buildMesh(const Geometry& g, int detail) {
    Builder b;
    // Finest: a rounded edge in three steps from each face, a round in twenty-four; then two and twelve;
    // then one and eight (a step on each axis, so the shape keeps its bounds); at 0 a box is sharp-edged and
    // a sphere or a tube stays at eight.
    detail = std::clamp(detail, 0, kFinestDetail);
    const int steps = detail, segments = detail >= 2 ? 3 << detail : 8;
    switch (g.shape) {
        case Shape::box: box(b, g.width, g.height, g.length, steps > 0 ? g.chamferRadius : 0.0f, steps); break;
        case Shape::pyramid: pyramid(b, g.width, g.height, g.length); break;
        case Shape::cylinder: tube(b, g.radius, g.radius, g.height, segments); break;
        case Shape::cone: tube(b, g.radius, g.topRadius, g.height, segments); break;
        case Shape::sphere: sphere(b, g.radius, segments >= 12 ? segments * 2 / 3 : segments / 2, segments); break;
        case Shape::plane: rectangle(b, {}, {g.width, 0, 0}, {0, g.height, 0}, {0, 0, 1}); break;
        case Shape::floor: rectangle(b, {}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}); break;  // a unit piece, scaled
    }
    return std::move(b.mesh);
}

}  // namespace quelm::diorama
