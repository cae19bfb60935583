#pragma once

#include <memory>

namespace quelm::diorama {

// The process's one OpenGL 3.3 core context, made through EGL with no window: Mesa's surfaceless
// platform first, then the GPU devices, then the default display. It renders only into framebuffer
// objects, on the thread that calls `makeCurrent`.
class GlContext {
public:
    // The shared context, or none when this machine offers no usable OpenGL. Creation is tried once.
    static std::shared_ptr<GlContext> shared();
    // Pretends that no context can be made (or lifts that), so the no-OpenGL path can be exercised.
    static void simulateUnavailable(bool unavailable);

    bool makeCurrent();
    ~GlContext();

    struct Handles;
    explicit GlContext(std::unique_ptr<Handles> h);

private:
    std::unique_ptr<Handles> h_;
};

}  // namespace quelm::diorama
