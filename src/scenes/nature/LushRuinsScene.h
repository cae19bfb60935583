#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// Temple ruins overgrown by the rainforest: canopy and light shafts, a distant stepped temple, a
// waterfall, a ruined stairway with columns and vines, moss, roots, puddles, steam, drips,
// butterflies and a humid haze. A click raises a gust: a glow, scattering leaves and droplets, and
// a push on every vine. Every decoration comes from a stream re-created from a fixed seed on
// every frame, so nothing is generated or stored but the gusts.
class LushRuinsScene final : public CanvasScene {
public:
    struct Gust {
        double x, y, birth;
    };
    // One leaf or droplet of a gust as drawn at a given age; empty where it has outlived its life.
    struct GustLeaf {
        Point position;
        double angle, length, green, opacity;
    };
    struct GustDroplet {
        Point center;
        double radius, opacity;
    };
    struct GustFrame {
        std::array<std::optional<GustLeaf>, 24> leaves;
        std::array<std::optional<GustDroplet>, 10> droplets;
    };

    static constexpr std::uint64_t canopySeed = 0xCA40A1E;
    static constexpr std::uint64_t godRaySeed = 0xCA50A1E;
    static constexpr std::uint64_t templeSeed = 0xBDBDBD;
    static constexpr std::uint64_t mistSeed = 0x5A1A5B1;
    static constexpr std::uint64_t vineSeed = 0x71AE5B1;
    static constexpr std::uint64_t mossSeed = 0xA055B05;
    static constexpr std::uint64_t crackSeed = 0xC4ACB5;
    static constexpr std::uint64_t puddleSeed = 0xA0DD1E5;
    static constexpr std::uint64_t steamSeed = 0x57EA4B1;
    static constexpr std::uint64_t dripSeed = 0xDB1A5B1;
    static constexpr std::uint64_t butterflySeed = 0xBF10EEE;
    static constexpr std::size_t gustCap = 8;
    static constexpr double gustLifetime = 5.5;

    LushRuinsScene(InteractionState& interaction, const Clock& clock);

    const std::vector<Gust>& gusts() const { return gusts_; }
    // The rightward push on every vine at scene time t, summed over the gusts younger than 2.5 s.
    double currentGustAt(double t) const;
    // The leaves and droplets of a gust at the given age, from the gust's own stream.
    static GustFrame gustFrame(const Gust& gust, double age);
    // Fills the full-width band y0..y1 with a vertical linear gradient through opaque, evenly spaced
    // `stops` (top to bottom), as one solid rectangle per pixel row: each row of such a gradient is
    // one colour, and a solid row costs a fraction of shading every pixel. A rotated or sheared
    // context gets the gradient itself.
    static void fillVerticalGradient(GraphicsContext& ctx, double width, double y0, double y1,
                                     std::span<const Color> stops);

protected:
    void setup() override {}
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.02, 0.06, 0.03); }

private:
    void drawCanopy(GraphicsContext& ctx, Size size, double t) const;
    void drawGodRays(GraphicsContext& ctx, Size size, double t) const;
    void drawDistantTemple(GraphicsContext& ctx, Size size, double t) const;
    void drawWaterfall(GraphicsContext& ctx, Size size, double t) const;
    void drawWaterfallStreams(GraphicsContext& ctx, double wfX, double wfTop, double wfBot, double wfW, double t) const;
    void drawWaterfallMist(GraphicsContext& ctx, double wfX, double wfBot, double t) const;
    void drawMidgroundRuins(GraphicsContext& ctx, Size size, double t) const;
    void drawVines(GraphicsContext& ctx, Size size, double t) const;
    void drawMoss(GraphicsContext& ctx, Size size, double t) const;
    void drawTreeRoots(GraphicsContext& ctx, Size size, double t) const;
    void drawForegroundStone(GraphicsContext& ctx, Size size, double t) const;
    void drawPuddles(GraphicsContext& ctx, Size size, double t) const;
    void drawSteam(GraphicsContext& ctx, Size size, double t) const;
    void drawDrips(GraphicsContext& ctx, Size size, double t) const;
    void drawButterflies(GraphicsContext& ctx, Size size, double t) const;
    void drawLeafGusts(GraphicsContext& ctx, Size size, double t) const;
    void drawHumidityHaze(GraphicsContext& ctx, Size size, double t) const;

    std::vector<Gust> gusts_;
};

}  // namespace quelm
