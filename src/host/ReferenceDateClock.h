#pragma once

#include "core/Clock.h"

namespace quelm {

// The wall clock as seconds since 1 January 2001, 00:00:00 UTC: the phase of the launch glow's
// breath and of the picker's orbs, which differ from one launch to the next.
class ReferenceDateClock final : public Clock {
public:
    double now() const override;
};

}  // namespace quelm
