#include "diorama/engine/Resolve.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "diorama/engine/Frame.h"
#include "diorama/engine/GlObjects.h"

namespace quelm::diorama {

namespace {

// Where each pixel of a frame `size` pixels across reads a scene `sceneSize` across, as a filtered texture is read
// at the pixel's middle, its edges clamped.
std::vector<Resolve::Tap> tapsFor(int size, int sceneSize) {
    std::vector<Resolve::Tap> taps(static_cast<std::size_t>(size));
    for (int x = 0; x < size; ++x) {
        const double u = (x + 0.5) * sceneSize / size - 0.5;
        const int first = static_cast<int>(std::floor(u));
        taps[static_cast<std::size_t>(x)] = {std::clamp(first, 0, sceneSize - 1),
                                             std::clamp(first + 1, 0, sceneSize - 1),
                                             static_cast<std::uint32_t>(std::lround((u - first) * 256))};
    }
    return taps;
}

}  // namespace

std::pair<GLenum, GLenum> Resolve::storedTarget(int pack) {
    return pack == 4   ? std::pair{GL_RGBA32UI, GL_RGBA_INTEGER}
           : pack == 2 ? std::pair{GL_RG32UI, GL_RG_INTEGER}
                       : std::pair{GL_R32UI, GL_RED_INTEGER};
}

void Resolve::release() {
    releaseTargets();
    glDeleteVertexArrays(1, &emptyVao_);
    emptyVao_ = 0;
}

void Resolve::releaseTargets() {
    glDeleteFramebuffers(1, &msaaFbo_);
    glDeleteTextures(1, &msaaColor_);
    glDeleteTextures(1, &msaaStored_);
    glDeleteRenderbuffers(1, &msaaDepth_);
    glDeleteFramebuffers(1, &outFbo_);
    glDeleteTextures(1, &outTex_);
    glDeleteBuffers(1, &pbo_);
    msaaFbo_ = msaaColor_ = msaaStored_ = msaaDepth_ = outFbo_ = outTex_ = pbo_ = 0;
}

void Resolve::ensureTargets(int w, int h, bool storedViews, Picture picture) {
    if (w == width_ && h == height_ && picture == picture_ && msaaFbo_) return;
    releaseTargets();
    if (!emptyVao_) glGenVertexArrays(1, &emptyVao_);
    width_ = w, height_ = h, picture_ = picture;
    sceneWidth_ = picture.sceneSize(w), sceneHeight_ = picture.sceneSize(h);
    upscaled_ = !picture.full() && storedViews;
    if (!upscaled_) sceneWidth_ = w, sceneHeight_ = h;
    if (upscaled_) {
        makeSmallerScene();
        // The scene is read back as it is stored and scaled up on the host (see `scaleUp`).
        outFbo_ = framebufferFor(msaaStored_);
        columns_ = tapsFor(w, sceneWidth_), rows_ = tapsFor(h, sceneHeight_);
    } else {
        makeSampledScene(storedViews);
        makeResolvedTarget(w, h);
    }
    glGenBuffers(1, &pbo_);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo_);
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(sceneWidth_) * sceneHeight_ * 4, nullptr,
                 GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void Resolve::makeResolvedTarget(int w, int h) {
    if (msaaStored_) {
        // The resolved pixels' bytes packed into 32-bit channels (see `resolveStoredFragment`).
        const int pack = Programs::packFor(w);
        const auto [internal, format] = storedTarget(pack);
        outTex_ = texture2d(w / pack, h, internal, format, GL_UNSIGNED_INT, GL_NEAREST);
    } else {
        outTex_ = texture2d(w, h, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    }
    outFbo_ = framebufferFor(outTex_);
}

void Resolve::makeSampledScene(bool storedViews) {
    const int w = sceneWidth_, h = sceneHeight_;
    // A multisampled texture, not a buffer: the final pass resolves it as it reads it.
    glGenTextures(1, &msaaColor_);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, msaaColor_);
    if (storedViews) {
        // Fixed storage, so that a view can read it as plain bytes.
        glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, kSamples, GL_SRGB8_ALPHA8, w, h, GL_TRUE);
        glGenTextures(1, &msaaStored_);
        glTextureView(msaaStored_, GL_TEXTURE_2D_MULTISAMPLE, msaaColor_, GL_RGBA8, 0, 1, 0, 1);
        if (glGetError() != GL_NO_ERROR) glDeleteTextures(1, &msaaStored_), msaaStored_ = 0;
    } else {
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, kSamples, GL_SRGB8_ALPHA8, w, h, GL_TRUE);
    }
    glGenRenderbuffers(1, &msaaDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_DEPTH_COMPONENT24, w, h);
    glGenFramebuffers(1, &msaaFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, msaaColor_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
}

