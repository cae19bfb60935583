#pragma once

#include <optional>

#include "core/Easing.h"

namespace quelm {

// The animation a state change is made in: its duration and curve.
struct AnimationSpec {
    double duration = 0;
    Curve curve = Curve::linear;
};

// A layer of the host that comes and goes: while it is being removed it stays on screen until
// its transition has run out. `shown` is the transition's progress, 1 fully in, 0 gone; a new
// change starts from the value shown at that moment.
class LayerPresence {
public:
    explicit LayerPresence(bool present = false) : present_(present), shown_(Animation::constant(present ? 1 : 0)) {}

    void set(bool present, double now, std::optional<AnimationSpec> animation = std::nullopt) {
        if (present == present_) return;
        present_ = present;
        animateTo(present ? 1 : 0, now, animation);
    }

    bool present() const { return present_; }
    double shown(double now) const { return shown_.valueAt(now); }
    // Drawn while present, and while the removal's transition still shows something.
    bool visible(double now) const { return present_ || shown(now) > 0; }

private:
    void animateTo(double target, double now, std::optional<AnimationSpec> animation) {
        if (!animation || animation->duration <= 0) {
            shown_ = Animation::constant(target);
            return;
        }
        shown_ = {shown_.valueAt(now), target, now, animation->duration, animation->curve};
    }

    bool present_;
    Animation shown_;
};

}  // namespace quelm
