#pragma once

#include <cstddef>

#include "core/Geometry.h"

namespace quelm::detail {

struct Command;

// An unclipped solid rectangle up to kNarrowRectColumns wide that keeps its columns in registers,
// two pixels a vector: each with the colour at its coverage times a row's and what it leaves of the
// pixel below (d = colour + d·keep: the sums of over(), rounded alike). They are weighed once for
// the fully covered rows and once for each partly covered one.
using NarrowPainter = void (*)(float* row, std::ptrdiff_t stride, const Command& c, IntRect area);
inline constexpr int kNarrowRectColumns = 8;

// The AVX2 painters, indexed by width (0 .. kNarrowRectColumns).
const NarrowPainter* narrowRectPaintersAvx2();

}  // namespace quelm::detail
