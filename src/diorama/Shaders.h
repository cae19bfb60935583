/*
 * Holds the renderer's GLSL 3.30 core programs as string constants, pass by pass: lit meshes,
 * depth-only shadow maps, point particles, and a post chain. In the post chain, a full-screen
 * triangle feeds a quarter-size bright pass taken from the multisampled scene, a two-direction
 * blur, and a composite that resolves, tone-maps, adds bloom, encodes to sRGB and dithers. The
 * sources without a `#version` line are compiled after a prefix. GLSL needs `#version` before
 * anything else, so that prefix has to supply it along with the defines named above each source.
 * Mesh and depth passes share the uniforms `uModel` and `uViewProj`, and mesh and particle passes
 * both take fog as `uFog` (start, end), where end not above start turns fog off.
 */
#pragma once

// GLSL 3.30 core sources of the renderer's passes.
namespace quelm::diorama::shaders {

// Passes the world-space position and the normal, turned by the upper 3 x 3 of `uModel`, to the
// mesh fragment program. That program normalises the normal and flips it on back faces, so the
// length left here does not matter. The world position is used there for light vectors, fog
// distance, shadow lookups and the mirror fade.
inline constexpr const char* meshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = mat3(uModel) * aNormal;
    gl_Position = uViewProj * w;
}
)";

// Compiled in variants, after a prefix defining LIT (0: the constant model), SHADOWS (maps in use, 0 to
// 2) and TAPS0, TAPS1 (each map's sample count): a software rasteriser runs both sides of a branch, so
// features off must not be there, and a fixed sample count lets the samples' loop unroll.
inline constexpr const char* meshFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
uniform vec3 uDiffuse;
uniform float uOpacity;
uniform vec3 uEmission;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform vec4 uLightPos[16];     // w 0: the direction towards the light; w 1: a position
uniform vec3 uLightColor[16];   // linear, scaled by intensity
uniform vec4 uLightAtten[16];   // start, end, cos inner, cos outer (spot) or 2 (not a spot)
uniform vec3 uLightDir[16];
uniform int uLightShadow[16];
uniform sampler2DShadow uShadow0;
uniform sampler2DShadow uShadow1;
uniform mat4 uShadowMat[2];
uniform float uShadowRadius[2];
uniform vec3 uEye;
uniform vec2 uFog;
uniform vec3 uFogColor;
uniform float uGain;
out vec4 fragColor;

// Percentage-closer filtering over a disc of the shadow's radius (`uDisc`: each map's sample points
// in the unit disc, sixteen places apiece).
uniform vec2 uDisc[32];
float shadowAt(sampler2DShadow map, int s, int count, vec3 p, vec3 n) {
    vec4 q = uShadowMat[s] * vec4(p + n * 0.015, 1.0);
    q.xyz = q.xyz / q.w * 0.5 + 0.5;
    if (q.x <= 0.0 || q.x >= 1.0 || q.y <= 0.0 || q.y >= 1.0 || q.z >= 1.0) return 1.0;
    vec2 step = uShadowRadius[s] / vec2(textureSize(map, 0));
    float lit = 0.0;
    for (int k = 0; k < count; ++k) lit += texture(map, vec3(q.xy + uDisc[s * 16 + k] * step, q.z - 0.0008));
    return lit / float(count);
}

