/*
 * Compiles and links the GLSL programs the renderer draws with, and caches them. Each stage's
 * source follows a prefix of `#define` lines, so one mesh shader source yields many variants. The
 * constructor builds the programs every frame needs and sets `ok` from their link status.
 * `surface` and `baker` build others on first request under `variantsLock` and keep them in maps,
 * and `forget` deletes variants once no user holds them. `shared` hands one `Programs` per context
 * to every caller.
 */
#include "diorama/engine/Programs.h"

#include <algorithm>
#include <cstring>

#include "diorama/engine/Shaders.h"

namespace quelm::diorama {

namespace {

// The prefix comes first in the source list, so it carries the `#version` line and the defines
// ahead of the body. Compile errors are not checked here; callers learn of them through `linked`
// on the program.
GLuint compile(GLenum type, const char* source, const char* prefix) {
    GLuint s = glCreateShader(type);
    const char* parts[] = {prefix, source};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    return s;
}

// For example, taps 16 and 0 give "#version 330 core", "#define TAPS0 16" and "#define TAPS1 0",
// one to a line.
std::string tapsPrefix(int taps0, int taps1) {
    return "#version 330 core\n#define TAPS0 " + std::to_string(taps0) + "\n#define TAPS1 " + std::to_string(taps1) +
           "\n";
}

}  // namespace

GLuint linkProgram(const char* vs, const char* fs, const char* fragmentPrefix, const char* vertexPrefix) {
    GLuint p = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, vs, vertexPrefix), f = compile(GL_FRAGMENT_SHADER, fs, fragmentPrefix);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Deleting the shaders once linked only marks them; the program keeps them until the program
    // itself is deleted.
    glDeleteShader(v);
    glDeleteShader(f);
    return p;
}

bool linked(GLuint p) {
    GLint status = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &status);
    return status != 0;
}

