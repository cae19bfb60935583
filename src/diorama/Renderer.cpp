#include "diorama/Renderer.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "diorama/Bloom.h"
#include "diorama/GlContext.h"
#include "diorama/Meshes.h"
#include "diorama/Shaders.h"

namespace quelm::diorama {

float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

namespace {

constexpr int kMaxLights = 16;
constexpr int kSamples = 4;
constexpr int kShadowSize = 2048;
// The square of floor about the middle whose shadows are baked, and its image's side: about 80 texels a
// unit, near the shadow maps' own.
constexpr float kBakeHalf = 12.5f;
constexpr int kBakeSize = 2048;
// How far, in pixels on screen, a shape's facets may stray from its rounds (see `buildMesh`'s detail).
constexpr float kFacetError = 0.25f;

Vec3 linear(Rgb c) { return {srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b)}; }
float luminance(Vec3 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

// The shaders' sRGB curve (`encoded`, without its dither), the same approximation.
float encodedComponent(float x) {
    if (x < 0.0031308f) return x * 12.92f;
    const float s1 = std::sqrt(x), s2 = std::sqrt(s1), s3 = std::sqrt(s2);
    return 0.662002687f * s1 + 0.684122060f * s2 - 0.323583601f * s3 - 0.0225411470f * x;
}

// The shaders' tone curve (`present`, without its dither), for the colour the view is cleared to.
Vec3 presented(Vec3 c) {
    const float peak = std::max({c.x, c.y, c.z});
    return peak > 1e-6f ? c * ((1 - std::exp(-peak)) / peak) : c;
}

// 8-bit RGBA to the host's float pixels, opaque: each byte b becomes b / 255, the division as the scalar
// one rounds it, four pixels a step where the processor has SSE2 (the read-back waits on this).
void bytesToPixels(const std::uint8_t* bytes, float* rgba, std::size_t pixels) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 full = _mm_set1_ps(255.0f);
    const __m128 colour = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 opaque = _mm_set_ps(1, 0, 0, 0);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4));
        const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
        const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                  _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        for (int k = 0; k < 4; ++k) {
            const __m128 f = _mm_div_ps(_mm_cvtepi32_ps(words[k]), full);
            _mm_storeu_ps(rgba + (i + static_cast<std::size_t>(k)) * 4, _mm_or_ps(_mm_and_ps(f, colour), opaque));
        }
    }
#endif
    for (; i < pixels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) rgba[i * 4 + c] = static_cast<float>(bytes[i * 4 + c]) / 255.0f;
        rgba[i * 4 + 3] = 1;
    }
}

// Each tap of a shadow is a filtered 2 x 2 comparison, so half the samples a light asks for give an edge
// as soft.
int tapsFor(const Light& l) { return (std::clamp(l.shadowSampleCount, 1, 16) + 1) / 2; }

// How much of a point light is left at `distance`.
float falloff(const Light& l, float distance) {
    if (l.attenuationEnd <= 0) return 1;
    const float f =
        std::clamp((l.attenuationEnd - distance) / std::max(l.attenuationEnd - l.attenuationStart, 1e-5f), 0.0f, 1.0f);
    return f * f;
}

GLuint compile(GLenum type, const char* source, const char* prefix = "") {
    GLuint s = glCreateShader(type);
    const char* parts[] = {prefix, source};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    return s;
}

GLuint program(const char* vs, const char* fs, const char* fragmentPrefix = "", const char* vertexPrefix = "") {
    GLuint p = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, vs, vertexPrefix), f = compile(GL_FRAGMENT_SHADER, fs, fragmentPrefix);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    return p;
}

struct Mesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
};

// What a shape's mesh depends on, and its detail (see `buildMesh`).
std::array<float, 8> meshKey(const Geometry& g, int detail = kFinestDetail) {
    return {static_cast<float>(g.shape), g.width, g.height, g.length, g.chamferRadius, g.radius, g.topRadius,
            static_cast<float>(detail)};
}

// Several surfaces of one state in one mesh, each put in its place in the world: a software driver shades,
// clips and bins every draw on the calling thread while its other threads wait, and a street has many
// small things of one kind (stars, wire segments, window crosses). Kept while drawn on every frame.
struct Batch {
    Mesh mesh;
    std::uint64_t frame = 0;
};

// The places of the uniforms that say where and how a program takes its shadow taps (see `shadowFunction`).
struct ShadowPlaces {
    GLint disc = -1, map[2] = {-1, -1}, matrix[2] = {-1, -1}, radius[2] = {-1, -1};

    static ShadowPlaces of(GLuint p) {
        ShadowPlaces places;
        places.disc = glGetUniformLocation(p, "uDisc");
        places.map[0] = glGetUniformLocation(p, "uShadow0");
        places.map[1] = glGetUniformLocation(p, "uShadow1");
        places.matrix[0] = glGetUniformLocation(p, "uShadowMat[0]");
        places.matrix[1] = glGetUniformLocation(p, "uShadowMat[1]");
        places.radius[0] = glGetUniformLocation(p, "uShadowRadius[0]");
        places.radius[1] = glGetUniformLocation(p, "uShadowRadius[1]");
        return places;
    }
};

// The lit-surface program in one variant, with the places of its uniforms.
struct MeshProgram {
    GLuint id = 0;
    GLint model, viewProj, diffuse, opacity, emission, ambient, lightPos, lightColor, lightAtten, lightDir, eye, fog,
        fogColor, gain, exposure, dither, baked, bakeArea, clip, mirrorShows, flat;
    // Looked up once: each program is readied on every frame it draws.
    ShadowPlaces shadow;

    void locate() {
        auto at = [&](const char* name) { return glGetUniformLocation(id, name); };
        model = at("uModel"), viewProj = at("uViewProj"), diffuse = at("uDiffuse"), opacity = at("uOpacity");
        emission = at("uEmission"), ambient = at("uAmbient");
        lightPos = at("uLightPos"), lightColor = at("uLightColor"), lightAtten = at("uLightAtten");
        lightDir = at("uLightDir"), eye = at("uEye"), fog = at("uFog");
        fogColor = at("uFogColor"), gain = at("uGain"), exposure = at("uExposure"), dither = at("uDither");
        mirrorShows = at("uMirrorShows");
        baked = at("uBaked"), bakeArea = at("uBakeArea"), clip = at("uClip"), flat = at("uFlat");
        shadow = ShadowPlaces::of(id);
    }
};

// How a surface meets what is drawn before it: unblended (its program encodes, see `encoded`), blended
// over it, or added as the floor's mirror image.
enum class Pass { opaque, blended, mirror };

struct DrawItem {
    Mat4 model;
    const Geometry* geometry;
    const Material* material;
    bool castsShadow;
    Vec3 centre;
    float radius;
    // A piece of the floor: its bounds in the world, and whether it lies wholly beyond the fog's end.
    bool piece = false;
    Vec3 lo{}, hi{};
    bool fogged = false;
    // Lies flat on the floor within the baked square: its shadows are read from the baked image.
    bool baked = false;
    // A piece cut out of a larger surface along its bounds.
    bool clipped = false;
    // The node it is drawn for (the same for every piece of it).
    const Node* source = nullptr;
};

// The part of `whole` within the bounds lo..hi, cut out of it along them as it is drawn.
DrawItem cutOut(const DrawItem& whole, Vec3 lo, Vec3 hi) {
    DrawItem part = whole;
    part.lo = lo;
    part.hi = hi;
    part.centre = (lo + hi) * 0.5f;
    part.radius = length(hi - lo) * 0.5f;
    part.clipped = true;
    return part;
}

// How far `p` is from the farthest point of what `d` draws (bounded).
float farthestFrom(const DrawItem& d, Vec3 p) {
    if (!d.piece) return length(p - d.centre) + d.radius;
    return length(Vec3{std::max(std::fabs(p.x - d.lo.x), std::fabs(p.x - d.hi.x)),
                       std::max(std::fabs(p.y - d.lo.y), std::fabs(p.y - d.hi.y)),
                       std::max(std::fabs(p.z - d.lo.z), std::fabs(p.z - d.hi.z))});
}

// How far `p` is from the nearest point of what `d` draws (0 inside).
float distanceTo(const DrawItem& d, Vec3 p) {
    if (!d.piece) return std::max(0.0f, length(p - d.centre) - d.radius);
    const Vec3 q{std::clamp(p.x, d.lo.x, d.hi.x), std::clamp(p.y, d.lo.y, d.hi.y), std::clamp(p.z, d.lo.z, d.hi.z)};
    return length(p - q);
}

struct LightItem {
    const Light* light;
    Vec3 position, direction;
    Vec3 colour;  // linear, intensity applied
    int shadow = -1;
    Mat4 shadowMatrix;
};

// Everything a surface's draw sets but its place: surfaces with the same are drawn as one (see `Batch`).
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

}  // namespace

// The compiled programs, shared by every renderer on the process's context: a software driver takes a
// good part of a second to compile them.
struct Programs {
    bool ok = false;
    // Unlit, then lit with no shadow maps, both unblended; the other variants are made when first asked for.
    std::array<MeshProgram, 2> mesh{};
    // One colour all over, unblended (see `meshFragment`).
    MeshProgram flat{};
    const std::string presentPrefix = std::string("#version 330 core\n") + shaders::presentFunction;
    GLuint depth = 0, particle = 0, composite = 0;
    // The resolves that read the samples' stored bytes through a view of them, writing one, two or four
    // pixels a fragment (0: the driver has no views).
    std::array<GLuint, 3> resolveStored{};

