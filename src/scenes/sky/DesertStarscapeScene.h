#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"
#include "scenes/common/ShootingStars.h"

namespace quelm {

// A clear desert night: a violet sky warming to the horizon, the Milky Way, twinkling stars with
// glints, shooting stars, heat shimmer, three dune ridges and drifting sand. A click glows on the
// sand, spreads four flattened rings and lifts eighteen sparks.
class DesertStarscapeScene final : public CanvasScene {
public:
    struct Star {
        double x, y;
        double brightness;
        double size;
        double rate;
        double offset;
        double warmth;
    };
    struct SandRipple {
        std::uint64_t id;
        double x, y;
        double birth;
        std::uint64_t seed;
    };
    // Eighteen per tap; the primary colour is gold, the other pale amber.
    using Sparks = TapParticles<18>;

    static constexpr std::uint64_t seed = 0xDE5E47;
    static constexpr std::size_t rippleCap = 8;
    static constexpr double rippleLifetime = 7;

    DesertStarscapeScene(InteractionState& interaction, const Clock& clock);

    const std::vector<Star>& stars() const { return stars_; }
    const std::vector<SandRipple>& ripples() const { return ripples_; }

    // The sparks of `ripple` at scene time t; an entry is empty where that spark has died.
    static Sparks sparksAt(const SandRipple& ripple, double t);
    static std::optional<ShootingStar> shootingStar(int slot, Size size, double t);
    // The top edge of dune i (0 far .. 2 near) at scene time t, as drawn: the x of its points and their y.
    static std::vector<Point> duneRidge(int dune, Size size, double t);
    // Where sand grain k lies at scene time t (its corner) and its diameter.
    struct Grain {
        Point corner;
        double size;
        double opacity;
    };
    static std::array<Grain, 45> sandAt(Size size, double t);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;

private:
    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawMilkyWay(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawShootingStars(GraphicsContext& ctx, Size size, double t) const;
    void drawShimmer(GraphicsContext& ctx, Size size, double t) const;
    void drawDunes(GraphicsContext& ctx, Size size, double t) const;
    void drawSand(GraphicsContext& ctx, Size size, double t) const;
    void drawRipples(GraphicsContext& ctx, Size size, double t) const;

    std::vector<Star> stars_;
    std::vector<SandRipple> ripples_;
    RecordIds ids_;
};

}  // namespace quelm
