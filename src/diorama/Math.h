/*
 * Small value types for the dioramas' geometry: Vec3 arithmetic, Rgb colours mixed component by
 * component, and a column-major Mat4 whose static builders give translation, scale, rotation,
 * perspective and orthographic projection, and view matrices. Matrices compose with operator*, and
 * the right-hand factor acts on a point first, so translate(t) * scale(s) scales and then moves.
 * transformPoint and transformVector read only the upper three rows, treating the matrix as
 * affine.
 */
#pragma once

#include <cmath>

namespace quelm::diorama {

struct Vec3 {
    float x = 0, y = 0, z = 0;

    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    Vec3& operator+=(Vec3 b) { return *this = *this + b; }
    friend bool operator==(Vec3, Vec3) = default;
};

inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
    const float l = length(a);
    // A zero-length vector stays zero rather than being divided by zero.
    return l > 0 ? a * (1 / l) : Vec3{};
}

// A colour as sRGB-encoded components; opacity is kept where a material needs it.
struct Rgb {
    float r = 0, g = 0, b = 0;
    friend bool operator==(Rgb, Rgb) = default;
};

// t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
inline Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Column-major 4x4, as OpenGL takes it.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // Element (row, col) sits at m[col * 4 + row], so the translation column at(0..2, 3) is
    // m[12..14].
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }

    friend Mat4 operator*(const Mat4& a, const Mat4& b) {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, c);
                r.at(row, c) = s;
            }
        return r;
    }
    // The bottom row and w are ignored, so this suits affine matrices, not a perspective one.
    Vec3 transformPoint(Vec3 p) const {
        return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
                at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
                at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
    }
    Vec3 transformVector(Vec3 v) const {
        return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z, at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
                at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
    }
    Vec3 translation() const { return {at(0, 3), at(1, 3), at(2, 3)}; }

    static Mat4 translate(Vec3 t) {
        Mat4 r;
        r.at(0, 3) = t.x;
        r.at(1, 3) = t.y;
        r.at(2, 3) = t.z;
        return r;
    }
    static Mat4 scale(Vec3 s) {
        Mat4 r;
        r.at(0, 0) = s.x;
        r.at(1, 1) = s.y;
        r.at(2, 2) = s.z;
        return r;
    }
    // A positive angle turns y toward z; rotateY turns z toward x, and rotateZ turns x toward y.
    static Mat4 rotateX(float a) {
        Mat4 r;
        r.at(1, 1) = std::cos(a);
        r.at(1, 2) = -std::sin(a);
        r.at(2, 1) = std::sin(a);
        r.at(2, 2) = std::cos(a);
        return r;
    }
    static Mat4 rotateY(float a) {
        Mat4 r;
        r.at(0, 0) = std::cos(a);
        r.at(0, 2) = std::sin(a);
        r.at(2, 0) = -std::sin(a);
        r.at(2, 2) = std::cos(a);
        return r;
    }
    static Mat4 rotateZ(float a) {
        Mat4 r;
        r.at(0, 0) = std::cos(a);
        r.at(0, 1) = -std::sin(a);
        r.at(1, 0) = std::sin(a);
        r.at(1, 1) = std::cos(a);
        return r;
    }
    // Euler angles (pitch about x, yaw about y, roll about z): roll first, then pitch, then yaw.
    static Mat4 euler(Vec3 e) { return rotateY(e.y) * rotateX(e.x) * rotateZ(e.z); }

    static Mat4 perspective(float fovYDegrees, float aspect, float nearZ, float farZ) {
        // f is the cotangent of half the vertical field of view: 90 degrees gives tan(45°) = 1, so
        // f = 1.
        const float f = 1.0f / std::tan(fovYDegrees * 3.14159265f / 360.0f);
        Mat4 r;
        r.at(0, 0) = f / aspect;
        r.at(1, 1) = f;
        // With the next line this maps view-space z = -nearZ to -1 and z = -farZ to +1 after the
        // divide by w, which the -1 below sets to -z.
        r.at(2, 2) = (farZ + nearZ) / (nearZ - farZ);
        r.at(2, 3) = 2 * farZ * nearZ / (nearZ - farZ);
        r.at(3, 2) = -1;
        r.at(3, 3) = 0;
        return r;
    }
    static Mat4 orthographic(float halfW, float halfH, float nearZ, float farZ) {
        Mat4 r;
        r.at(0, 0) = 1 / halfW;
        r.at(1, 1) = 1 / halfH;
        // Depth is linear: z = -nearZ maps to -1 and z = -farZ to +1, while x and y span
        // -halfW..halfW and -halfH..halfH.
        r.at(2, 2) = -2 / (farZ - nearZ);
        r.at(2, 3) = -(farZ + nearZ) / (farZ - nearZ);
        return r;
    }
    // A view matrix looking from `eye` along `forward` (normalised) with `up` roughly up.
    static Mat4 lookAlong(Vec3 eye, Vec3 forward, Vec3 up) {
        Vec3 s = normalize(cross(forward, up));
        // When forward is parallel to up their cross product is zero, so the x axis stands in for
        // up.
        if (length(s) == 0) s = normalize(cross(forward, Vec3{1, 0, 0}));
        const Vec3 u = cross(s, forward);
        Mat4 r;
        r.at(0, 0) = s.x, r.at(0, 1) = s.y, r.at(0, 2) = s.z;
        r.at(1, 0) = u.x, r.at(1, 1) = u.y, r.at(1, 2) = u.z;
        // The camera looks down its own -z: for eye (0,0,5), forward (0,0,-1) and up (0,1,0) this
        // gives s = (1,0,0) and u = (0,1,0), and the translation -5 in this row brings the eye to
        // the origin.
        r.at(2, 0) = -forward.x, r.at(2, 1) = -forward.y, r.at(2, 2) = -forward.z;
        r.at(0, 3) = -dot(s, eye);
        r.at(1, 3) = -dot(u, eye);
        r.at(2, 3) = dot(forward, eye);
        return r;
    }
    // Inverse of a rigid transform with uniform or non-uniform scale, by the general cofactor route.
    Mat4 inverse() const;
};

}  // namespace quelm::diorama