    Programs() {
        for (std::size_t v = 0; v < mesh.size(); ++v)
            mesh[v] = meshProgram(static_cast<int>(v), 0, 0, 0, 0, 0, 0, Pass::opaque);
        flat = meshProgram(0, 0, 0, 0, 0, 0, 0, Pass::opaque, true);
        depth = program(shaders::depthVertex, shaders::depthFragment);
        particle = program(shaders::particleVertex, shaders::particleFragment, presentPrefix.c_str());
        const std::string samples =
            "#version 330 core\n#define SAMPLES " + std::to_string(kSamples) + "\n" + shaders::resolveHeader;
        composite = program(shaders::fullscreenVertex, shaders::compositeFragment, samples.c_str());
        ok = true;
        for (GLuint p : {mesh[0].id, mesh[1].id, flat.id, depth, particle, composite}) ok = ok && linked(p);
        if (hasExtension("GL_ARB_texture_view") && hasExtension("GL_ARB_texture_storage_multisample"))
            for (std::size_t k = 0; k < resolveStored.size(); ++k) {
                const std::string pack = samples + "#define PACK " + std::to_string(1 << k) + "\n";
                resolveStored[k] = program(shaders::fullscreenVertex, shaders::resolveStoredFragment, pack.c_str());
            }
        if (!std::all_of(resolveStored.begin(), resolveStored.end(), linked)) {
            for (GLuint& p : resolveStored) glDeleteProgram(p), p = 0;
        }
    }

    // How many pixels side by side the resolve from the stored bytes writes a fragment for a frame `width`
    // wide, so that its rows are read back as they are: the most of four, two and one that divides it.
    static int packFor(int width) { return width % 4 == 0 ? 4 : width % 2 == 0 ? 2 : 1; }
    GLuint resolveStoredFor(int width) const { return resolveStored[static_cast<std::size_t>(packFor(width) / 2)]; }

    static bool hasExtension(const char* name) {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (e && std::strcmp(e, name) == 0) return true;
        }
        return false;
    }

    static bool linked(GLuint p) {
        GLint status = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &status);
        return status != 0;
    }

    static std::string tapsPrefix(int taps0, int taps1) {
        return "#version 330 core\n#define TAPS0 " + std::to_string(taps0) + "\n#define TAPS1 " +
               std::to_string(taps1) + "\n";
    }

    MeshProgram meshProgram(int lit, int taps0, int taps1, int lights, int cones, int suns, int baked, Pass pass,
                            bool flat = false) const {
        const std::string prefix = tapsPrefix(taps0, taps1) + "#define FLAT " + (flat ? "1" : "0") + "\n#define LIT " +
                                   std::to_string(lit) + "\n#define LIGHTS " + std::to_string(lights) +
                                   "\n#define CONES " + std::to_string(cones) + "\n#define SUNS " +
                                   std::to_string(suns) + "\n#define BAKED " + std::to_string(baked) +
                                   "\n#define ENCODE " + (pass == Pass::opaque ? "1" : "0") + "\n#define MIRROR " +
                                   (pass == Pass::mirror ? "1" : "0") + "\n";
        MeshProgram p;
        p.id = program(shaders::meshVertex, shaders::meshFragment,
                       (prefix + shaders::presentFunction + shaders::shadowFunction).c_str(), prefix.c_str());
        p.locate();
        return p;
    }

    // The surface program, lit or not, for shadow maps with these sample counts (0: no such map), this many
    // lights of which the first `cones` work out a spot's cone and those at the bits of `suns` shine from a
    // direction, read from the baked image or not, for this pass; the unblended one without shadows if it
    // cannot be made.
    MeshProgram surface(bool lit, int taps0, int taps1, int lights, int cones, int suns, bool baked, Pass pass) {
        if (!lit) taps0 = taps1 = lights = cones = suns = 0;
        if (pass == Pass::opaque && taps0 == 0 && taps1 == 0 && lights == 0) return mesh[lit ? 1 : 0];
        const int bake = baked && (taps0 > 0 || taps1 > 0) ? 1 : 0;
        const std::lock_guard<std::mutex> guard(variantsLock);
        const std::array<int, 8> key{lit ? 1 : 0, taps0, taps1, lights, cones, suns, bake, static_cast<int>(pass)};
        auto it = variants.find(key);
        if (it == variants.end()) {
            MeshProgram p = meshProgram(lit ? 1 : 0, taps0, taps1, lights, cones, suns, bake, pass);
            if (!linked(p.id)) p = mesh[lit ? 1 : 0];
            it = variants.emplace(key, p).first;
        }
        return it->second;
    }
    std::mutex variantsLock;
    std::map<std::array<int, 8>, MeshProgram> variants;

    // The program that bakes the floor's shadows for these sample counts (0: none if it cannot be made).
    GLuint baker(int taps0, int taps1) {
        const std::lock_guard<std::mutex> guard(variantsLock);
        auto it = bakers.find({taps0, taps1});
        if (it == bakers.end()) {
            GLuint p = program(shaders::fullscreenVertex, shaders::bakeFragment,
                               (tapsPrefix(taps0, taps1) + shaders::shadowFunction).c_str());
            if (!linked(p)) glDeleteProgram(p), p = 0;
            it = bakers.emplace(std::array<int, 2>{taps0, taps1}, p).first;
        }
        return it->second;
    }
    std::map<std::array<int, 2>, GLuint> bakers;

    // Made once for each context and kept as long as it, like the context: views come and go with every
    // change of scene. Never destroyed, so nothing reaches for the driver while the process exits.
    static std::shared_ptr<Programs> shared(const std::shared_ptr<GlContext>& context) {
        static std::mutex lock;
        static auto* cache = new std::pair<std::weak_ptr<GlContext>, std::shared_ptr<Programs>>();
        const std::lock_guard<std::mutex> guard(lock);
        if (!cache->second || cache->first.lock() != context) *cache = {context, std::make_shared<Programs>()};
        return cache->second;
    }
};

namespace {
// See `Renderer::simulateWithoutTextureViews`.
std::atomic<bool> withoutTextureViews{false};
}  // namespace

struct Renderer::Impl {
    std::shared_ptr<GlContext> context = GlContext::shared();
    bool ready = false;
    std::shared_ptr<Programs> programs;
    GLuint depthProgram = 0, particleProgram = 0, compositeProgram = 0;
    GLuint emptyVao = 0, particleVao = 0, particleVbo = 0;
    std::map<std::array<float, 8>, Mesh> meshes;
    std::map<std::vector<float>, Batch> batches;
    std::uint64_t frame = 0;
    int width = 0, height = 0;
    GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
    // Whether the samples are resolved from their stored bytes where a view of them can be made.
    bool storedViews = false;
    // The samples of `msaaColor` as the bytes they are stored in, undecoded (0: none, see `resolveStored`).
    GLuint msaaStored = 0;
    GLuint outFbo = 0, outTex = 0, pbo = 0;
    GLuint shadowFbo[2] = {}, shadowTex[2] = {};
    GLuint bakeFbo = 0, bakeTex = 0;
    bool bakeValid = false;
    std::vector<float> particleData;
    std::vector<float> shadowSignature;
    Bloom bloom;

