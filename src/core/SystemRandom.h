#pragma once

#include "core/SplitMix64.h"

namespace quelm {

// Unseeded, non-reproducible randomness for the few reactions that must differ from copy to copy
// of a scene. The result is a generator seeded from a per-thread engine that is itself seeded from
// the operating system, so the usual draw forms (rangeDraw, unitDraw, ...) apply to it unchanged:
//     SplitMix64 rng = systemRandom();
//     double angle = rangeDraw(rng, -0.3, 0.3);
SplitMix64 systemRandom();

}  // namespace quelm