bool hasExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    // Each name is compared whole, so one extension whose name begins another's does not match it.
    for (GLint i = 0; i < count; ++i) {
        const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

ShadowPlaces ShadowPlaces::of(GLuint p) {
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

void MeshProgram::locate() {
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

Programs::Programs() {
    // Mesa's software rasterisers name themselves so; a GPU's driver names its GPU.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name = renderer ? renderer : "";
    software = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
               name.find("Software") != std::string::npos;
    // `mesh[0]` is unlit and `mesh[1]` lit, both for the opaque pass with no shadow maps or
    // lights.
    for (std::size_t v = 0; v < mesh.size(); ++v)
        mesh[v] = meshProgram(static_cast<int>(v), 0, 0, 0, 0, 0, 0, Pass::opaque);
    flat = meshProgram(0, 0, 0, 0, 0, 0, 0, Pass::opaque, true);
    depth = linkProgram(shaders::depthVertex, shaders::depthFragment);
    const std::string presentPrefix = std::string("#version 330 core\n") + shaders::presentFunction;
    particle = linkProgram(shaders::particleVertex, shaders::particleFragment, presentPrefix.c_str());
    const std::string samples =
        "#version 330 core\n#define SAMPLES " + std::to_string(kSamples) + "\n" + shaders::resolveHeader;
    composite = linkProgram(shaders::fullscreenVertex, shaders::compositeFragment, samples.c_str());
    ok = true;
    // `ok` covers only the programs every frame needs; the stored-byte resolves are optional and
    // are checked on their own below.
    for (GLuint p : {mesh[0].id, mesh[1].id, flat.id, depth, particle, composite}) ok = ok && linked(p);
    // k from 0 to 2 gives PACK 1, 2 and 4, matching `resolveStoredFor`, whose index is `packFor /
    // 2`: 1 maps to 0, 2 to 1 and 4 to 2.
    if (hasExtension("GL_ARB_texture_view") && hasExtension("GL_ARB_texture_storage_multisample"))
        for (std::size_t k = 0; k < resolveStored.size(); ++k) {
            const std::string pack = samples + "#define PACK " + std::to_string(1 << k) + "\n";
            resolveStored[k] = linkProgram(
                shaders::fullscreenVertex,
                (std::string(shaders::resolveStoredFragment) + shaders::packedPixels).c_str(), pack.c_str());
        }
    // When the extensions are missing, every entry is still 0 and fails `linked`. Either way all
    // three are deleted and zeroed, so 0 tells callers that reading stored bytes is unavailable.
    if (!std::all_of(resolveStored.begin(), resolveStored.end(), linked)) {
        for (GLuint& p : resolveStored) glDeleteProgram(p), p = 0;
    }
}

MeshProgram Programs::meshProgram(int lit, int taps0, int taps1, int lights, int cones, int suns, int baked, Pass pass,
                                  bool flat) const {
    // ENCODE is set only for the opaque pass and MIRROR only for the mirror pass; blended gets
    // neither.
    const std::string prefix = tapsPrefix(taps0, taps1) + "#define FLAT " + (flat ? "1" : "0") + "\n#define LIT " +
                               std::to_string(lit) + "\n#define LIGHTS " + std::to_string(lights) + "\n#define CONES " +
                               std::to_string(cones) + "\n#define SUNS " + std::to_string(suns) + "\n#define BAKED " +
                               std::to_string(baked) + "\n#define ENCODE " + (pass == Pass::opaque ? "1" : "0") +
                               "\n#define MIRROR " + (pass == Pass::mirror ? "1" : "0") + "\n";
    MeshProgram p;
    p.id = linkProgram(shaders::meshVertex, shaders::meshFragment,
                       (prefix + shaders::presentFunction + shaders::shadowFunction).c_str(), prefix.c_str());
    p.locate();
    return p;
}

MeshProgram Programs::surface(bool lit, int taps0, int taps1, int lights, int cones, int suns, bool baked, Pass pass,
                              const void* user) {
    // An unlit request drops every count, so all unlit requests of a pass share one key.
    if (!lit) taps0 = taps1 = lights = cones = suns = 0;
    // These built-in programs are never put into `variants`, so `forget` never reaches them.
    if (pass == Pass::opaque && taps0 == 0 && taps1 == 0 && lights == 0) return mesh[lit ? 1 : 0];
    // Reading the baked image only matters with a shadow map: baked with taps 0 and 0 gives bake
    // 0.
    const int bake = baked && (taps0 > 0 || taps1 > 0) ? 1 : 0;
    const std::lock_guard<std::mutex> guard(variantsLock);
    const std::array<int, 8> key{lit ? 1 : 0, taps0, taps1, lights, cones, suns, bake, static_cast<int>(pass)};
    auto it = variants.find(key);
    if (it == variants.end()) {
        MeshProgram p = meshProgram(lit ? 1 : 0, taps0, taps1, lights, cones, suns, bake, pass);
        // A failed link falls back to the plain program, and that fallback is stored under the key
        // so the failing link is not retried.
        if (!linked(p.id)) {
            glDeleteProgram(p.id);
            p = mesh[lit ? 1 : 0];
        }
        it = variants.emplace(key, Variant{p, false, {}}).first;
    }
    Variant& v = it->second;
    // A request without a user keeps the variant for the context's life; a user already listed is
    // not added twice.
    if (!user)
        v.kept = true;
    else if (std::find(v.users.begin(), v.users.end(), user) == v.users.end())
        v.users.push_back(user);
    return v.program;
}

void Programs::forget(const void* user) {
    const std::lock_guard<std::mutex> guard(variantsLock);
    for (auto it = variants.begin(); it != variants.end();) {
        auto& users = it->second.users;
        const auto place = std::find(users.begin(), users.end(), user);
        if (place == users.end()) {
            ++it;
            continue;
        }
        users.erase(place);
        if (!users.empty() || it->second.kept) {
            ++it;
            continue;
        }
        // A variant that fell back to the plain program does not own it.
        const GLuint id = it->second.program.id;
        if (id != mesh[0].id && id != mesh[1].id) glDeleteProgram(id);
        it = variants.erase(it);
    }
}

GLuint Programs::baker(int taps0, int taps1) {
    const std::lock_guard<std::mutex> guard(variantsLock);
    // A baker that fails to link is cached as 0, so it is not linked again.
    auto it = bakers.find({taps0, taps1});
    if (it == bakers.end()) {
        GLuint p = linkProgram(shaders::fullscreenVertex, shaders::bakeFragment,
                               (tapsPrefix(taps0, taps1) + shaders::shadowFunction).c_str());
        if (!linked(p)) glDeleteProgram(p), p = 0;
        it = bakers.emplace(std::array<int, 2>{taps0, taps1}, p).first;
    }
    return it->second;
}

namespace {

std::mutex gSharedLock;
// The context the shared programs were made on, and they.
auto* gShared = new std::pair<std::weak_ptr<GlContext>, std::shared_ptr<Programs>>();

}  // namespace

std::shared_ptr<Programs> Programs::shared(const std::shared_ptr<GlContext>& context) {
    const std::lock_guard<std::mutex> guard(gSharedLock);
    // A new set is built when none exists or the stored context differs from this one, including
    // when it has expired and `lock` yields null. The old set lives on while any holder keeps it.
    if (!gShared->second || gShared->first.lock() != context) *gShared = {context, std::make_shared<Programs>()};
    return gShared->second;
}

void Programs::forgetShared(const void* user) {
    const std::lock_guard<std::mutex> guard(gSharedLock);
    const std::shared_ptr<GlContext> context = gShared->first.lock();
    // Deleting programs needs their context, so nothing is forgotten once it is gone or cannot be
    // made current.
    if (context && gShared->second && context->makeCurrent()) gShared->second->forget(user);
}

}  // namespace quelm::diorama