    Impl() {
        if (!context || !context->makeCurrent()) return;
        programs = Programs::shared(context);
        storedViews = programs->resolveStored[0] != 0 && !withoutTextureViews;
        if (!programs->ok) return;
        depthProgram = programs->depth, particleProgram = programs->particle, compositeProgram = programs->composite;
        glGenVertexArrays(1, &emptyVao);
        glGenVertexArrays(1, &particleVao);
        glGenBuffers(1, &particleVbo);
        glBindVertexArray(particleVao);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(7 * sizeof(float)));
        glBindVertexArray(0);
        for (int s = 0; s < 2; ++s) {
            glGenTextures(1, &shadowTex[s]);
            glBindTexture(GL_TEXTURE_2D, shadowTex[s]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT,
                         GL_UNSIGNED_INT, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
            const float far[4] = {1, 1, 1, 1};
            glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, far);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            glGenFramebuffers(1, &shadowFbo[s]);
            glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo[s]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex[s], 0);
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ready = glGetError() == GL_NO_ERROR;
    }

    ~Impl() {
        if (!context || !context->makeCurrent()) return;
        for (auto& [key, m] : meshes) release(m);
        for (auto& [key, b] : batches) release(b.mesh);
        releaseTargets();
        glDeleteFramebuffers(2, shadowFbo);
        glDeleteTextures(2, shadowTex);
        glDeleteFramebuffers(1, &bakeFbo);
        glDeleteTextures(1, &bakeTex);
        glDeleteVertexArrays(1, &emptyVao);
        glDeleteVertexArrays(1, &particleVao);
        glDeleteBuffers(1, &particleVbo);
    }

    void releaseTargets() {
        glDeleteFramebuffers(1, &msaaFbo);
        glDeleteTextures(1, &msaaColor);
        glDeleteTextures(1, &msaaStored);
        glDeleteRenderbuffers(1, &msaaDepth);
        glDeleteFramebuffers(1, &outFbo);
        glDeleteTextures(1, &outTex);
        glDeleteBuffers(1, &pbo);
        msaaFbo = msaaColor = msaaStored = msaaDepth = outFbo = outTex = pbo = 0;
    }

    static GLuint texture2d(int w, int h, GLenum internal, GLenum format, GLenum type, GLenum filter) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return t;
    }

    // The integer target, and its format, for the resolve from the stored bytes writing `pack` pixels a fragment.
    static std::pair<GLenum, GLenum> storedTarget(int pack) {
        return pack == 4   ? std::pair{GL_RGBA32UI, GL_RGBA_INTEGER}
               : pack == 2 ? std::pair{GL_RG32UI, GL_RG_INTEGER}
                           : std::pair{GL_R32UI, GL_RED_INTEGER};
    }

    static GLuint framebufferFor(GLuint tex) {
        GLuint f = 0;
        glGenFramebuffers(1, &f);
        glBindFramebuffer(GL_FRAMEBUFFER, f);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        return f;
    }

    void ensureTargets(int w, int h) {
        if (w == width && h == height && msaaFbo) return;
        releaseTargets();
        width = w, height = h;
        // A multisampled texture, not a buffer: the final pass resolves it as it reads it.
        glGenTextures(1, &msaaColor);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, msaaColor);
        if (storedViews) {
            // Fixed storage, so that a view can read it as plain bytes.
            glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, kSamples, GL_SRGB8_ALPHA8, w, h, GL_TRUE);
            glGenTextures(1, &msaaStored);
            glTextureView(msaaStored, GL_TEXTURE_2D_MULTISAMPLE, msaaColor, GL_RGBA8, 0, 1, 0, 1);
            if (glGetError() != GL_NO_ERROR) glDeleteTextures(1, &msaaStored), msaaStored = 0;
        } else {
            glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, kSamples, GL_SRGB8_ALPHA8, w, h, GL_TRUE);
        }
        glGenRenderbuffers(1, &msaaDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_DEPTH_COMPONENT24, w, h);
        glGenFramebuffers(1, &msaaFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, msaaColor, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
        if (msaaStored) {
            // The resolved pixels' bytes packed into 32-bit channels (see `resolveStoredFragment`).
            const int pack = Programs::packFor(w);
            const auto [internal, format] = storedTarget(pack);
            outTex = texture2d(w / pack, h, internal, format, GL_UNSIGNED_INT, GL_NEAREST);
        } else {
            outTex = texture2d(w, h, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
        }
        outFbo = framebufferFor(outTex);
        glGenBuffers(1, &pbo);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(w) * h * 4, nullptr, GL_STREAM_READ);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }

    // Bakes what each shadow leaves lit over the square about the middle of the floor, from the maps bound
    // to units 0 and 1; false if it cannot.
    template <typename Uniforms>
    bool bake(const int (&taps)[2], const Uniforms& shadowUniforms) {
        const GLuint p = programs->baker(taps[0], taps[1]);
        if (!p) return false;
        if (!bakeTex) {
            // Made on its own unit: the shadow maps are bound to the first two.
            glActiveTexture(GL_TEXTURE2);
            bakeTex = texture2d(kBakeSize, kBakeSize, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR);
            bakeFbo = framebufferFor(bakeTex);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, bakeFbo);
        glViewport(0, 0, kBakeSize, kBakeSize);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(p);
        shadowUniforms(ShadowPlaces::of(p));
        glUniform3f(glGetUniformLocation(p, "uBakeArea"), -kBakeHalf, -kBakeHalf, 1 / (2 * kBakeHalf));
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glEnable(GL_DEPTH_TEST);
        return glGetError() == GL_NO_ERROR;
    }

    const Mesh& meshFor(const Geometry& g, int detail = kFinestDetail) {
        const std::array<float, 8> key = meshKey(g, detail);
        auto it = meshes.find(key);
        if (it != meshes.end()) return it->second;
        return meshes.emplace(key, upload(buildMesh(g, detail))).first->second;
    }

    // The mesh of the shapes `key` lists (for each: its mesh key with its detail, then the matrix that
    // places it), as drawn this frame.
    const Mesh& batchFor(const std::vector<float>& key, const std::vector<const Geometry*>& shapes) {
        auto it = batches.find(key);
        if (it == batches.end()) {
            MeshData all;
            for (std::size_t i = 0; i < shapes.size(); ++i) {
                Mat4 place;
                const float* entry = key.data() + i * kBatchStride;
                std::copy_n(entry + 8, 16, place.m);
                const MeshData one = buildMesh(*shapes[i], static_cast<int>(entry[7]));
                const auto first = static_cast<std::uint32_t>(all.vertices.size() / 6);
                for (std::size_t v = 0; v + 6 <= one.vertices.size(); v += 6) {
                    const Vec3 p = place.transformPoint({one.vertices[v], one.vertices[v + 1], one.vertices[v + 2]});
                    const Vec3 n =
                        place.transformVector({one.vertices[v + 3], one.vertices[v + 4], one.vertices[v + 5]});
                    all.vertices.insert(all.vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
                }
                for (const std::uint32_t index : one.indices) all.indices.push_back(first + index);
            }
            it = batches.emplace(key, Batch{upload(all)}).first;
        }
        it->second.frame = frame;
        return it->second.mesh;
    }
    static constexpr std::size_t kBatchStride = 8 + 16;

    // Lets go of the batches not drawn on this frame.
    void dropStaleBatches() {
        for (auto it = batches.begin(); it != batches.end();) {
            if (it->second.frame == frame) {
                ++it;
                continue;
            }
            release(it->second.mesh);
            it = batches.erase(it);
        }
    }

    static void release(Mesh& m) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
    }

    static Mesh upload(const MeshData& data) {
        Mesh m;
        glGenVertexArrays(1, &m.vao);
        glBindVertexArray(m.vao);
        glGenBuffers(1, &m.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(float)),
                     data.vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &m.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)),
                     data.indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
        glBindVertexArray(0);
        m.count = static_cast<GLsizei>(data.indices.size());
        return m;
    }

    void draw(const Mesh& m) {
        glBindVertexArray(m.vao);
        glDrawElements(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr);
    }

    GLint loc(GLuint p, const char* name) { return glGetUniformLocation(p, name); }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
void Renderer::simulateWithoutTextureViews(bool without) { withoutTextureViews = without; }
Renderer::~Renderer() = default;

bool Renderer::available() const { return impl_->ready; }

namespace {

float boundingRadius(const Geometry& g) {
    switch (g.shape) {
        case Shape::box:
        case Shape::pyramid: return 0.5f * std::sqrt(g.width * g.width + g.height * g.height + g.length * g.length);
        case Shape::cylinder:
        case Shape::cone: return std::sqrt(g.radius * g.radius + g.height * g.height / 4);
        case Shape::sphere: return g.radius;
        case Shape::plane: return 0.5f * std::sqrt(g.width * g.width + g.height * g.height);
        case Shape::floor: return 1e9f;
    }
    return 1e9f;
}

void collect(Node& node, const Mat4& parent, const Mat4& cameraRotation, std::vector<DrawItem>& draws,
             std::vector<std::pair<Node*, Mat4>>& floors, std::vector<std::pair<Node*, Mat4>>& lights,
             std::vector<Node*>& emitters) {
    Mat4 world = parent * node.localTransform();
    if (node.billboard) world = Mat4::translate(world.translation()) * cameraRotation * Mat4::scale(node.scale);
    if (node.geometry && node.geometry->shape == Shape::floor) {
        floors.emplace_back(&node, world);
    } else if (node.geometry) {
        const float s = std::max({std::fabs(node.scale.x), std::fabs(node.scale.y), std::fabs(node.scale.z)});
        draws.push_back({world, node.geometry.get(), node.geometry->material.get(), node.castsShadow,
                         world.translation(), boundingRadius(*node.geometry) * s});
        draws.back().source = &node;
    }
    if (node.light) lights.emplace_back(&node, world);
    if (node.particleSystem) emitters.push_back(&node);
    for (const auto& c : node.children()) collect(*c, world, cameraRotation, draws, floors, lights, emitters);
}

// How much of a point light is left where it is nearest to what `d` draws; 0 also where `d` lies wholly
// outside a spot's cone, which leaves it dark.
float reachOf(const LightItem& l, const DrawItem& d) {
    const float f = falloff(*l.light, distanceTo(d, l.position));
    if (f <= 0 || l.light->type != LightType::spot) return f;
    const Vec3 to = d.centre - l.position;
    const float distance = length(to);
    if (distance <= d.radius) return f;
    const float angle = std::acos(std::clamp(dot(to, l.direction) / distance, -1.0f, 1.0f));
    const float halfCone = l.light->spotOuterAngle * std::numbers::pi_v<float> / 360;
    return angle - std::asin(d.radius / distance) < halfCone + 1e-3f ? f : 0;
}

// Where a box falls in a shadow map: its square in the map's clip space, the outline of its corners there
// (convex, counter-clockwise) and its depth range; none (everywhere) where part of it lies behind a spot light.
struct MapFootprint {
    float x0 = -1e30f, x1 = 1e30f, y0 = -1e30f, y1 = 1e30f, near = -1e30f, far = 1e30f;
    std::array<float, 16> outline{};  // x, y of each corner of the outline
    int sides = 0;                    // 0: no outline, everywhere
};

// `toMap`: from the box's space to the map's clip space.
MapFootprint footprint(const Mat4& toMap, Vec3 lo, Vec3 hi) {
    MapFootprint f{1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    std::array<std::pair<float, float>, 8> corners;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        const Mat4& m = toMap;
        const float w = m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 2) * p.z + m.at(3, 3);
        if (w < 1e-4f) return {};
        const Vec3 q = m.transformPoint(p) * (1 / w);
        f.x0 = std::min(f.x0, q.x), f.x1 = std::max(f.x1, q.x);
        f.y0 = std::min(f.y0, q.y), f.y1 = std::max(f.y1, q.y);
        f.near = std::min(f.near, q.z), f.far = std::max(f.far, q.z);
        corners[static_cast<std::size_t>(corner)] = {q.x, q.y};
    }
    // The hull of the corners (a monotone chain): a box seen askew covers much less than its square.
    std::sort(corners.begin(), corners.end());
    std::array<std::pair<float, float>, 16> hull;
    int n = 0;
    auto at = [&](int i) { return hull[static_cast<std::size_t>(i)]; };
    auto turn = [](auto o, auto a, auto b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    for (int pass = 0; pass < 2; ++pass) {
        const int start = n;
        for (int k = 0; k < 8; ++k) {
            const auto c = corners[static_cast<std::size_t>(pass == 0 ? k : 7 - k)];
            while (n >= start + 2 && turn(at(n - 2), at(n - 1), c) <= 0) --n;
            hull[static_cast<std::size_t>(n++)] = c;
        }
        --n;  // each chain's last corner starts the other
    }
    f.sides = std::min(n, 8);
    for (int k = 0; k < f.sides; ++k) {
        f.outline[static_cast<std::size_t>(2 * k)] = hull[static_cast<std::size_t>(k)].first;
        f.outline[static_cast<std::size_t>(2 * k + 1)] = hull[static_cast<std::size_t>(k)].second;
    }
    return f;
}

// Half the size of the box about a shape's own origin that holds it.
Vec3 halfExtent(const Geometry& g) {
    switch (g.shape) {
        case Shape::box:
        case Shape::pyramid: return {g.width / 2, g.height / 2, g.length / 2};
        case Shape::cylinder:
        case Shape::cone: {
            const float r = std::max(g.radius, g.topRadius);
            return {r, g.height / 2, r};
        }
        case Shape::sphere: return {g.radius, g.radius, g.radius};
        case Shape::plane: return {g.width / 2, g.height / 2, 0};
        case Shape::floor: break;
    }
    return {1e9f, 1e9f, 1e9f};
}

// Whether a box lies wholly outside a shadow map's volume: all its corners beyond one of the volume's
// planes, so that nothing of it is drawn into the map. `toMap`: from the box's space to the map's clip space.
bool outsideMap(const Mat4& toMap, Vec3 lo, Vec3 hi) {
    int outside[6] = {};
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        const Vec3 q = toMap.transformPoint(p);
        const float w = toMap.at(3, 0) * p.x + toMap.at(3, 1) * p.y + toMap.at(3, 2) * p.z + toMap.at(3, 3);
        outside[0] += q.x < -w, outside[1] += q.x > w, outside[2] += q.y < -w;
        outside[3] += q.y > w, outside[4] += q.z < -w, outside[5] += q.z > w;
    }
    return std::find(std::begin(outside), std::end(outside), 8) != std::end(outside);
}