void Resolve::makeSmallerScene() {
    const int w = sceneWidth_, h = sceneHeight_;
    // One sample a pixel, in fixed storage so that a view can read it back as plain bytes.
    glActiveTexture(GL_TEXTURE3);
    glGenTextures(1, &msaaColor_);
    glBindTexture(GL_TEXTURE_2D, msaaColor_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, w, h);
    glGenTextures(1, &msaaStored_);
    glTextureView(msaaStored_, GL_TEXTURE_2D, msaaColor_, GL_RGBA8, 0, 1, 0, 1);
    glActiveTexture(GL_TEXTURE0);
    glGenRenderbuffers(1, &msaaDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glGenFramebuffers(1, &msaaFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, msaaColor_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
}

void Resolve::beginScene(Vec3 background) {
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glViewport(0, 0, sceneWidth_, sceneHeight_);
    // Alpha marks where the floor is seen (see `uMirrorShows`).
    glClearColor(background.x, background.y, background.z, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Resolve::scaleUp(const std::uint8_t* scene, std::uint8_t* frame, int begin, int end) const {
    const auto sceneRow = static_cast<std::size_t>(sceneWidth_) * 4;
    std::vector<std::uint16_t> line(sceneRow);
    for (int y = begin; y < end; ++y) {
        // Between the scene's two nearest rows (read back bottom first), then its two nearest columns, in
        // 8-bit steps of each share as a filtered texture is read.
        const Tap& row = rows_[static_cast<std::size_t>(y)];
        const std::uint8_t* above = scene + static_cast<std::size_t>(sceneHeight_ - 1 - row.first) * sceneRow;
        const std::uint8_t* below = scene + static_cast<std::size_t>(sceneHeight_ - 1 - row.second) * sceneRow;
        for (std::size_t i = 0; i < sceneRow; ++i)
            line[i] = static_cast<std::uint16_t>(above[i] * (256 - row.share) + below[i] * row.share);
        std::uint8_t* out = frame + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4;
        for (const Tap& column : columns_) {
            const std::uint16_t* a = line.data() + static_cast<std::size_t>(column.first) * 4;
            const std::uint16_t* b = line.data() + static_cast<std::size_t>(column.second) * 4;
#if defined(__SSE2__)
            // The four channels at once, each product in 32 bits from its low and high halves.
            const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - column.share));
            const __m128i take = _mm_set1_epi16(static_cast<short>(column.share));
            const __m128i left = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
            const __m128i right = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
            const __m128i sum =
                _mm_add_epi32(_mm_unpacklo_epi16(_mm_mullo_epi16(left, keep), _mm_mulhi_epu16(left, keep)),
                              _mm_unpacklo_epi16(_mm_mullo_epi16(right, take), _mm_mulhi_epu16(right, take)));
            const __m128i bytes = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768)), 16);
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
            const int pixel = _mm_cvtsi128_si32(packed) | static_cast<int>(0xFF000000u);
            std::memcpy(out, &pixel, 4);
#else
            for (int ch = 0; ch < 3; ++ch)
                out[ch] =
                    static_cast<std::uint8_t>((a[ch] * (256 - column.share) + b[ch] * column.share + 32768) >> 16);
            out[3] = 255;
#endif
            out += 4;
        }
    }
}

bool Resolve::resolveInto(Frame& out, Programs& programs, const Camera& camera, const Renderer::ForRows& forRows) {
    const int width = width_, height = height_;
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_FRAMEBUFFER, outFbo_);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (upscaled_) {
        // Read back through a pixel buffer as the scene's stored bytes, a quarter of the frame's.
        glReadPixels(0, 0, sceneWidth_, sceneHeight_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    } else {
        // From the stored bytes the resolve packs its encoded mean, `pack` pixels a texel, read back as the
        // same bytes; otherwise the target encodes.
        const bool stored = msaaStored_ != 0;
        const int pack = stored ? Programs::packFor(width) : 1;
        glBindVertexArray(emptyVao_);
        glViewport(0, 0, width / pack, height);
        const GLuint resolve = stored ? programs.resolveStoredFor(width) : programs.composite;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, stored ? msaaStored_ : msaaColor_);
        if (!stored) glEnable(GL_FRAMEBUFFER_SRGB);
        glUseProgram(resolve);
        glUniform1i(glGetUniformLocation(resolve, "uScene"), 0);
        glUniform1i(glGetUniformLocation(resolve, "uHeight"), height);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisable(GL_FRAMEBUFFER_SRGB);
        // Read back through a pixel buffer: the copy is queued behind the frame and mapped when done.
        if (stored)
            glReadPixels(0, 0, width / pack, height, storedTarget(pack).second, GL_UNSIGNED_INT, nullptr);
        else
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    const auto* mapped = static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    const bool ok = mapped != nullptr;
    if (ok) {
        out.resize(width, height);
        std::uint8_t* frame = out.bytes.data();
        if (upscaled_)
            Renderer::runRows(forRows, height, [&](int begin, int end) { scaleUp(mapped, frame, begin, end); });
        else
            std::memcpy(frame, mapped, out.bytes.size());
        // The glow is measured here and added as the frame becomes the host's (see `Bloom`).
        out.glow = camera.hdr && camera.bloomIntensity > 0 ? camera.bloomIntensity : 0;
        if (out.glow > 0) out.bloom.measure(frame, width, height, camera.bloomThreshold, forRows);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

}  // namespace quelm::diorama
