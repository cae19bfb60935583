/*
 * Keeps the picker's state between frames. Each orb's currentness animates from whatever it shows
 * at the moment of a change, and beginShowing resets the scroll, hover and focus for a fresh
 * showing.
 */
#include "host/PickerState.h"

#include <algorithm>

#include "host/HostTiming.h"

namespace quelm {

PickerState::PickerState(SceneKind current) { currentness_[current.index()] = Animation::constant(1); }

void PickerState::beginShowing() {
    inserting = true;
    scroll = 0;
    hoveredOrb.reset();
    focusedOrb.reset();
}

void PickerState::setCurrent(SceneKind current, double now) {
    const AnimationSpec spec = host_timing::orbChange;
    for (std::size_t i = 0; i < SceneKind::count; ++i) {
        const double target = i == current.index() ? 1 : 0;
        Animation& a = currentness_[i];
        // Only orbs whose target changes restart, so calling again with the same current leaves
        // running animations undisturbed.
        if (a.to != target) a = {a.valueAt(now), target, now, spec.duration, spec.curve};
    }
}

OrbWeights PickerState::weights(std::optional<double> at) const {
    OrbWeights w{};
    // With no time given, the targets are returned, so layout can use the sizes the orbs are
    // heading to.
    for (std::size_t i = 0; i < SceneKind::count; ++i) w[i] = at ? currentness_[i].valueAt(*at) : currentness_[i].to;
    return w;
}

void PickerState::scrollBy(double delta, double maxScroll) { scroll = std::clamp(scroll + delta, 0.0, maxScroll); }

}  // namespace quelm
