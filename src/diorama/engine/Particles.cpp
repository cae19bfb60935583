/*
 * Streams each emitter's live particles to the GPU as points and draws them with the program it is
 * given. `create` must run first, on the renderer's context, to make the vertex array and buffer
 * that `draw` refills for every emitter; `release` deletes them. For each emitter, `draw` packs
 * eight floats a particle (place, linear colour, faded opacity, size) into the reused `data_`,
 * uploads them as a stream buffer and issues one point draw, with additive or over blending chosen
 * for that system.
 */
#include "diorama/engine/Particles.h"

#include <algorithm>

#include "diorama/engine/Colour.h"

namespace quelm::diorama {

void Particles::create() {
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glEnableVertexAttribArray(0);
    // A vertex is eight floats: attribute 0 is the place at float 0, attribute 1 the colour with
    // its faded opacity at float 3, and attribute 2 the size at float 7.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(7 * sizeof(float)));
    glBindVertexArray(0);
}

void Particles::release() {
    glDeleteVertexArrays(1, &vao_);
    glDeleteBuffers(1, &vbo_);
}

void Particles::draw(const std::vector<Node*>& emitters, GLuint program, const View& view, const Scene& scene,
                     float exposure, double now) {
    auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    glDisable(GL_CULL_FACE);
    // Lets the vertex shader set each point's size, which the fixed point size would otherwise
    // override.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glUseProgram(program);
    glUniform1f(at("uExposure"), exposure);
    glUniformMatrix4fv(at("uView"), 1, GL_FALSE, view.view.m);
    glUniformMatrix4fv(at("uProj"), 1, GL_FALSE, view.proj.m);
    glUniform1f(at("uPixelsPerUnit"), view.pixelsPerUnit);
    glUniform2f(at("uFog"), scene.fogStart, scene.fogEnd);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    for (Node* e : emitters) {
        const ParticleSystem& ps = *e->particleSystem;
        // An emitter with no particles gets no upload and no draw.
        if (ps.particles().empty()) continue;
        data_.clear();
        for (const auto& p : ps.particles()) {
            const Vec3 place = ps.positionOf(p, now);
            const Vec3 c = linear(p.color);
            // Each particle fades in and out over the ends of its life.
            const double age = (now - p.birth) / ps.lifeSpan;
            // The fade climbs over the first tenth of a life and falls over the last fifth. For
            // example, age 0.05 gives min(0.5, 4.75) = 0.5, age 0.5 gives min(5, 2.5), clamped to
            // 1, and age 0.9 gives 0.5.
            const float fade = static_cast<float>(std::clamp(std::min(age / 0.1, (1 - age) / 0.2), 0.0, 1.0));
            data_.insert(data_.end(), {place.x, place.y, place.z, c.x, c.y, c.z, p.opacity * fade, p.size});
        }
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data_.size() * sizeof(float)), data_.data(),
                     GL_STREAM_DRAW);
        const bool additive = ps.blending == Blending::additive;
        glUniform1i(at("uAdditive"), additive ? 1 : 0);
        // The source factor is one in both modes, so the shader's colour is added as it is. Over
        // blending also scales what lies behind by one minus the particle's alpha, while additive
        // blending keeps what lies behind whole.
        glBlendFunc(GL_ONE, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(data_.size() / 8));
    }
    // Blending and the depth test are not turned on here, so they stay as the caller left them.
    // These lines leave the state the header promises for whatever draws next.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}

}  // namespace quelm::diorama
