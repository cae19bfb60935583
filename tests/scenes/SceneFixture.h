#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "canvas/Surface.h"
#include "core/Clock.h"
#include "core/InteractionState.h"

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
};

// Sum of the colour channels of one pixel (premultiplied, gamma-encoded).
inline float brightnessAt(const Surface& s, int x, int y) {
    const float* px = s.pixels() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width()) + x) * 4;
    return px[0] + px[1] + px[2];
}

}  // namespace quelm::testing