void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    float fog = uFog.y > uFog.x ? clamp((distance(vWorld, uEye) - uFog.x) / (uFog.y - uFog.x), 0.0, 1.0) : 0.0;
#if LIT
    // Work is skipped where it cannot show (lost in fog, out of a light's reach, facing away), and
    // shadow maps are read once, for the light that falls where they apply: a software rasteriser
    // skips a branch only when every pixel of a block takes it.
    vec3 light = uAmbient;
    vec3 shadowed0 = vec3(0.0), shadowed1 = vec3(0.0);
    if (fog < 1.0) {
        // Lights out of reach are skipped with a branch, not `continue`: a loop that some pixels leave
        // early no longer counts the same for all, and its light table is then read pixel by pixel.
        for (int i = 0; i < uLightCount; ++i) {
            vec4 a = uLightAtten[i];
            vec3 d = uLightPos[i].xyz - vWorld * uLightPos[i].w;
            float dist = length(d);
            if (a.y <= 0.0 || dist < a.y) {
                vec3 l = d / max(dist, 1e-5);
                float f = a.y > 0.0 ? clamp((a.y - dist) / max(a.y - a.x, 1e-5), 0.0, 1.0) : 1.0;
                float spot = a.w < 1.5 ? smoothstep(a.w, a.z, dot(-l, uLightDir[i])) : 1.0;
                vec3 c = uLightColor[i] * (f * f * max(dot(n, l), 0.0) * spot);
                int s = uLightShadow[i];
                if (s == 0)
                    shadowed0 += c;
                else if (s == 1)
                    shadowed1 += c;
                else
                    light += c;
            }
        }
#if SHADOWS > 0
        if (dot(shadowed0, vec3(1.0)) > 0.0) shadowed0 *= shadowAt(uShadow0, 0, TAPS0, vWorld, n);
#endif
#if SHADOWS > 1
        if (dot(shadowed1, vec3(1.0)) > 0.0) shadowed1 *= shadowAt(uShadow1, 1, TAPS1, vWorld, n);
#endif
    }
    vec3 colour = uDiffuse * (light + shadowed0 + shadowed1) + uEmission;
#else
    vec3 colour = uDiffuse + uEmission;
#endif
    colour = mix(colour, uFogColor, fog);
    // A mirror image (gain below 1) fades with its depth below the floor, as on a rough surface.
    float gain = uGain;
    if (gain < 1.0) gain *= exp(-6.0 * max(-vWorld.y, 0.0));
    fragColor = vec4(colour * uOpacity * gain, uOpacity);
}
)";

// Projects with the same `uModel` then `uViewProj` product as `meshVertex` and reads only
// attribute 0. A mesh's buffers therefore draw into a shadow map as they are. The depths written
// match the positions that `shadowAt` projects through `uShadowMat`.
inline constexpr const char* depthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (uModel * vec4(aPos, 1.0)); }
)";

// Writes no colour: only the depth that the fixed pipeline stores is wanted. The `sampler2DShadow`
// reads in `shadowAt` compare against that depth.
inline constexpr const char* depthFragment = R"(#version 330 core
void main() {}
)";

// Sizes each point by perspective from its view-space depth. Depth is held at 0.01 or more so the
// division stays finite and positive at or behind the eye. Points never shrink below 2.5 pixels.
// Alpha is then scaled by true over drawn area, so the light spread stays the same. For example, a
// point 1 pixel wide is drawn 2.5 wide with alpha times 1 / 6.25 = 0.16. Fog here uses the depth
// along the view axis rather than the distance the mesh pass uses, and it scales the colour down
// by 1 - f.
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

// Shapes the point's square into a soft disc. `d` is 0 at the centre and 1 at the inscribed
// circle's edge. Alpha stays whole up to d = 0.2 and falls smoothly to 0 at d = 1, and the corners
// beyond d = 1 get 0. Colour leaves premultiplied by that alpha. In additive mode the alpha
// written is 0, so under a premultiplied blend the colour adds without covering what lies behind.
inline constexpr const char* particleFragment = R"(#version 330 core
in vec4 vColor;
uniform int uAdditive;
out vec4 fragColor;
void main() {
    float d = length(gl_PointCoord - vec2(0.5)) * 2.0;
    float a = clamp(vColor.a * (1.0 - smoothstep(0.2, 1.0, d)), 0.0, 1.0);
    fragColor = vec4(vColor.rgb * a, uAdditive != 0 ? 0.0 : a);
}
)";

