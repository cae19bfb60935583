#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// A quiet residential side street on a rainy evening, seen head-on: a blue dusk sky with cloud
// bands and stars, a distant city, utility poles and wires, a wooden house with a lit window, a
// block wall with a gate, a corner shop, bushes, the wet street with puddles, rain, a street lamp
// and a vignette. A click sends three widening splash rings across the street where it lands.
class ShimizuEveningScene final : public CanvasScene {
public:
    struct StarData {
        double x, y, brightness, size, phase;
    };
    struct RaindropData {
        double x, speed, length, phase;
    };
    struct Scratch {
        double dx, dy, angle;
    };
    struct BushData {
        double x, y, rx, ry;
        std::vector<Scratch> scratches;
    };
    struct PuddleSplash {
        double birth, x, y;
    };
    struct GrassTuft {
        double x, height;
    };

    static constexpr std::uint64_t seed = 1990;
    static constexpr std::uint64_t grassSeed = 199042;
    static constexpr std::size_t splashCap = 12;
    static constexpr double splashLife = 2;

    ShimizuEveningScene(InteractionState& interaction, const Clock& clock);

    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<RaindropData>& raindrops() const { return raindrops_; }
    const std::vector<BushData>& bushes() const { return bushes_; }
    const std::vector<PuddleSplash>& puddleSplashes() const { return puddleSplashes_; }

    // Where the grass tufts stand along the street's edge on a canvas w points wide: the same
    // places every frame, from the grass seed.
    static std::vector<GrassTuft> grassTufts(double w);

protected:
    void setup() override { generate(); }
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override { addSplash(); }
    // The sky covers the whole canvas.
    std::optional<Color> background() const override { return std::nullopt; }

private:
    void generate();
    void addSplash();

    void drawSky(GraphicsContext& ctx, double w, double h, double t) const;
    void drawDistantCity(GraphicsContext& ctx, double w, double h) const;
    void drawUtilityPoles(GraphicsContext& ctx, double w, double h) const;
    void drawWires(GraphicsContext& ctx, double w, double h, double t) const;
    void drawMainHouse(GraphicsContext& ctx, double w, double h, double t) const;
    void drawWall(GraphicsContext& ctx, double w, double h) const;
    void drawShop(GraphicsContext& ctx, double w, double h, double t) const;
    void drawBushes(GraphicsContext& ctx, double w, double h, double t) const;
    void drawGround(GraphicsContext& ctx, double w, double h, double t) const;
    void drawPuddles(GraphicsContext& ctx, double w, double h, double t) const;
    void drawSplashes(GraphicsContext& ctx, double t) const;
    void drawRain(GraphicsContext& ctx, double w, double h, double t) const;
    void drawStreetLamp(GraphicsContext& ctx, double w, double h, double t) const;
    void drawVignette(GraphicsContext& ctx, double w, double h) const;

    std::vector<StarData> stars_;
    std::vector<RaindropData> raindrops_;
    std::vector<BushData> bushes_;
    std::vector<PuddleSplash> puddleSplashes_;
};

}  // namespace quelm