// The shapes are all convex: a surface turned to a light is never shadowed by its own object, and one
// turned away takes none of its light.
bool mayShadow(const MapFootprint& caster, const MapFootprint& receiver, float margin) {
    if (!(caster.x0 - margin < receiver.x1 && receiver.x0 < caster.x1 + margin && caster.y0 - margin < receiver.y1 &&
          receiver.y0 < caster.y1 + margin && caster.near < receiver.far))
        return false;
    if (caster.sides < 3 || receiver.sides < 3) return true;
    // Apart along the normal of a side of either outline, by more than the margin.
    auto apart = [margin](const MapFootprint& a, const MapFootprint& b) {
        for (int k = 0; k < a.sides; ++k) {
            const int next = (k + 1) % a.sides;
            const float ex = a.outline[static_cast<std::size_t>(2 * next)] - a.outline[static_cast<std::size_t>(2 * k)];
            const float ey =
                a.outline[static_cast<std::size_t>(2 * next + 1)] - a.outline[static_cast<std::size_t>(2 * k + 1)];
            const float size = std::sqrt(ex * ex + ey * ey);
            if (size < 1e-9f) continue;
            const float nx = ey / size, ny = -ex / size;
            auto extent = [&](const MapFootprint& f) {
                float lo = 1e30f, hi = -1e30f;
                for (int i = 0; i < f.sides; ++i) {
                    const float d = f.outline[static_cast<std::size_t>(2 * i)] * nx +
                                    f.outline[static_cast<std::size_t>(2 * i + 1)] * ny;
                    lo = std::min(lo, d), hi = std::max(hi, d);
                }
                return std::pair(lo, hi);
            };
            const auto [aLo, aHi] = extent(a);
            const auto [bLo, bHi] = extent(b);
            if (bLo > aHi + margin || aLo > bHi + margin) return true;
        }
        return false;
    };
    return !apart(caster, receiver) && !apart(receiver, caster);
}

// The endless floor in square pieces, each shaded with only the lights that reach it: a piece is split while
// a point light reaches it (down to about four units), while more than three do (down to about one), and
// while the fog's end crosses it (down to 25 units), so that a piece wholly in fog needs no light at all,
// and while the edge of the square whose shadows are baked crosses it.
void addFloorPieces(Node& node, const Mat4& world, const std::vector<LightItem>& lights, Vec3 eye, float fogStart,
                    float fogEnd, bool baking, std::vector<DrawItem>& draws) {
    const bool fog = fogEnd > fogStart;
    auto split = [&](auto& self, float x, float z, float size) -> void {
        DrawItem d{world * Mat4::translate({x, 0, z}) * Mat4::scale({size, 1, size}),
                   node.geometry.get(),
                   node.geometry->material.get(),
                   false,
                   world.transformPoint({x, 0, z}),
                   size * std::numbers::sqrt2_v<float> / 2};
        d.piece = true;
        d.lo = d.hi = world.transformPoint({x - size / 2, 0, z - size / 2});
        for (const Vec3 corner : {Vec3{x + size / 2, 0, z - size / 2}, Vec3{x - size / 2, 0, z + size / 2},
                                  Vec3{x + size / 2, 0, z + size / 2}}) {
            const Vec3 c = world.transformPoint(corner);
            d.lo = {std::min(d.lo.x, c.x), std::min(d.lo.y, c.y), std::min(d.lo.z, c.z)};
            d.hi = {std::max(d.hi.x, c.x), std::max(d.hi.y, c.y), std::max(d.hi.z, c.z)};
        }
        d.fogged = fog && distanceTo(d, eye) >= fogEnd;
        const float farthest = length(Vec3{std::max(std::fabs(eye.x - d.lo.x), std::fabs(eye.x - d.hi.x)),
                                           std::max(std::fabs(eye.y - d.lo.y), std::fabs(eye.y - d.hi.y)),
                                           std::max(std::fabs(eye.z - d.lo.z), std::fabs(eye.z - d.hi.z))});
        const bool fogCrosses = fog && !d.fogged && farthest > fogEnd;
        int reaching = 0;
        if (!d.fogged)
            for (const LightItem& l : lights)
                if (l.light->type != LightType::directional && luminance(l.colour) > 0 && reachOf(l, d) > 0) ++reaching;
        const bool bakeCrosses = baking && std::max(std::fabs(x), std::fabs(z)) - size / 2 < kBakeHalf &&
                                 std::max(std::fabs(x), std::fabs(z)) + size / 2 > kBakeHalf;
        const float half = size / 2;
        if ((reaching > 0 && size > 4) || (reaching > 3 && size > 1) || (fogCrosses && size > 25) ||
            (bakeCrosses && size > kBakeHalf)) {
            for (const float dx : {-half / 2, half / 2})
                for (const float dz : {-half / 2, half / 2}) self(self, x + dx, z + dz, half);
            return;
        }
        draws.push_back(d);
    };
    split(split, 0, 0, 400);
}

// Something opaque lying flat on the floor, square to the world's axes: its bounds, and the radius of its
// rounded edges in the world's units.
struct FloorCover {
    Vec3 lo, hi;
    float round;
};

// The pieces of the floor from `first` on, less what the covers hide from `eye`: a software driver shades a
// hidden pixel for nearly what a seen one costs, and a road hides a good part of the view's floor. A ray to
// the floor under a cover passes through it, unless it slips through the gap between the floor and the cover's
// bottom or round its rim, so each cover hides its bounds drawn in by those; the rest of a piece is drawn in up to
// four rectangles, cut out of its square along their bounds. `clearance`: how far above a cover's top the eye
// must be for no part of it to lie nearer than the near plane.
void cutAwayCovered(std::vector<DrawItem>& draws, std::size_t first, const std::vector<FloorCover>& covers, Vec3 eye,
                    float clearance) {
    std::vector<DrawItem> parts;
    for (std::size_t i = first; i < draws.size(); ++i) {
        std::vector<DrawItem> left{draws[i]};
        for (const FloorCover& c : covers) {
            std::vector<DrawItem> next;
            for (const DrawItem& d : left) {
                const float floorY = d.hi.y;
                if (d.lo.y != d.hi.y || c.lo.y < floorY || eye.y - c.hi.y <= clearance) {
                    next.push_back(d);
                    continue;
                }
                const float reach =
                    std::max({std::hypot(eye.x - c.lo.x, eye.z - c.lo.z), std::hypot(eye.x - c.hi.x, eye.z - c.lo.z),
                              std::hypot(eye.x - c.lo.x, eye.z - c.hi.z), std::hypot(eye.x - c.hi.x, eye.z - c.hi.z)});
                const float margin = (c.lo.y - floorY) * reach / (eye.y - floorY) + c.round + 1e-4f;
                const float x0 = c.lo.x + margin, x1 = c.hi.x - margin, z0 = c.lo.z + margin, z1 = c.hi.z - margin;
                if (x0 >= x1 || z0 >= z1 || x0 >= d.hi.x || x1 <= d.lo.x || z0 >= d.hi.z || z1 <= d.lo.z) {
                    next.push_back(d);
                    continue;
                }
                // Left and right of the hidden rectangle the whole depth of the piece, then in front and behind.
                auto keep = [&](float fromX, float toX, float fromZ, float toZ) {
                    if (fromX < toX && fromZ < toZ)
                        next.push_back(cutOut(d, {fromX, floorY, fromZ}, {toX, floorY, toZ}));
                };
                keep(d.lo.x, std::min(x0, d.hi.x), d.lo.z, d.hi.z);
                keep(std::max(x1, d.lo.x), d.hi.x, d.lo.z, d.hi.z);
                const float mx0 = std::max(x0, d.lo.x), mx1 = std::min(x1, d.hi.x);
                keep(mx0, mx1, d.lo.z, std::min(z0, d.hi.z));
                keep(mx0, mx1, std::max(z1, d.lo.z), d.hi.z);
            }
            left = std::move(next);
        }
        parts.insert(parts.end(), left.begin(), left.end());
    }
    draws.resize(first);
    draws.insert(draws.end(), parts.begin(), parts.end());
}

}  // namespace

