#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "canvas/Surface.h"
#include "core/Clock.h"
#include "core/InteractionState.h"
#include "scenes/common/SceneView.h"

namespace quelm::testing {

// One scene on a manual clock that starts at 0, already on screen.
template <typename Scene>
class SceneFixture : public ::testing::Test {
protected:
    ManualClock clock{0};
    InteractionState interaction;
    Scene scene{interaction, clock};

    void SetUp() override { scene.appear(); }

    // A click released at `p` when the clock reads `seconds`.
    void tapAt(double seconds, Point p) {
        clock.set(seconds);
        interaction.registerTap(p);
    }
    // A click the host could not place: the count changes, the location stays unknown.
    void tapWithoutLocation() { interaction.setTapCount(interaction.tapCount() + 1); }

    // The frame at scene time t of a copy of the scene that has seen no click.
    static Surface untouchedFrame(int width, int height, double t) {
        ManualClock otherClock(0);
        InteractionState otherInteraction;
        Scene other(otherInteraction, otherClock);
        other.setViewSize({double(width), double(height)});
        other.appear();
        Surface frame(width, height);
        other.render(frame, t);
        return frame;
    }
};

// Sum of the colour channels of one pixel (premultiplied, gamma-encoded).
inline float brightnessAt(const Surface& s, int x, int y) {
    const float* px = s.pixels() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width()) + x) * 4;
    return px[0] + px[1] + px[2];
}

// The pixels a scene view renders at clock time `now` on a canvas of w × h points.
inline std::vector<float> renderPixels(SceneView& scene, int w, int h, double now) {
    Surface surface(w, h, 1);
    scene.render(surface, now);
    return {surface.pixels(), surface.pixels() + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4};
}

inline bool sameImage(const Surface& a, const Surface& b) {
    const std::size_t n = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.height()) * 4;
    return a.width() == b.width() && a.height() == b.height() && std::equal(a.pixels(), a.pixels() + n, b.pixels());
}

}  // namespace quelm::testing
