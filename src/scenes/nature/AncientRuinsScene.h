#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// A ruined colonnade at night under a starry sky with slow aurora ribbons, a dark ridge, drifting
// mist, wandering fireflies and golden dust. A click releases a glow, a widening ring and a swarm
// of fireflies at the click point.
class AncientRuinsScene final : public CanvasScene {
public:
    struct Firefly {
        double bx, by, wander, speed, phase, brightness;
    };
    struct FlyBurst {
        std::uint64_t id;
        double x, y, birth;
    };

    // One fly of a burst as drawn at a given age.
    struct Fly {
        int index;
        Point center;
        double radius;
        double opacity;
    };

    static constexpr std::size_t burstCap = 8;
    static constexpr double burstLifetime = 7.0;

    static constexpr std::uint64_t seed = 11432641;

    AncientRuinsScene(InteractionState& interaction, const Clock& clock);

    const std::vector<Firefly>& fireflies() const { return fireflies_; }
    const std::vector<FlyBurst>& bursts() const { return bursts_; }

    // The left edge of mist band i at scene time t on a canvas of width W.
    static double mistLeftEdge(int i, double W, double t);
    // The living flies of a burst at age A, in drawing order; a fly past its life takes no eighth
    // draw, so the flies after it shift.
    static std::vector<Fly> burstFlies(const FlyBurst& burst, double A);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;

private:
    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawAurora(GraphicsContext& ctx, Size size, double t) const;
    void drawMountains(GraphicsContext& ctx, Size size) const;
    void drawRuins(GraphicsContext& ctx, Size size, double t) const;
    void drawRuinsGround(GraphicsContext& ctx, Size size, double groundY) const;
    void drawMist(GraphicsContext& ctx, Size size, double t) const;
    void drawFireflies(GraphicsContext& ctx, Size size, double t) const;
    void drawBursts(GraphicsContext& ctx, Size size, double t) const;
    void drawBurst(GraphicsContext& ctx, const FlyBurst& burst, double age) const;
    void drawGoldenDust(GraphicsContext& ctx, Size size, double t) const;

    std::vector<Firefly> fireflies_;
    std::vector<FlyBurst> bursts_;
    RecordIds ids_;
};

}  // namespace quelm