float meteredExposure(Scene& scene, double now) {
    Node* pov = scene.pointOfView();
    const Mat4 cameraWorld = pov ? pov->worldTransform() : Mat4{};
    const Vec3 focus = cameraWorld.translation() + normalize(cameraWorld.transformVector({0, 0, -1})) * 6.0f;
    float level = 0;
    std::vector<Node*> stack{&scene.root()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        for (const auto& c : n->children()) stack.push_back(c.get());
        if (!n->light) continue;
        const Light& l = *n->light;
        const float strength = luminance(linear(l.color.presented(now))) * l.intensity.presented(now) / 1000.0f;
        const bool everywhere = l.type == LightType::ambient || l.type == LightType::directional;
        level += strength * (everywhere ? 1.0f : falloff(l, length(n->worldPosition() - focus)));
    }
    return std::clamp(4.5f / std::sqrt(std::max(level, 1e-6f)), 1.0f, 60.0f);
}

bool Renderer::render(Scene& scene, double now, int width, int height, float* rgba, float exposureOverride,
                      const ForRows& forRows) {
    const std::size_t pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto fillBlack = [&] {
        for (std::size_t i = 0; i < pixelCount; ++i) {
            rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 0;
            rgba[i * 4 + 3] = 1;
        }
    };
    Impl& r = *impl_;
    if (width <= 0 || height <= 0) return r.ready;
    if (!r.ready || !r.context->makeCurrent()) {
        fillBlack();
        return false;
    }
    r.ensureTargets(width, height);
    ++r.frame;

    // The camera.
    Node* pov = scene.pointOfView();
    Camera camera;
    Mat4 cameraWorld;
    if (pov) {
        camera = *pov->camera;
        cameraWorld = pov->worldTransform();
    }
    const Vec3 eye = cameraWorld.translation();
    const Vec3 forward = normalize(cameraWorld.transformVector({0, 0, -1}));
    const Vec3 up = normalize(cameraWorld.transformVector({0, 1, 0}));
    const Mat4 view = Mat4::lookAlong(eye, forward, up);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const Mat4 proj = Mat4::perspective(camera.fieldOfView, aspect, camera.zNear, camera.zFar);
    // How far the near plane's corners lie from the eye: nothing farther is cut away by it.
    const float halfHeight = 1 / proj.at(1, 1);
    const float nearCorner = camera.zNear * std::sqrt(1 + halfHeight * halfHeight * (1 + aspect * aspect));
    const Mat4 viewProj = proj * view;
    Mat4 cameraRotation = cameraWorld;
    cameraRotation.at(0, 3) = cameraRotation.at(1, 3) = cameraRotation.at(2, 3) = 0;

    std::vector<DrawItem> draws;
    std::vector<std::pair<Node*, Mat4>> floorNodes, lightNodes;
    std::vector<Node*> emitters;
    collect(scene.root(), Mat4{}, cameraRotation, draws, floorNodes, lightNodes, emitters);

    // Lights at their values on screen now.
    Vec3 ambient{};
    std::vector<LightItem> lights;
    int shadowCount = 0;
    for (auto& [node, world] : lightNodes) {
        const Light& l = *node->light;
        const Vec3 colour = linear(l.color.presented(now)) * (l.intensity.presented(now) / 1000.0f);
        if (l.type == LightType::ambient) {
            ambient += colour;
            continue;
        }
        LightItem item{&l, world.translation(), normalize(world.transformVector({0, 0, -1})), colour};
        if (l.castsShadows && shadowCount < 2) {
            item.shadow = shadowCount++;
            if (l.type == LightType::directional) {
                // Fit the map around the lit geometry that can throw a shadow into view.
                Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
                for (const DrawItem& d : draws) {
                    if (d.geometry->shape == Shape::floor || d.material->constantLighting) continue;
                    lo = {std::min(lo.x, d.centre.x - d.radius), std::min(lo.y, d.centre.y - d.radius),
                          std::min(lo.z, d.centre.z - d.radius)};
                    hi = {std::max(hi.x, d.centre.x + d.radius), std::max(hi.y, d.centre.y + d.radius),
                          std::max(hi.z, d.centre.z + d.radius)};
                }
                if (lo.x > hi.x) lo = {-1, -1, -1}, hi = {1, 1, 1};
                const Vec3 centre = (lo + hi) * 0.5f;
                const float extent = std::max(0.5f * length(hi - lo), 1.0f);
                const Mat4 lv = Mat4::lookAlong(centre - item.direction * (extent * 2), item.direction, {0, 1, 0});
                item.shadowMatrix = Mat4::orthographic(extent, extent, 0.1f, extent * 4) * lv;
            } else {
                const float reach = l.attenuationEnd > 0 ? l.attenuationEnd : 50.0f;
                const Mat4 lv = Mat4::lookAlong(item.position, item.direction, {0, 0, -1});
                // The near plane keeps a lamp's own bulb and housing from shadowing all of its light.
                item.shadowMatrix = Mat4::perspective(std::min(l.spotOuterAngle + 10, 170.0f), 1, 0.2f, reach) * lv;
            }
        }
        lights.push_back(item);
    }

    // The floor's shadows are baked about the middle, for the floor and what lies flat on it there.
    const bool baking = shadowCount > 0;
    const auto withinBake = [](Vec3 lo, Vec3 hi) {
        return lo.x >= -kBakeHalf && lo.z >= -kBakeHalf && hi.x <= kBakeHalf && hi.z <= kBakeHalf;
    };
    // What lies flat on the floor, a road or a rug, is bounded by its box; where more than four lights reach
    // it, it is drawn in pieces of the floor's grid, each with only the lights that reach that piece.
    const std::size_t objects = draws.size();
    std::vector<FloorCover> covers;
    for (std::size_t i = 0; i < objects; ++i) {
        DrawItem& d = draws[i];
        const Geometry& g = *d.geometry;
        const Vec3 up = d.model.transformVector({0, 1, 0});
        if (g.shape != Shape::box || g.height * length(up) > 0.02f || up.y < 0.999f * length(up) ||
            std::fabs(d.centre.y) > 0.02f)
            continue;
        d.piece = true;
        d.lo = d.hi = d.centre;
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 c =
                d.model.transformPoint({(corner & 1 ? 0.5f : -0.5f) * g.width, (corner & 2 ? 0.5f : -0.5f) * g.height,
                                        (corner & 4 ? 0.5f : -0.5f) * g.length});
            d.lo = {std::min(d.lo.x, c.x), std::min(d.lo.y, c.y), std::min(d.lo.z, c.z)};
            d.hi = {std::max(d.hi.x, c.x), std::max(d.hi.y, c.y), std::max(d.hi.z, c.z)};
        }
        d.baked = baking && withinBake(d.lo, d.hi);
        const Vec3 across = d.model.transformVector({1, 0, 0});
        const bool square =
            std::fabs(across.z) <= 1e-5f * length(across) || std::fabs(across.x) <= 1e-5f * length(across);
        if (square && d.material->diffuseOpacity * d.material->transparency >= 1)
            covers.push_back({d.lo, d.hi, g.chamferRadius * std::max(length(across), length(up))});
        int reaching = 0;
        for (const LightItem& l : lights)
            if (l.light->type != LightType::directional && luminance(l.colour) > 0 && reachOf(l, d) > 0) ++reaching;
        if (reaching <= 4) continue;
        constexpr float cell = 2;
        const DrawItem whole = d;
        bool first = true;
        for (float x = std::floor(whole.lo.x / cell) * cell; x < whole.hi.x; x += cell)
            for (float z = std::floor(whole.lo.z / cell) * cell; z < whole.hi.z; z += cell) {
                DrawItem p = cutOut(whole, {std::max(x, whole.lo.x), whole.lo.y, std::max(z, whole.lo.z)},
                                    {std::min(x + cell, whole.hi.x), whole.hi.y, std::min(z + cell, whole.hi.z)});
                // The whole throws its shadow once, from the piece in its place.
                p.castsShadow = whole.castsShadow && first;
                if (first)
                    draws[i] = p;
                else
                    draws.push_back(p);
                first = false;
            }
    }
    for (auto& [node, world] : floorNodes) {
        const std::size_t first = draws.size();
        addFloorPieces(*node, world, lights, eye, scene.fogStart, scene.fogEnd, baking, draws);
        cutAwayCovered(draws, first, covers, eye, nearCorner);
        for (std::size_t i = first; i < draws.size(); ++i)
            draws[i].baked = baking && withinBake(draws[i].lo, draws[i].hi);
    }

    const float exposure = exposureOverride > 0 ? exposureOverride : meteredExposure(scene, now);
    // The sky and the fog keep the colours they are given, whatever the exposure.

    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);

    // Each shadow's samples on a golden-angle spiral that fills the unit disc; one sample sits at the centre.
    float disc[64] = {};
    for (const LightItem& l : lights) {
        if (l.shadow < 0) continue;
        const int count = tapsFor(*l.light);
        for (int k = 0; k < count; ++k) {
            const float radius =
                count == 1 ? 0.0f : std::sqrt((static_cast<float>(k) + 0.5f) / static_cast<float>(count));
            const float angle = static_cast<float>(k) * 2.39996323f;
            disc[(l.shadow * 16 + k) * 2] = radius * std::cos(angle);
            disc[(l.shadow * 16 + k) * 2 + 1] = radius * std::sin(angle);
        }
    }
    int taps[2] = {};
    for (const LightItem& l : lights)
        if (l.shadow >= 0) taps[l.shadow] = tapsFor(*l.light);
    // Where and how a shadow's taps are taken, for the programs that take them here.
    auto setShadowUniforms = [&](const ShadowPlaces& p) {
        glUniform2fv(p.disc, 32, disc);
        glUniform1i(p.map[0], 0);
        glUniform1i(p.map[1], 1);
        for (const LightItem& l : lights) {
            if (l.shadow < 0) continue;
            glUniformMatrix4fv(p.matrix[l.shadow], 1, GL_FALSE, l.shadowMatrix.m);
            glUniform1f(p.radius[l.shadow], l.light->shadowRadius);
        }
    };

    // Which maps each object throws its shadow into (bit s: map s): none where it lies wholly outside a map,
    // as a star in the sky may, turning to the camera on every frame.
    std::vector<std::uint8_t> castsInto(draws.size());
    for (std::size_t i = 0; i < draws.size(); ++i) {
        const DrawItem& d = draws[i];
        if (!d.castsShadow || d.geometry->shape == Shape::floor) continue;
        const Vec3 half = halfExtent(*d.geometry);
        for (const LightItem& l : lights)
            if (l.shadow >= 0 && !outsideMap(l.shadowMatrix * d.model, half * -1.0f, half))
                castsInto[i] |= static_cast<std::uint8_t>(1 << l.shadow);
    }

    // Shadow maps, redrawn only when a shadow light or anything that casts a shadow into them has moved.
    std::vector<float> signature;
    for (const LightItem& l : lights)
        if (l.shadow >= 0) {
            signature.insert(signature.end(), l.shadowMatrix.m, l.shadowMatrix.m + 16);
            signature.push_back(static_cast<float>(taps[l.shadow]));
            signature.push_back(l.light->shadowRadius);
        }
    for (std::size_t i = 0; i < draws.size(); ++i) {
        if (!castsInto[i]) continue;
        signature.insert(signature.end(), draws[i].model.m, draws[i].model.m + 16);
        signature.push_back(static_cast<float>(reinterpret_cast<std::uintptr_t>(draws[i].geometry) & 0xFFFFFF));
        signature.push_back(castsInto[i]);
    }
    const bool shadowsChanged = signature != r.shadowSignature;
    r.shadowSignature = std::move(signature);
    glUseProgram(r.depthProgram);
    for (const LightItem& l : lights) {
        if (l.shadow < 0 || !shadowsChanged) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, r.shadowFbo[l.shadow]);
        glViewport(0, 0, kShadowSize, kShadowSize);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 2.0f);
        glDisable(GL_CULL_FACE);
        glUniformMatrix4fv(r.loc(r.depthProgram, "uViewProj"), 1, GL_FALSE, l.shadowMatrix.m);
        for (std::size_t i = 0; i < draws.size(); ++i) {
            if (!(castsInto[i] & (1 << l.shadow))) continue;
            glUniformMatrix4fv(r.loc(r.depthProgram, "uModel"), 1, GL_FALSE, draws[i].model.m);
            r.draw(r.meshFor(*draws[i].geometry));
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    for (int s = 0; s < 2; ++s) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + s));
        glBindTexture(GL_TEXTURE_2D, r.shadowTex[s]);
    }
    // The floor's shadows baked again with their maps: most of the view is floor, and its shadows hold still.
    if (baking && (shadowsChanged || !r.bakeValid)) r.bakeValid = r.bake(taps, setShadowUniforms);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, r.bakeTex);
    glActiveTexture(GL_TEXTURE0);

    // The scene, multisampled, exposed and tone-mapped as it is drawn, into 8-bit sRGB.
    glBindFramebuffer(GL_FRAMEBUFFER, r.msaaFbo);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glViewport(0, 0, width, height);
    const Vec3 bg = presented(linear(scene.background));
    // Alpha marks where the floor is seen (see `uMirrorShows`).
    glClearColor(bg.x, bg.y, bg.z, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Surfaces are cut along the bounds of their pieces (see `uClip`).
    for (int plane = 0; plane < 4; ++plane) glEnable(static_cast<GLenum>(GL_CLIP_DISTANCE0 + plane));

    const Vec3 fog = linear(scene.fogColor) * (1 / exposure);
    // A program gets this frame's uniforms when first used in it.
    std::vector<GLuint> prepared;
    auto prepare = [&](const MeshProgram& p) {
        if (std::find(prepared.begin(), prepared.end(), p.id) != prepared.end()) return;
        prepared.push_back(p.id);
        glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, viewProj.m);
        glUniform3f(p.ambient, ambient.x, ambient.y, ambient.z);
        glUniform3f(p.eye, eye.x, eye.y, eye.z);
        glUniform2f(p.fog, scene.fogStart, scene.fogEnd > scene.fogStart ? 1 / (scene.fogEnd - scene.fogStart) : 0.0f);
        glUniform3f(p.fogColor, fog.x, fog.y, fog.z);
        glUniform1f(p.exposure, exposure);
        setShadowUniforms(p.shadow);
        glUniform1i(p.baked, 2);
        glUniform3f(p.bakeArea, -kBakeHalf, -kBakeHalf, 1 / (2 * kBakeHalf));
    };

    // Where in each shadow map something throws a shadow, each with the node it is drawn for.
    std::vector<std::pair<const Node*, MapFootprint>> casters[2];
    for (const LightItem& l : lights) {
        if (l.shadow < 0) continue;
        for (std::size_t i = 0; i < draws.size(); ++i) {
            const DrawItem& d = draws[i];
            if (!(castsInto[i] & (1 << l.shadow))) continue;
            // The whole object, also where it is drawn in pieces.
            const Vec3 half = halfExtent(*d.geometry);
            casters[l.shadow].emplace_back(d.source, footprint(l.shadowMatrix * d.model, half * -1.0f, half));
        }
    }
    auto hitBy = [&](int s, const MapFootprint& receiver, float margin, const Node* self) {
        for (const auto& [source, caster] : casters[s])
            if (source != self && mayShadow(caster, receiver, margin)) return true;
        return false;
    };
    // Whether a shadow from map `s` can fall on what `d` draws: the taps spread over the light's radius and
    // each reads 2 x 2 texels, and the place read is lifted off the surface.
    auto shadowFalls = [&](int s, const DrawItem& d) {
        const LightItem* light = nullptr;
        for (const LightItem& l : lights)
            if (l.shadow == s) light = &l;
        if (!light) return false;
        const float margin = 2 * (light->light->shadowRadius + 2) / static_cast<float>(kShadowSize);
        constexpr float lift = 0.02f;
        if (d.piece)
            return hitBy(s,
                         footprint(light->shadowMatrix, d.lo - Vec3{lift, lift, lift}, d.hi + Vec3{lift, lift, lift}),
                         margin, d.source);
        // The lift in the object's own units.
        const float scale =
            std::min({length(d.model.transformVector({1, 0, 0})), length(d.model.transformVector({0, 1, 0})),
                      length(d.model.transformVector({0, 0, 1}))});
        const float l = lift / std::max(scale, 1e-6f);
        const Vec3 half = halfExtent(*d.geometry) + Vec3{l, l, l};
        return hitBy(s, footprint(light->shadowMatrix * d.model, half * -1.0f, half), margin, d.source);
    };

    std::vector<std::pair<float, std::size_t>> candidates;
    GLuint current = 0;
    // What drawing `d` in `pass` sets, `gain` times as bright.
    auto stateOf = [&](const DrawItem& d, float gain, Pass pass) {
        const Material& m = *d.material;
        SurfaceState state;
        state.pass = pass;
        state.doubleSided = m.doubleSided;
        // The lights that reach this object, strongest there first.
        float* pos = state.table.data() + SurfaceState::kPos;
        float* col = state.table.data() + SurfaceState::kCol;
        float* att = state.table.data() + SurfaceState::kAtt;
        float* dir = state.table.data() + SurfaceState::kDir;
        int n = 0;
        bool usesMap[2] = {};
        int cones = 0, suns = 0;
        // A black diffuse takes no light, and a floor piece wholly in fog shows only the fog: both are
        // drawn as they would be without lights.
        const bool lit = !m.constantLighting && !d.fogged && m.diffuse.r + m.diffuse.g + m.diffuse.b > 0;
        if (lit) {
            candidates.clear();
            for (std::size_t i = 0; i < lights.size(); ++i) {
                const LightItem& l = lights[i];
                const float strength = luminance(l.colour);
                if (strength <= 0) continue;
                if (l.light->type == LightType::directional) {
                    candidates.emplace_back(1e9f, i);
                    continue;
                }
                const float reach = reachOf(l, d);
                if (reach > 0) candidates.emplace_back(strength * reach, i);
            }
            std::sort(candidates.begin(), candidates.end(), [](auto& a, auto& b) { return a.first > b.first; });
            if (candidates.size() > static_cast<std::size_t>(kMaxLights)) candidates.resize(kMaxLights);
            // The lights through shadow maps first, map 0's before map 1's (see the surface program), then the
            // spots, whose cones only the first places work out; a map is read only where something can throw
            // a shadow from it onto the object.
            bool mapped[2] = {};
            for (int s = 0; s < 2; ++s) mapped[s] = pass == Pass::mirror || shadowFalls(s, d);
            const auto rank = [&](const auto& c) {
                const int s = lights[c.second].shadow;
                return s >= 0 && mapped[s] ? s : lights[c.second].light->type == LightType::spot ? 2 : 3;
            };
            // Within a rank in the scene's order, so that things reached by the same lights have the same
            // table and are drawn together.
            std::sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
                return std::pair(rank(a), a.second) < std::pair(rank(b), b.second);
            });
            for (const auto& [score, index] : candidates) {
                const LightItem& l = lights[index];
                const bool directional = l.light->type == LightType::directional;
                const bool spot = l.light->type == LightType::spot;
                const bool attenuated = !directional && l.light->attenuationEnd > 0;
                const float deg = 3.14159265f / 360.0f;
                const Vec3 p = directional ? l.direction * -1.0f : l.position;
                pos[n * 3 + 0] = p.x, pos[n * 3 + 1] = p.y, pos[n * 3 + 2] = p.z;
                col[n * 3 + 0] = l.colour.x, col[n * 3 + 1] = l.colour.y, col[n * 3 + 2] = l.colour.z;
                // (end - distance) / (end - start) as end / span - distance / span.
                const float span = std::max(l.light->attenuationEnd - l.light->attenuationStart, 1e-5f);
                att[n * 4 + 0] = attenuated ? 1 / span : 0.0f;
                att[n * 4 + 1] = attenuated ? l.light->attenuationEnd / span : 1.0f;
                // Across the cone's edge, from the outer angle's cosine (0) to the inner's (1); along the
                // light's direction, so the shader's cosine, towards the light, comes negated.
                const float inner = std::cos(l.light->spotInnerAngle * deg);
                const float outer = std::cos(l.light->spotOuterAngle * deg);
                const float edge = std::max(inner - outer, 1e-5f);
                att[n * 4 + 2] = spot ? 1 / edge : 0.0f;
                att[n * 4 + 3] = spot ? -outer / edge : 1.0f;
                dir[n * 3 + 0] = l.direction.x, dir[n * 3 + 1] = l.direction.y, dir[n * 3 + 2] = l.direction.z;
                if (l.shadow >= 0 && mapped[l.shadow]) usesMap[l.shadow] = true;
                if (spot) cones = n + 1;
                if (directional) suns |= 1 << n;
                ++n;
            }
        }
        const Vec3 diffuse = linear(m.diffuse);
        const Vec3 e = linear(m.emission.presented(now)) * m.emissionIntensity;
        // Unblended with no lights in its table, a surface shows one colour all over where the fog is the same
        // all over it: none (nearer than its start) or all (beyond its end).
        float fogShare = -1;
        if (pass == Pass::opaque && n == 0) {
            if (scene.fogEnd <= scene.fogStart)
                fogShare = 0;
            else if (distanceTo(d, eye) >= scene.fogEnd)
                fogShare = 1;
            else if (farthestFrom(d, eye) <= scene.fogStart)
                fogShare = 0;
        }
        // Only the shadow maps of lights that reach the object are read for it. The program holds exactly the
        // lights there are, since a place over costs as much as a light.
        state.program = fogShare >= 0 ? r.programs->flat
                                      : r.programs->surface(lit, usesMap[0] ? taps[0] : 0, usesMap[1] ? taps[1] : 0, n,
                                                            cones, suns, d.baked && r.bakeValid, pass);
        state.lights = n;
        const float opacity = m.diffuseOpacity * m.transparency;
        Vec3 finished{};
        if (fogShare >= 0) {
            // As the surface program works it out (`gain` is 1 unblended).
            const Vec3 light = lit ? ambient : Vec3{1, 1, 1};
            Vec3 c{diffuse.x * light.x + e.x, diffuse.y * light.y + e.y, diffuse.z * light.z + e.z};
            c = c * (1 - fogShare) + fog * fogShare;
            const Vec3 shown = presented(c * exposure) * opacity;
            finished = {encodedComponent(shown.x), encodedComponent(shown.y), encodedComponent(shown.z)};
            state.flat = true;
        }
        const bool clipped = d.clipped;
        // A mirror image is added over a floor that is dithered already.
        state.values = {diffuse.x,
                        diffuse.y,
                        diffuse.z,
                        opacity,
                        e.x,
                        e.y,
                        e.z,
                        finished.x,
                        finished.y,
                        finished.z,
                        gain,
                        d.geometry->shape == Shape::floor ? 1.0f : 0.0f,
                        clipped ? d.lo.x : -1e30f,
                        clipped ? d.hi.x : 1e30f,
                        clipped ? d.lo.z : -1e30f,
                        clipped ? d.hi.z : 1e30f,
                        pass == Pass::mirror ? 0.0f : 1.0f};
        return state;
    };
    // Draws `mesh` placed by `model` as `state` says; the mirror image is drawn from both sides.
    auto issue = [&](const SurfaceState& state, const Mat4& model, const Mesh& mesh) {
        const MeshProgram& p = state.program;
        if (p.id != current) glUseProgram(current = p.id);
        prepare(p);
        if (state.pass != Pass::mirror) {
            if (state.doubleSided)
                glDisable(GL_CULL_FACE);
            else
                glEnable(GL_CULL_FACE);
        }
        const float* v = state.values.data();
        glUniformMatrix4fv(p.model, 1, GL_FALSE, model.m);
        glUniform3fv(p.diffuse, 1, v);
        glUniform1f(p.opacity, v[3]);
        glUniform3fv(p.emission, 1, v + 4);
        if (state.flat) glUniform3fv(p.flat, 1, v + 7);
        glUniform1f(p.gain, v[10]);
        glUniform1f(p.mirrorShows, v[11]);
        glUniform4f(p.clip, v[12], v[13], v[14], v[15]);
        glUniform1f(p.dither, v[16]);
        if (const int n = state.lights; n > 0) {
            const float* t = state.table.data();
            glUniform3fv(p.lightPos, n, t + SurfaceState::kPos);
            glUniform3fv(p.lightColor, n, t + SurfaceState::kCol);
            glUniform4fv(p.lightAtten, n, t + SurfaceState::kAtt);
            glUniform3fv(p.lightDir, n, t + SurfaceState::kDir);
        }
        r.draw(mesh);
    };
    // How finely the rounds of what `d` draws (a sphere's, a tube's, a box's rounded edges) are divided: the
    // fewest steps whose facets stay within `kFacetError` of the round where it comes nearest the camera, since
    // a software driver sets up every triangle on the calling thread, and thin slivers cost its raster threads
    // far more than their area.
    const float pixelsPerUnit = proj.at(1, 1) * static_cast<float>(height) / 2;
    auto detail = [&](const DrawItem& d) {
        const Geometry& g = *d.geometry;
        const float round = g.shape == Shape::box ? g.chamferRadius
                            : g.shape == Shape::sphere || g.shape == Shape::cylinder || g.shape == Shape::cone
                                ? std::max(g.radius, g.topRadius)
                                : 0.0f;
        if (d.piece || round <= 0) return kFinestDetail;
        const Vec3 axes[3] = {d.model.transformVector({1, 0, 0}), d.model.transformVector({0, 1, 0}),
                              d.model.transformVector({0, 0, 1})};
        const Vec3 sizes{length(axes[0]), length(axes[1]), length(axes[2])};
        // The nearest point of the shape's box where its axes stand square (no shear), else of its sphere.
        float nearest = length(d.centre - eye) - d.radius;
        const float ax = std::fabs(dot(axes[0], axes[1])), ay = std::fabs(dot(axes[1], axes[2])),
                    az = std::fabs(dot(axes[0], axes[2]));
        if (std::max({ax, ay, az}) < 1e-4f * std::max({sizes.x * sizes.y, sizes.y * sizes.z, sizes.x * sizes.z}) &&
            std::min({sizes.x, sizes.y, sizes.z}) > 0) {
            const Vec3 half = halfExtent(g), to = eye - d.centre;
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
        const float pixels = round * std::max({sizes.x, sizes.y, sizes.z}) * pixelsPerUnit /
                             std::max(nearest, camera.zNear);
        // How far each level's facets stray from a round of one pixel (at 0: a box's sharp edge from its round).
        const bool box = g.shape == Shape::box;
        constexpr float kBoxError[4] = {0.41421f, 0.076120f, 0.019215f, 0.0085551f};
        constexpr float kRoundError[4] = {0.076120f, 0.076120f, 0.034074f, 0.0085551f};
        for (int level = box ? 0 : 1; level < kFinestDetail; ++level)
            if (pixels * (box ? kBoxError : kRoundError)[level] <= kFacetError) return level;
        return kFinestDetail;
    };
    // Draws `items`, each placed by `outer` times its own model, a run of the same state at once: a lone
    // surface with its own mesh, more in one batch where the first of them stands. `neighbours`: only
    // neighbours in the list are drawn together, where the order counts (blended surfaces).
    struct Entry {
        const DrawItem* item;
        SurfaceState state;
    };
    std::vector<Entry> entries;
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> groupsByHash;
    std::vector<float> batchKey;
    std::vector<const Geometry*> batchShapes;
    auto drawAll = [&](const std::vector<const DrawItem*>& items, float gain, Pass pass, const Mat4& outer,
                       bool neighbours) {
        entries.clear();
        groups.clear();
        groupsByHash.clear();
        for (const DrawItem* d : items) entries.push_back({d, stateOf(*d, gain, pass)});
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (neighbours) {
                if (i > 0 && entries[i].state == entries[i - 1].state)
                    groups.back().push_back(i);
                else
                    groups.push_back({i});
                continue;
            }
            auto& candidates = groupsByHash[entries[i].state.hash()];
            const auto same = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t g) {
                return entries[groups[g].front()].state == entries[i].state;
            });
            if (same != candidates.end()) {
                groups[*same].push_back(i);
            } else {
                candidates.push_back(groups.size());
                groups.push_back({i});
            }
        }
        for (auto& group : groups) {
            const Entry& first = entries[group.front()];
            if (group.size() == 1) {
                issue(first.state, outer * first.item->model, r.meshFor(*first.item->geometry, detail(*first.item)));
                continue;
            }
            batchKey.clear();
            batchShapes.clear();
            // In the scene's order, whatever the order of drawing, so that the batch is kept as the camera
            // moves; blended surfaces keep theirs.
            if (!neighbours)
                std::sort(group.begin(), group.end(),
                          [&](std::size_t a, std::size_t b) { return entries[a].item < entries[b].item; });
            for (const std::size_t i : group) {
                const DrawItem& d = *entries[i].item;
                const auto shape = meshKey(*d.geometry, detail(d));
                batchKey.insert(batchKey.end(), shape.begin(), shape.end());
                batchKey.insert(batchKey.end(), d.model.m, d.model.m + 16);
                batchShapes.push_back(d.geometry);
            }
            issue(first.state, outer, r.batchFor(batchKey, batchShapes));
        }
    };
    auto transparent = [](const DrawItem& d) { return d.material->diffuseOpacity * d.material->transparency < 1; };
    // Whether any of what `d` draws (its mirror image where `mirrored`) can fall within the view: a software
    // driver shades and clips every vertex of a draw on the calling thread, also those of a moon out of view.
    std::array<std::array<float, 4>, 6> planes{};
    for (int k = 0; k < 6; ++k) {
        const float sign = k % 2 ? -1.0f : 1.0f;
        for (int c = 0; c < 4; ++c) planes[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] =
            viewProj.at(3, c) + sign * viewProj.at(k / 2, c);
    }
    auto inView = [&](const DrawItem& d, bool mirrored) {
        const float flip = mirrored ? -1.0f : 1.0f;
        if (d.piece) {
            const Vec3 lo{d.lo.x, mirrored ? -d.hi.y : d.lo.y, d.lo.z}, hi{d.hi.x, mirrored ? -d.lo.y : d.hi.y, d.hi.z};
            for (const auto& p : planes)
                if (p[0] * (p[0] > 0 ? hi.x : lo.x) + p[1] * (p[1] > 0 ? hi.y : lo.y) + p[2] * (p[2] > 0 ? hi.z : lo.z) +
                        p[3] < 0)
                    return false;
            return true;
        }
        // The bounds of the shape as placed, whatever scales it.
        const float scale = std::max({length(d.model.transformVector({1, 0, 0})),
                                      length(d.model.transformVector({0, 1, 0})),
                                      length(d.model.transformVector({0, 0, 1}))});
        const float radius = boundingRadius(*d.geometry) * scale;
        for (const auto& p : planes)
            if (p[0] * d.centre.x + p[1] * d.centre.y * flip + p[2] * d.centre.z + p[3] <
                -radius * std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]))
                return false;
        return true;
    };

    // Opaque objects near to far (a batch where its nearest member stands), so hidden surfaces mostly fail
    // the depth test before they are shaded where the driver skips such pixels (Mesa's software driver, with
    // multisampling, shades them all the same: see `cutAwayCovered`); then the floor, marking where
    // reflections may show.
    std::vector<const DrawItem*> opaque, floor;
    for (const DrawItem& d : draws) {
        if (!inView(d, false)) continue;
        if (d.geometry->shape == Shape::floor)
            floor.push_back(&d);
        else if (!transparent(d))
            opaque.push_back(&d);
    }
    auto nearFirst = [&](const DrawItem* a, const DrawItem* b) {
        return length(a->centre - eye) - a->radius < length(b->centre - eye) - b->radius;
    };
    std::sort(opaque.begin(), opaque.end(), nearFirst);
    std::sort(floor.begin(), floor.end(), nearFirst);
    // What is drawn unblended comes encoded from its program.
    glDisable(GL_FRAMEBUFFER_SRGB);
    drawAll(opaque, 1, Pass::opaque, Mat4{}, false);
    if (!floor.empty()) {
        drawAll(floor, 1, Pass::opaque, Mat4{}, false);
        // What is blended is blended in linear light, the target encoding.
        glEnable(GL_FRAMEBUFFER_SRGB);
        // The floor's faint mirror image of what glows, added where the floor is seen.
        const float reflectivity = floor.front()->geometry->reflectivity;
        if (reflectivity > 0) {
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_DST_ALPHA, GL_ONE);
            // Added up, so in any order. An image fades with its depth (see `meshFragment`) and shows at most
            // `reflectivity` of full white: one whose nearest point lies so deep that it would add less than an
            // eighth of the target's darkest step is left out (the stars, the moon, a lamp high on its pole).
            const float deepest = std::log(reflectivity / kFaintest) / 6;
            std::vector<const DrawItem*> glowing;
            for (const DrawItem& d : draws) {
                const Material& m = *d.material;
                const Rgb e = m.emission.presented(now);
                if (d.geometry->shape == Shape::floor || e.r + e.g + e.b <= 0 || m.emissionIntensity <= 0) continue;
                const Vec3 half = halfExtent(*d.geometry);
                const float lowest =
                    d.centre.y - (std::fabs(d.model.at(1, 0)) * half.x + std::fabs(d.model.at(1, 1)) * half.y +
                                  std::fabs(d.model.at(1, 2)) * half.z);
                if (lowest > deepest || !inView(d, true)) continue;
                glowing.push_back(&d);
            }
            drawAll(glowing, reflectivity, Pass::mirror, Mat4::scale({1, -1, 1}), false);
            glDisable(GL_BLEND);
            glEnable(GL_DEPTH_TEST);
        }
    }

    glEnable(GL_FRAMEBUFFER_SRGB);
    // Transparent surfaces, far to near, over what is drawn.
    std::vector<const DrawItem*> sorted;
    for (const DrawItem& d : draws)
        if (d.geometry->shape != Shape::floor && transparent(d) && inView(d, false)) sorted.push_back(&d);
    std::sort(sorted.begin(), sorted.end(),
              [&](const DrawItem* a, const DrawItem* b) { return length(a->centre - eye) > length(b->centre - eye); });
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    drawAll(sorted, 1, Pass::blended, Mat4{}, true);

    for (int plane = 0; plane < 4; ++plane) glDisable(static_cast<GLenum>(GL_CLIP_DISTANCE0 + plane));

    // Particles.
    glDisable(GL_CULL_FACE);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glUseProgram(r.particleProgram);
    glUniform1f(r.loc(r.particleProgram, "uExposure"), exposure);
    glUniformMatrix4fv(r.loc(r.particleProgram, "uView"), 1, GL_FALSE, view.m);
    glUniformMatrix4fv(r.loc(r.particleProgram, "uProj"), 1, GL_FALSE, proj.m);
    glUniform1f(r.loc(r.particleProgram, "uPixelsPerUnit"), proj.at(1, 1) * static_cast<float>(height) / 2);
    glUniform2f(r.loc(r.particleProgram, "uFog"), scene.fogStart, scene.fogEnd);
    glBindVertexArray(r.particleVao);
    glBindBuffer(GL_ARRAY_BUFFER, r.particleVbo);
    for (Node* e : emitters) {
        const ParticleSystem& ps = *e->particleSystem;
        if (ps.particles().empty()) continue;
        r.particleData.clear();
        for (const auto& p : ps.particles()) {
            const Vec3 at = ps.positionOf(p, now);
            const Vec3 c = linear(p.color);
            // Each particle fades in and out over the ends of its life.
            const double age = (now - p.birth) / ps.lifeSpan;
            const float fade = static_cast<float>(std::clamp(std::min(age / 0.1, (1 - age) / 0.2), 0.0, 1.0));
            r.particleData.insert(r.particleData.end(), {at.x, at.y, at.z, c.x, c.y, c.z, p.opacity * fade, p.size});
        }
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.particleData.size() * sizeof(float)),
                     r.particleData.data(), GL_STREAM_DRAW);
        const bool additive = ps.blending == Blending::additive;
        glUniform1i(r.loc(r.particleProgram, "uAdditive"), additive ? 1 : 0);
        glBlendFunc(GL_ONE, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(r.particleData.size() / 8));
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);

    glDisable(GL_FRAMEBUFFER_SRGB);

    // Resolve, encode and read back; the bloom is added as the frame becomes the host's (see `Bloom`). From the
    // stored bytes the resolve packs its encoded mean, `pack` pixels a texel, read back as the same bytes;
    // otherwise the target encodes.
    const bool stored = r.msaaStored != 0;
    const int pack = stored ? Programs::packFor(width) : 1;
    const GLuint resolve = stored ? r.programs->resolveStoredFor(width) : r.compositeProgram;
    glBindVertexArray(r.emptyVao);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, stored ? r.msaaStored : r.msaaColor);
    glBindFramebuffer(GL_FRAMEBUFFER, r.outFbo);
    if (!stored) glEnable(GL_FRAMEBUFFER_SRGB);
    glViewport(0, 0, width / pack, height);
    glUseProgram(resolve);
    glUniform1i(r.loc(resolve, "uScene"), 0);
    glUniform1i(r.loc(resolve, "uHeight"), height);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_FRAMEBUFFER_SRGB);

    // Read back through a pixel buffer: the copy is queued behind the frame and mapped when done.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, r.pbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (stored)
        glReadPixels(0, 0, width / pack, height, Impl::storedTarget(pack).second, GL_UNSIGNED_INT, nullptr);
    else
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    bool ok = bytes != nullptr;
    if (ok) {
        const bool bloom = camera.hdr && camera.bloomIntensity > 0;
        if (bloom) r.bloom.measure(bytes, width, height, camera.bloomThreshold, forRows);
        const auto rowPixels = static_cast<std::size_t>(width);
        const auto convert = [&](int begin, int end) {
            const auto first = static_cast<std::size_t>(begin) * rowPixels;
            bytesToPixels(bytes + first * 4, rgba + first * 4, static_cast<std::size_t>(end - begin) * rowPixels);
            if (bloom) r.bloom.addTo(bytes, rgba, begin, end, camera.bloomIntensity);
        };
        if (forRows)
            forRows(height, convert);
        else
            convert(0, height);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    } else {
        fillBlack();
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    r.dropStaleBatches();
    return ok;
}

}  // namespace quelm::diorama
