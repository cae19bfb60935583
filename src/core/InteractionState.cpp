/*
 * Each setter stores its field and then emits changed_ with that field, so registerTap emits
 * twice: once for the location, then once for the count.
 */
#include "core/InteractionState.h"

namespace quelm {

void InteractionState::setTapLocation(std::optional<Point> location) {
    tapLocation_ = location;
    changed_.emit(Field::tapLocation);
}

void InteractionState::setTapCount(std::int64_t count) {
    tapCount_ = count;
    changed_.emit(Field::tapCount);
}

void InteractionState::registerTap(Point location) {
    setTapLocation(location);
    setTapCount(tapCount_ + 1);
}

}  // namespace quelm
