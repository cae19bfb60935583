#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "canvas/GraphicsContext.h"
#include "core/Geometry.h"
#include "core/SceneKind.h"

namespace quelm {

using OrbWeights = std::array<double, SceneKind::count>;  // 1 for the current orb, 0 for others

// Where the picker's parts stand in the window: the capsule at the bottom, the scrolling row of
// orbs inside it, and each orb's frame after scrolling.
struct PickerGeometry {
    Rect capsule;
    Rect viewport;  // the horizontal scroll view
    double contentWidth = 0;
    double maxScroll = 0;
    std::array<Rect, SceneKind::count> orbs{};

    bool orbVisible(std::size_t i) const;
    // The scroll nearest to `scroll` at which orb i, with the row's padding beside it, is in view.
    double scrollShowing(std::size_t i, double scroll) const;
};

// `currentness` animates each orb between its plain (0) and current (1) look; `scroll` is the
// row's offset from its leading end.
PickerGeometry pickerGeometry(Size view, const OrbWeights& currentness, double scroll);

// The picker's transition: on insertion it rises from 20 points below and grows from 0.85, on
// removal it shrinks to 0.95; both fade. `shown` runs 0 to 1.
struct PickerTransition {
    double shown = 1;
    bool inserting = true;
};

// Draws the capsule and the orbs, with the keyboard's focus ring around `focused` when set; `t` is
// wall-clock seconds since 1 January 2001.
void drawPicker(GraphicsContext& ctx, Size view, const PickerGeometry& g, const OrbWeights& currentness, double t,
                PickerTransition transition, std::optional<std::size_t> focused = std::nullopt);

}  // namespace quelm
