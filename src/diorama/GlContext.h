#pragma once

#include <memory>
#include <string>

namespace quelm::diorama {

// The OpenGL 3.3 core context the renderers share, made through EGL with no window: Mesa's surfaceless
// platform first, then the GPU devices, then the default display. It renders only into framebuffer
// objects, on the thread that calls `makeCurrent`.
class GlContext {
public:
    // The shared context, made when none is kept; none when this machine offers no usable OpenGL
    // (creation fails only once).
    static std::shared_ptr<GlContext> shared();
    // Loads the driver now, on a thread of the caller's priority (see `window_priority`), for the
    // context made later; `shared()` waits for it. Once a process; nothing without OpenGL.
    static void loadDriverAhead();
    // Stops keeping the shared context: it goes with the last renderer that holds it, and all the
    // driver keeps for it (programs, their compiled forms, its buffers) with it.
    static void releaseShared();
    // Pretends that no context can be made (or lifts that), so the no-OpenGL path can be exercised.
    static void simulateUnavailable(bool unavailable);
    // Why a diorama could not be drawn in this process (no context, or one the driver could not draw
    // with), for tools that must not pass a black frame off as one; empty while none failed. The first
    // reason given is kept.
    static std::string failure();
    static void reportFailure(const std::string& why);

    // False, with the reason reported, where the driver could not be called safely: memory that has all but
    // run out (it crashes in an allocation that fails) or a context it will not make current.
    bool makeCurrent();
    ~GlContext();

    struct Handles;
    explicit GlContext(std::unique_ptr<Handles> h);

private:
    std::unique_ptr<Handles> h_;
};

}  // namespace quelm::diorama
