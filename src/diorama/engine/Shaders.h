#pragma once

// GLSL 3.30 core sources of the renderer's passes.
namespace quelm::diorama::shaders {

// After the same prefix as the surface's fragment program (below). Places in a shadow map are linear in
// the world position, so they are worked out per vertex and interpolated.
inline constexpr const char* meshVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat4 uShadowMat[2];
// Where a piece of a larger surface is cut out of it: x from, x to, z from, z to.
uniform vec4 uClip;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vShadow0;
out vec4 vShadow1;
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = mat3(uModel) * aNormal;
    // Pushed off the surface a little along its normal, against acne.
    vec4 lifted = vec4(w.xyz + normalize(vNormal) * 0.015, 1.0);
    vShadow0 = TAPS0 > 0 && BAKED == 0 ? uShadowMat[0] * lifted : vec4(0.0);
    vShadow1 = TAPS1 > 0 && BAKED == 0 ? uShadowMat[1] * lifted : vec4(0.0);
    gl_Position = uViewProj * w;
    gl_ClipDistance[0] = w.x - uClip.x;
    gl_ClipDistance[1] = uClip.y - w.x;
    gl_ClipDistance[2] = w.z - uClip.z;
    gl_ClipDistance[3] = uClip.w - w.z;
}
)";

// Exposed linear light to what is shown, for the passes that draw the scene (after their uniforms): a
// shoulder for highlights and no toe, so dim night surfaces keep what light they have; applied to the
// brightest channel and the colour scaled with it, so a bright screen stays blue. Then an ordered dither of
// one step of the 8-bit sRGB target (`amount` 0 or 1), against banding in the dark gradients of night skies
// and fog: `dithered` in linear light, for what the target encodes as it blends; `encoded` for what is
// written unblended, encoded here once a pixel rather than by the target for each of its samples.
inline constexpr const char* presentFunction = R"(
vec3 present(vec3 x) {
    float peak = max(x.r, max(x.g, x.b));
    return x * (peak > 1e-6 ? (1.0 - exp(-peak)) / peak : 1.0);
}
float bayer() {
    vec2 p = floor(gl_FragCoord.xy);
    return fract(dot(p, vec2(0.75, 0.5625)) + fract((p.x * 7.0 + p.y * 13.0) * 0.0625));
}
vec3 dithered(vec3 x, float amount) {
    // One sRGB step in linear light, near enough for the dark half where banding shows: the curve's slope at
    // x, and its linear foot.
    vec3 stepSize = max(1.4 * sqrt(x), vec3(1.0 / 12.92)) * (1.0 / 255.0);
    return max(x + stepSize * ((bayer() - 0.5) * amount), 0.0);
}
// The sRGB curve, its power part within a quarter of a step through square roots, which a software
// rasteriser takes faster than a power.
vec3 encoded(vec3 x, float amount) {
    vec3 s1 = sqrt(x), s2 = sqrt(s1), s3 = sqrt(s2);
    vec3 curve = 0.662002687 * s1 + 0.684122060 * s2 - 0.323583601 * s3 - 0.0225411470 * x;
    vec3 e = mix(x * 12.92, curve, step(vec3(0.0031308), x));
    return e + (bayer() - 0.5) * (amount / 255.0);
}
)";

// Percentage-closer filtering over a disc of the shadow's radius (`uDisc`: each map's sample points
// in the unit disc, sixteen places apiece); each tap is itself a 2 x 2 comparison, filtered.
inline constexpr const char* shadowFunction = R"(
uniform float uShadowRadius[2];
uniform vec2 uDisc[32];
float shadowAt(sampler2DShadow map, int s, int count, vec4 q) {
    q.xyz = q.xyz / q.w * 0.5 + 0.5;
    vec2 spread = uShadowRadius[s] / vec2(textureSize(map, 0));
    float lit = 0.0;
    // An explicit level: the map has only one.
    for (int k = 0; k < count; ++k) lit += textureLod(map, vec3(q.xy + uDisc[s * 16 + k] * spread, q.z - 0.0008), 0.0);
    // Outside the map the border (at the far plane) leaves everything lit; beyond the far plane too.
    return q.z < 0.9999 ? lit * (1.0 / float(count)) : 1.0;
}
)";

