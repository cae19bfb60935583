#pragma once

#include <array>
#include <optional>

#include "core/Easing.h"
#include "core/SceneKind.h"
#include "host/ScenePicker.h"

namespace quelm {

// What the picker remembers between frames: whether it was last inserted (rather than removed),
// its row's scroll, the orb under the pointer, the orb the keyboard is on, and how current each orb
// looks (animated).
class PickerState {
public:
    explicit PickerState(SceneKind current);

    // A fresh showing: the row starts at its leading end with no orb hovered or focused.
    void beginShowing();
    // Each orb animates towards 1 if it is `current`, else towards 0.
    void setCurrent(SceneKind current, double now);
    // How current each orb looks at a time (animated), or is about to be (none).
    OrbWeights weights(std::optional<double> at) const;
    // Scrolls the row by `delta`, kept within 0..maxScroll.
    void scrollBy(double delta, double maxScroll);

    bool inserting = false;
    double scroll = 0;
    std::optional<int> hoveredOrb;
    std::optional<int> focusedOrb;  // while set, the keyboard is in the row and holds the picker

private:
    std::array<Animation, SceneKind::count> currentness_{};
};

}  // namespace quelm
