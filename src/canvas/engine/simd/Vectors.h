#pragma once

// The canvas's vector types. Lanes of floats and ints as the compiler's own vectors: 4 lanes are the
// x86-64 baseline (SSE2), 8 are used only inside functions built for AVX2 (see Cpu.h), and never
// cross a call there. Px is one premultiplied RGBA pixel of 4 lanes.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quelm::detail {

template <int N>
struct Vec {
    typedef float Floats __attribute__((vector_size(N * sizeof(float))));
    typedef int Ints __attribute__((vector_size(N * sizeof(int))));
};
using Floats4 = Vec<4>::Floats;
using Floats8 = Vec<8>::Floats;

#if defined(__SSE2__)

struct Px {
    Floats4 v;
    static Px load(const float* p) { return {_mm_loadu_ps(p)}; }
    static Px splat(float f) { return {_mm_set1_ps(f)}; }
    void store(float* p) const { _mm_storeu_ps(p, v); }
    Px alpha() const { return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))}; }
    bool isZero() const { return _mm_movemask_ps(_mm_cmpneq_ps(v, _mm_setzero_ps())) == 0; }  // NaN is not
    friend Px operator+(Px a, Px b) { return {_mm_add_ps(a.v, b.v)}; }
    friend Px operator-(Px a, Px b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend Px operator*(Px a, Px b) { return {_mm_mul_ps(a.v, b.v)}; }
};

#else

struct Px {
    float v[4];
    static Px load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static Px splat(float f) { return {{f, f, f, f}}; }
    void store(float* p) const {
        for (int i = 0; i < 4; ++i) p[i] = v[i];
    }
    Px alpha() const { return splat(v[3]); }
    bool isZero() const { return v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0; }
    friend Px operator+(Px a, Px b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
    friend Px operator-(Px a, Px b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
    friend Px operator*(Px a, Px b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
};

#endif

// d = s + d·(1 − s.a): source-over of a premultiplied (already coverage-scaled) source.
inline void over(float* d, Px s) { (s + Px::load(d) * (Px::splat(1) - s.alpha())).store(d); }

// Gradient parameters for four pixels at once: t clamped to 0..1 (NaN to 0), split into a table
// index and the weight towards the next entry.
inline void lutIndex4(const float* t, float scale, int* index, float* weight) {
#if defined(__SSE2__)
    __m128 v = _mm_loadu_ps(t);
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.f));  // max(NaN, 0) is 0
    v = _mm_mul_ps(v, _mm_set1_ps(scale));
    const __m128i i = _mm_cvttps_epi32(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index), i);
    _mm_storeu_ps(weight, _mm_sub_ps(v, _mm_cvtepi32_ps(i)));
#else
    for (int k = 0; k < 4; ++k) {
        float x = t[k] > 0 ? (t[k] < 1 ? t[k] : 1) : 0;
        x *= scale;
        index[k] = int(x);
        weight[k] = x - float(index[k]);
    }
#endif
}

// Four distances from the origin.
inline void length4(const float* x, const float* y, float* out) {
#if defined(__SSE2__)
    const __m128 a = _mm_loadu_ps(x), b = _mm_loadu_ps(y);
    _mm_storeu_ps(out, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b))));
#else
    for (int k = 0; k < 4; ++k) out[k] = __builtin_sqrtf(x[k] * x[k] + y[k] * y[k]);
#endif
}

}  // namespace quelm::detail