// Compiled in variants, after a prefix defining FLAT (1: the colour comes finished from `uFlat`, for a
// surface that shows one colour all over, see below), LIT (0: the constant model), LIGHTS (the size of the
// light table), CONES (how many of its first places may hold a spot), SUNS (bit i: place i holds a light from
// a direction, its position the direction towards it), TAPS0, TAPS1 (each shadow map's
// tap count, 0 where the map does not reach the object),
// BAKED (1: the shadows are read from the floor's baked image), ENCODE (1: drawn unblended with the
// target's encoding off, see `encoded`) and MIRROR (1: the floor's mirror image), then `present` and
// `shadowAt`: a
// software rasteriser runs both sides of every branch, so what an object does not need must not be in
// its program, and fixed counts let the loops unroll.
//
// The colour leaves exposed and tone-mapped (see `present`) into an 8-bit sRGB target, which a software
// rasteriser writes, blends and resolves for less than half floats.
inline constexpr const char* meshFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec4 vShadow0;
in vec4 vShadow1;
uniform vec3 uDiffuse;
uniform float uOpacity;
uniform vec3 uEmission;
uniform vec3 uAmbient;
uniform vec3 uLightPos[16];     // a position, or the direction towards a light from a direction (SUNS)
uniform vec3 uLightColor[16];   // linear, scaled by intensity
// Reach as y - distance * x before clamping (x 0: everywhere), then the spot's cone as
// w - z * dot(towards the light, uLightDir) before clamping and smoothing (z 0, w 1: no cone).
uniform vec4 uLightAtten[16];
uniform vec3 uLightDir[16];
uniform sampler2DShadow uShadow0;
uniform sampler2DShadow uShadow1;
// What each shadow leaves lit on the floor (red: map 0, green: map 1), over the square at xy of side 1 / z.
uniform sampler2D uBaked;
uniform vec3 uBakeArea;
uniform vec3 uEye;
uniform vec2 uFog;  // where it starts, and 1 / its depth (0: no fog)
uniform vec3 uFogColor;
uniform float uGain;
// 1 where the floor's mirror image shows (the floor), written as alpha by what is drawn unblended: the
// image is added in proportion to it.
uniform float uMirrorShows;
uniform float uExposure;
uniform float uDither;
uniform vec3 uFlat;
out vec4 fragColor;

