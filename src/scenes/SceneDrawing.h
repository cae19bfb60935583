#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "canvas/Color.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Path.h"
#include "core/Geometry.h"

namespace quelm {

// A transparency group whose whole content is blurred by a Gaussian of standard deviation `radius`
// points before it is composited over what lies below.
template <typename Body>
void blurredLayer(GraphicsContext& ctx, double radius, Body&& body) {
    ctx.drawLayer([&](GraphicsContext& layer) {
        layer.addFilter(Filter::blur(radius));
        body(layer);
    });
}

// One round particle of a tap effect as drawn at a given moment; `primary` picks the first of the
// effect's two colours (a coin the particle draws from the tap's stream).
struct TapParticle {
    Point center;
    double radius;
    double opacity;
    bool primary;
};

// A tap's particles in stream order; an entry is empty where that particle is not drawn now.
template <std::size_t N>
using TapParticles = std::array<std::optional<TapParticle>, N>;

template <std::size_t N>
void fillTapParticles(GraphicsContext& ctx, const TapParticles<N>& particles, Color primary, Color secondary) {
    for (const std::optional<TapParticle>& p : particles) {
        if (!p) continue;
        ctx.fill(Path::disc(p->center, p->radius), (p->primary ? primary : secondary).opacity(p->opacity));
    }
}

}  // namespace quelm
