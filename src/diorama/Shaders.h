#pragma once

// GLSL 3.30 core sources of the renderer's passes.
namespace quelm::diorama::shaders {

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

inline constexpr const char* meshFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
uniform vec3 uDiffuse;
uniform float uOpacity;
uniform vec3 uEmission;
uniform int uConstant;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform vec4 uLightPos[16];     // w 0: a direction the light travels along; w 1: a position
uniform vec3 uLightColor[16];   // linear, scaled by intensity
uniform vec4 uLightAtten[16];   // start, end, cos inner, cos outer (spot) or 2 (not a spot)
uniform vec3 uLightDir[16];
uniform int uLightShadow[16];
uniform sampler2DShadow uShadow0;
uniform sampler2DShadow uShadow1;
uniform mat4 uShadowMat[2];
uniform float uShadowRadius[2];
uniform int uShadowSamples[2];
uniform vec3 uEye;
uniform vec2 uFog;
uniform vec3 uFogColor;
uniform float uGain;
out vec4 fragColor;

const vec2 kDisc[16] = vec2[](
    vec2(-0.94201624, -0.39906216), vec2(0.94558609, -0.76890725), vec2(-0.09418410, -0.92938870),
    vec2(0.34495938, 0.29387760), vec2(-0.91588581, 0.45771432), vec2(-0.81544232, -0.87912464),
    vec2(-0.38277543, 0.27676845), vec2(0.97484398, 0.75648379), vec2(0.44323325, -0.97511554),
    vec2(0.53742981, -0.47373420), vec2(-0.26496911, -0.41893023), vec2(0.79197514, 0.19090188),
    vec2(-0.24188840, 0.99706507), vec2(-0.81409955, 0.91437590), vec2(0.19984126, 0.78641367),
    vec2(0.14383161, -0.14100790));

float shadowAt(int s, vec3 p, vec3 n) {
    vec4 q = uShadowMat[s] * vec4(p + n * 0.015, 1.0);
    q.xyz /= q.w;
    q.xyz = q.xyz * 0.5 + 0.5;
    if (q.x <= 0.0 || q.x >= 1.0 || q.y <= 0.0 || q.y >= 1.0 || q.z >= 1.0) return 1.0;
    vec2 texel = 1.0 / vec2(s == 0 ? textureSize(uShadow0, 0) : textureSize(uShadow1, 0));
    int count = clamp(uShadowSamples[s], 1, 16);
    float lit = 0.0;
    for (int k = 0; k < count; ++k) {
        vec3 c = vec3(q.xy + kDisc[k] * texel * uShadowRadius[s], q.z - 0.0008);
        lit += s == 0 ? texture(uShadow0, c) : texture(uShadow1, c);
    }
    return lit / float(count);
}

void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 colour;
    if (uConstant != 0) {
        colour = uDiffuse + uEmission;
    } else {
        vec3 light = uAmbient;
        for (int i = 0; i < uLightCount; ++i) {
            vec3 l;
            float k = 1.0;
            if (uLightPos[i].w == 0.0) {
                l = -uLightPos[i].xyz;
            } else {
                vec3 d = uLightPos[i].xyz - vWorld;
                float dist = length(d);
                l = d / max(dist, 1e-5);
                vec4 a = uLightAtten[i];
                if (a.y > 0.0) {
                    float f = clamp((a.y - dist) / max(a.y - a.x, 1e-5), 0.0, 1.0);
                    k = f * f;
                }
                if (a.w < 1.5) k *= smoothstep(a.w, a.z, dot(-l, uLightDir[i]));
            }
            float ndl = max(dot(n, l), 0.0);
            if (ndl <= 0.0 || k <= 0.0) continue;
            if (uLightShadow[i] >= 0) k *= shadowAt(uLightShadow[i], vWorld, n);
            light += uLightColor[i] * (ndl * k);
        }
        colour = uDiffuse * light + uEmission;
    }
    if (uFog.y > uFog.x) {
        float f = clamp((distance(vWorld, uEye) - uFog.x) / (uFog.y - uFog.x), 0.0, 1.0);
        colour = mix(colour, uFogColor, f);
    }
    // A mirror image (gain below 1) fades with its depth below the floor, as on a rough surface.
    float gain = uGain < 1.0 ? uGain * exp(-3.0 * max(-vWorld.y, 0.0)) : uGain;
    fragColor = vec4(colour * uOpacity * gain, uOpacity);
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

inline constexpr const char* fullscreenVertex = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* brightFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uSrc;
uniform vec2 uTexel;
uniform float uThreshold;
out vec4 fragColor;
uniform float uExposure;
void main() {
    vec3 c = (texture(uSrc, vUv + uTexel * vec2(-1.0, -1.0)).rgb + texture(uSrc, vUv + uTexel * vec2(1.0, -1.0)).rgb +
              texture(uSrc, vUv + uTexel * vec2(-1.0, 1.0)).rgb + texture(uSrc, vUv + uTexel * vec2(1.0, 1.0)).rgb) * 0.25;
    c *= uExposure;
    float m = max(c.r, max(c.g, c.b));
    fragColor = vec4(c * (max(m - uThreshold, 0.0) / max(m, 1e-4)), 1.0);
}
)";

inline constexpr const char* blurFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uSrc;
uniform vec2 uStep;
out vec4 fragColor;
void main() {
    vec3 c = texture(uSrc, vUv).rgb * 0.2270270270;
    c += (texture(uSrc, vUv + uStep * 1.3846153846).rgb + texture(uSrc, vUv - uStep * 1.3846153846).rgb) * 0.3162162162;
    c += (texture(uSrc, vUv + uStep * 3.2307692308).rgb + texture(uSrc, vUv - uStep * 3.2307692308).rgb) * 0.0702702703;
    fragColor = vec4(c, 1.0);
}
)";

inline constexpr const char* compositeFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uScene;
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
    vec2 uv = (vec2(p) + 0.5) / vec2(textureSize(uScene, 0));
    vec3 c = texelFetch(uScene, p, 0).rgb * uExposure + texture(uBloom, uv).rgb * uBloomIntensity;
    // A shoulder for highlights and no toe, so dim night surfaces keep what light they have.
    c = 1.0 - exp(-c);
    vec3 e = encode(c);
    // Ordered dither against banding in the dark gradients of night skies.
    float bayer = fract(dot(vec2(p), vec2(0.75, 0.5625)) + fract(float(p.x * 7 + p.y * 13) * 0.0625));
    e += (bayer - 0.5) / 255.0;
    fragColor = vec4(e, 1.0);
}
)";

}  // namespace quelm::diorama::shaders