void main() {
#if FLAT
    // Without lights in its table and wholly on one side of the fog's slope, a surface drawn unblended shows
    // one colour, worked out, exposed, tone-mapped and encoded once for it: only the dither is left to do.
    fragColor = vec4(uFlat + (bayer() - 0.5) * (uDither / 255.0), uMirrorShows);
#else
    vec3 n = normalize(vNormal);
    n = gl_FrontFacing ? n : -n;
    float fog = clamp((distance(vWorld, uEye) - uFog.x) * uFog.y, 0.0, 1.0);
#if LIT
    // No branches: each light's reach and cone are factors, so every pixel of a block does the same work
    // and nothing is evaluated twice. The lights whose share goes through a shadow map come first in the
    // table, map 0's before map 1's; which places those are is fixed in the program.
    vec3 light = uAmbient;
    vec3 shadowed0 = vec3(0.0), shadowed1 = vec3(0.0);
    for (int i = 0; i < LIGHTS; ++i) {
        vec3 c;
        if (((SUNS >> i) & 1) != 0) {
            // From a direction: the same everywhere, no reach and no cone.
            c = uLightColor[i] * max(dot(n, uLightPos[i]), 0.0);
        } else {
            vec4 a = uLightAtten[i];
            vec3 d = uLightPos[i] - vWorld;
            float d2 = max(dot(d, d), 1e-10);
            float inv = inversesqrt(d2);
            vec3 l = d * inv;
            float f = clamp(a.y - d2 * inv * a.x, 0.0, 1.0);
            float t = i < CONES ? clamp(a.w - dot(l, uLightDir[i]) * a.z, 0.0, 1.0) : 1.0;
            c = uLightColor[i] * (f * f * max(dot(n, l), 0.0) * (t * t * (3.0 - 2.0 * t)));
        }
        if (TAPS0 > 0 && i == 0)
            shadowed0 = c;
        else if (TAPS1 > 0 && i == (TAPS0 > 0 ? 1 : 0))
            shadowed1 = c;
        else
            light += c;
    }
#if BAKED && (TAPS0 > 0 || TAPS1 > 0)
    vec2 seen = textureLod(uBaked, (vWorld.xz - uBakeArea.xy) * uBakeArea.z, 0.0).rg;
    light += shadowed0 * seen.x + shadowed1 * seen.y;
#else
#if TAPS0 > 0
    light += shadowed0 * shadowAt(uShadow0, 0, TAPS0, vShadow0);
#endif
#if TAPS1 > 0
    light += shadowed1 * shadowAt(uShadow1, 1, TAPS1, vShadow1);
#endif
#endif
    vec3 colour = uDiffuse * light + uEmission;
#else
    vec3 colour = uDiffuse + uEmission;
#endif
    colour = mix(colour, uFogColor, fog);
    float gain = uGain;
#if MIRROR
    // A mirror image fades with its depth below the floor, as on a rough surface.
    gain *= exp(-6.0 * max(-vWorld.y, 0.0));
#endif
    vec3 shown = present(colour * (uExposure * gain));
#if ENCODE
    fragColor = vec4(encoded(shown * uOpacity, uDither), uMirrorShows);
#else
    fragColor = vec4(dithered(shown, uDither) * uOpacity, uOpacity);
#endif
#endif
}
)";

// What each shadow leaves lit on the floor, baked over a square of it (after a prefix defining TAPS0 and
// TAPS1, then `shadowAt`): the same taps as a surface's, at the same height over the floor.
inline constexpr const char* bakeFragment = R"(
in vec2 vUv;
uniform mat4 uShadowMat[2];
uniform sampler2DShadow uShadow0;
uniform sampler2DShadow uShadow1;
uniform vec3 uBakeArea;
out vec4 fragColor;
void main() {
    vec4 p = vec4(uBakeArea.x + vUv.x / uBakeArea.z, 0.015, uBakeArea.y + vUv.y / uBakeArea.z, 1.0);
    vec2 seen = vec2(1.0);
#if TAPS0 > 0
    seen.x = shadowAt(uShadow0, 0, TAPS0, uShadowMat[0] * p);
#endif
#if TAPS1 > 0
    seen.y = shadowAt(uShadow1, 1, TAPS1, uShadowMat[1] * p);
#endif
    fragColor = vec4(seen, 0.0, 1.0);
}
)";

inline constexpr const char* depthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (uModel * vec4(aPos, 1.0)); }
)";

inline constexpr const char* depthFragment = R"(#version 330 core
void main() {}
)";

inline constexpr const char* particleVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in float aSize;
uniform mat4 uView;
uniform mat4 uProj;
uniform float uPixelsPerUnit;
uniform vec2 uFog;
uniform vec3 uFogColor;
out vec4 vColor;
void main() {
    vec4 v = uView * vec4(aPos, 1.0);
    gl_Position = uProj * v;
    float depth = max(-v.z, 0.01);
    float px = aSize * uPixelsPerUnit / depth;
    float shown = max(px, 2.5);
    gl_PointSize = shown;
    float f = uFog.y > uFog.x ? clamp((depth - uFog.x) / (uFog.y - uFog.x), 0.0, 1.0) : 0.0;
    // A point drawn larger than it is keeps the light it would have had.
    vColor = vec4(aColor.rgb * (1.0 - f), aColor.a * min(1.0, (px * px) / (shown * shown)));
}
)";