// Makes one triangle covering the screen from `gl_VertexID` alone, with no vertex buffer. Vertices
// 0, 1 and 2 give p = (0,0), (2,0) and (0,2), which is clip space (-1,-1), (3,-1) and (-1,3). Its
// visible part has `vUv` running from 0 to 1. `blurFragment` reads `vUv`, while the bright and
// composite passes address texels by `gl_FragCoord`.
inline constexpr const char* fullscreenVertex = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The bloom's source at a quarter of the size, straight from the multisampled scene: each pixel is the
// mean of the 4 x 4 block it covers, one sample of each, the samples taken in turn.
inline constexpr const char* brightFragment = R"(#version 330 core
uniform sampler2DMS uSrc;
uniform float uThreshold;
uniform float uExposure;
out vec4 fragColor;
void main() {
    ivec2 base = ivec2(gl_FragCoord.xy) * 4;
    ivec2 last = textureSize(uSrc) - 1;
    vec3 c = vec3(0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) c += texelFetch(uSrc, min(base + ivec2(i, j), last), (i + j) & 3).rgb;
    // Measured on the displayed (tone-mapped) colour, so the glow of the brightest light stays bounded.
    c *= uExposure / 16.0;
    float peak = max(c.r, max(c.g, c.b));
    c *= peak > 1e-6 ? (1.0 - exp(-peak)) / peak : 1.0;
    float m = max(c.r, max(c.g, c.b));
    fragColor = vec4(c * (max(m - uThreshold, 0.0) / max(m, 1e-4)), 1.0);
}
)";

// One direction of a wide Gaussian, after a prefix defining TAPS (the tap count) and the arrays
// kOffset and kWeight (pairs of texels read as one filtered tap).
inline constexpr const char* blurFragment = R"(
in vec2 vUv;
uniform sampler2D uSrc;
uniform vec2 uStep;
out vec4 fragColor;
void main() {
    vec3 c = vec3(0.0);
    for (int k = 0; k < TAPS; ++k) c += texture(uSrc, vUv + uStep * kOffset[k]).rgb * kWeight[k];
    fragColor = vec4(c, 1.0);
}
)";

// Resolves the samples, tone-maps, adds the bloom and encodes, in one pass: each sample is tone-mapped
// before the mean, so edges against bright lights stay smooth. After a prefix defining SAMPLES.
inline constexpr const char* compositeFragment = R"(
uniform sampler2DMS uScene;
uniform sampler2D uBloom;
uniform float uBloomIntensity;
uniform int uHeight;
uniform float uExposure;
out vec4 fragColor;
vec3 encode(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}
void main() {
    // Rows leave top first, as the host's frames are laid out.
    ivec2 p = ivec2(gl_FragCoord.xy);
    p.y = uHeight - 1 - p.y;
    vec2 uv = (vec2(p) + 0.5) / vec2(textureSize(uScene));
    // A shoulder for highlights and no toe, so dim night surfaces keep what light they have; applied to
    // the brightest channel and the colour scaled with it, so a bright screen stays blue.
    vec3 c = vec3(0.0);
    for (int s = 0; s < SAMPLES; ++s) {
        vec3 x = texelFetch(uScene, p, s).rgb * uExposure;
        float peak = max(x.r, max(x.g, x.b));
        c += x * (peak > 1e-6 ? (1.0 - exp(-peak)) / peak : 1.0);
    }
    c *= 1.0 / float(SAMPLES);
    c += texture(uBloom, uv).rgb * uBloomIntensity;
    vec3 e = encode(c);
    // Ordered dither against banding in the dark gradients of night skies.
    float bayer = fract(dot(vec2(p), vec2(0.75, 0.5625)) + fract(float(p.x * 7 + p.y * 13) * 0.0625));
    e += (bayer - 0.5) / 255.0;
    fragColor = vec4(e, 1.0);
}
)";

}  // namespace quelm::diorama::shaders
