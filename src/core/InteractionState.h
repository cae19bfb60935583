#pragma once

#include <cstdint>
#include <optional>

#include "core/Geometry.h"
#include "core/Signal.h"

namespace quelm {

// The host's record of clicks, shared by every live scene of one window. Only the host writes it.
class InteractionState {
public:
    enum class Field { tapLocation, tapCount };

    const std::optional<Point>& tapLocation() const { return tapLocation_; }
    std::int64_t tapCount() const { return tapCount_; }

    void setTapLocation(std::optional<Point> location);
    void setTapCount(std::int64_t count);

    // One click released at `location`: the location is written first, then the count grows by one,
    // so observers of the count always find the new location in place.
    void registerTap(Point location);

    // Called after every write, with the field that was written.
    Signal<Field>& changed() { return changed_; }

private:
    std::optional<Point> tapLocation_;
    std::int64_t tapCount_ = 0;
    Signal<Field> changed_;
};

}  // namespace quelm
