#pragma once

// Renderer internals (not for scenes): the compiled programs every pass draws with.

#include <GL/glcorearb.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diorama/GlContext.h"

namespace quelm::diorama {

// The samples a pixel of the scene keeps.
inline constexpr int kSamples = 4;

// A program of these two stages' sources, each after its prefix.
GLuint linkProgram(const char* vs, const char* fs, const char* fragmentPrefix = "", const char* vertexPrefix = "");
bool linked(GLuint program);
bool hasExtension(const char* name);

// The places of the uniforms that say where and how a program takes its shadow taps (see `shadowFunction`).
struct ShadowPlaces {
    GLint disc = -1, map[2] = {-1, -1}, matrix[2] = {-1, -1}, radius[2] = {-1, -1};

    static ShadowPlaces of(GLuint p);
};

// The lit-surface program in one variant, with the places of its uniforms.
struct MeshProgram {
    GLuint id = 0;
    GLint model, viewProj, diffuse, opacity, emission, ambient, lightPos, lightColor, lightAtten, lightDir, eye, fog,
        fogColor, gain, exposure, dither, baked, bakeArea, clip, mirrorShows, flat;
    // Looked up once: each program is readied on every frame it draws.
    ShadowPlaces shadow;

    void locate();
};

// How a surface meets what is drawn before it: unblended (its program encodes, see `encoded`), blended
// over it, or added as the floor's mirror image.
enum class Pass { opaque, blended, mirror };

// The compiled programs, shared by every renderer on the process's context: a software driver takes a
// good part of a second to compile them.
struct Programs {
    bool ok = false;
    // Whether the context draws with a software rasteriser rather than a GPU.
    bool software = false;
    // Unlit, then lit with no shadow maps, both unblended; the other variants are made when first asked for.
    std::array<MeshProgram, 2> mesh{};
    // One colour all over, unblended (see `meshFragment`).
    MeshProgram flat{};
    GLuint depth = 0, particle = 0, composite = 0;
    // The resolves that read the samples' stored bytes through a view of them, writing one, two or four
    // pixels a fragment (0: the driver has no views).
    std::array<GLuint, 3> resolveStored{};

    Programs();

    // How many pixels side by side the resolve from the stored bytes writes a fragment for a frame `width`
    // wide, so that its rows are read back as they are: the most of four, two and one that divides it.
    static int packFor(int width) { return width % 4 == 0 ? 4 : width % 2 == 0 ? 2 : 1; }
    GLuint resolveStoredFor(int width) const { return resolveStored[static_cast<std::size_t>(packFor(width) / 2)]; }

    // The surface program, lit or not, for shadow maps with these sample counts (0: no such map), this many
    // lights of which the first `cones` work out a spot's cone and those at the bits of `suns` shine from a
    // direction, read from the baked image or not, for this pass; the unblended one without shadows if it
    // cannot be made. It is kept while `user` (a view, say) is, or as long as the context without one.
    MeshProgram surface(bool lit, int taps0, int taps1, int lights, int cones, int suns, bool baked, Pass pass,
                        const void* user = nullptr);

    // Deletes the surface programs made for `user` that no other user asked for, on the context: a software
    // driver keeps over a megabyte for each.
    void forget(const void* user);
    // The same on the shared programs, where their context is still there.
    static void forgetShared(const void* user);

    // The program that bakes the floor's shadows for these sample counts (0: none if it cannot be made).
    GLuint baker(int taps0, int taps1);

    // Made once for each context and kept as long as it, like the context: views come and go with every
    // change of scene. Never destroyed, so nothing reaches for the driver while the process exits.
    static std::shared_ptr<Programs> shared(const std::shared_ptr<GlContext>& context);

private:
    MeshProgram meshProgram(int lit, int taps0, int taps1, int lights, int cones, int suns, int baked, Pass pass,
                            bool flat = false) const;

    struct Variant {
        MeshProgram program;
        bool kept = false;  // asked for without a user: kept with the context
        std::vector<const void*> users;
    };
    std::mutex variantsLock;
    std::map<std::array<int, 8>, Variant> variants;
    std::map<std::array<int, 2>, GLuint> bakers;
};

}  // namespace quelm::diorama