// After a prefix with `present`.
inline constexpr const char* particleFragment = R"(
in vec4 vColor;
uniform int uAdditive;
uniform float uExposure;
out vec4 fragColor;
void main() {
    float d = length(gl_PointCoord - vec2(0.5)) * 2.0;
    float a = clamp(vColor.a * (1.0 - smoothstep(0.2, 1.0, d)), 0.0, 1.0);
    // Light added is toned as it adds up, so a small bright spark stays bright; a veil covers a share.
    fragColor = uAdditive != 0 ? vec4(present(vColor.rgb * (uExposure * a)), 0.0)
                               : vec4(present(vColor.rgb * uExposure) * a, a);
}
)";

inline constexpr const char* fullscreenVertex = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// What the two resolves below share, after a prefix defining SAMPLES: the samples, and where in them the
// pixel written lies, rows leaving top first as the host's frames are laid out.
inline constexpr const char* resolveHeader = R"(
uniform sampler2DMS uScene;
uniform int uHeight;
ivec2 samplesAt() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    return ivec2(p.x, uHeight - 1 - p.y);
}
)";

// Resolves the samples (tone-mapped each, so edges against bright lights stay smooth); the 8-bit sRGB
// target encodes. Where the samples can be read as the bytes they are stored in, `resolveStoredFragment`
// takes its place.
inline constexpr const char* compositeFragment = R"(
out vec4 fragColor;
void main() {
    ivec2 p = samplesAt();
    vec3 c = vec3(0.0);
    for (int s = 0; s < SAMPLES; ++s) c += texelFetch(uScene, p, s).rgb;
    c = clamp(c * (1.0 / float(SAMPLES)), 0.0, 1.0);
    // The same ordered dither as the scene's, for the edges that this pass makes: one encoded step, in
    // linear light (the encoding's slope at c, and its linear foot).
    float bayer = fract(dot(vec2(p), vec2(0.75, 0.5625)) + fract(float(p.x * 7 + p.y * 13) * 0.0625));
    vec3 stepSize = max(1.4 * sqrt(c), vec3(1.0 / 12.92)) * (1.0 / 255.0);
    fragColor = vec4(max(c + stepSize * (bayer - 0.5), 0.0), 1.0);
}
)";

// Writes PACK (1, 2 or 4) pixels side by side a fragment, their bytes packed into the 32-bit channels of an
// integer target, which a software rasteriser works out for a good part less than as many fragments: after
// `pixelAt(p)`, a pixel's opaque RGBA bytes, and `firstPixel()`, where the fragment's first pixel lies.
inline constexpr const char* packedPixels = R"(
#if PACK == 4
out uvec4 fragColor;
#elif PACK == 2
out uvec2 fragColor;
#else
out uint fragColor;
#endif
void main() {
    ivec2 p = firstPixel();
#if PACK == 4
    fragColor = uvec4(pixelAt(p), pixelAt(p + ivec2(1, 0)), pixelAt(p + ivec2(2, 0)), pixelAt(p + ivec2(3, 0)));
#elif PACK == 2
    fragColor = uvec2(pixelAt(p), pixelAt(p + ivec2(1, 0)));
#else
    fragColor = pixelAt(p);
#endif
}
)";

// Resolves the samples read as their stored, encoded bytes: each averaged as its square and the root of the
// mean written as it is, a curve near the sRGB encoding's that a software rasteriser works in one square root
// a channel, where decoding four samples, dithering and encoding their mean took it half as long again.
// A pixel whose samples agree (all but edges) keeps its bytes; an edge between the brightest and the darkest
// comes out at most ten steps darker than their mean in linear light, five between dark colours.
// After a prefix defining PACK; followed by `packedPixels`.
inline constexpr const char* resolveStoredFragment = R"(
// Opaque RGBA bytes in memory order on a little-endian machine.
uint pixelAt(ivec2 p) {
    vec3 squares = vec3(0.0);
    for (int s = 0; s < SAMPLES; ++s) {
        vec3 e = texelFetch(uScene, p, s).rgb;
        squares += e * e;
    }
    uvec3 b = uvec3(sqrt(squares * (1.0 / float(SAMPLES))) * 255.0 + 0.5);
    return b.r | (b.g << 8) | (b.b << 16) | 0xFF000000u;
}
ivec2 firstPixel() { return samplesAt() * ivec2(PACK, 1); }
)";

}  // namespace quelm::diorama::shaders
