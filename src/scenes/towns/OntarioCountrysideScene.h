#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// Wheat fields at dusk: a violet-to-orange sky with clouds and stars over a treeline, golden fields
// of swaying wheat, a gravel road between a fence and power poles, a barn, a farmhouse, hay bales,
// wildflowers and fireflies, under a vignette. A click sends a gust of wind across the wheat.
class OntarioCountrysideScene final : public CanvasScene {
public:
    struct StarData {
        double x, y, brightness, size, twinkleRate, twinklePhase;
    };
    struct CloudData {
        double x, y, width, height, speed, opacity;
    };
    struct PowerPole {
        double x, height;
    };
    struct HayBale {
        double cx, cy, radius, rotation, depth;
    };
    struct Firefly {
        double baseX, baseY, driftRadius, blinkRate, blinkPhase, driftPhaseX, driftPhaseY, brightness;
    };
    struct Wildflower {
        double x, y;
        int petalCount;
        double size, hue, swayPhase;
    };
    struct FencePost {
        double x, height;
    };
    struct WindGust {
        double startTime, originX, strength;
    };

    static constexpr std::uint64_t seed = 1989;
    static constexpr std::uint64_t wheatSeed = 198907;
    static constexpr std::uint64_t farTreeSeed = 198942;
    static constexpr std::uint64_t nearTreeSeed = 198943;
    static constexpr double px = 2;
    static constexpr double gustLife = 3;    // a gust's visible span
    static constexpr double gustMemory = 4;  // how long a click keeps a gust in the list

    OntarioCountrysideScene(InteractionState& interaction, const Clock& clock);

    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<CloudData>& clouds() const { return clouds_; }
    const std::vector<PowerPole>& powerPoles() const { return powerPoles_; }
    const std::vector<HayBale>& hayBales() const { return hayBales_; }
    const std::vector<Firefly>& fireflies() const { return fireflies_; }
    const std::vector<Wildflower>& wildflowers() const { return wildflowers_; }
    const std::vector<FencePost>& fencePosts() const { return fencePosts_; }
    const std::vector<WindGust>& windGusts() const { return windGusts_; }

    // The lean in points of a wheat stalk at fraction `across` of the width and `base` of the height.
    double stalkLean(double across, double base, double t) const;

protected:
    void setup() override { generate(); }
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override { addWindGust(); }
    // The sky and the fields cover the whole canvas.
    std::optional<Color> background() const override { return std::nullopt; }

private:
    void generate();
    void addWindGust();

    void drawSky(GraphicsContext& ctx, Size size) const;
    void drawClouds(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawDistantTreeline(GraphicsContext& ctx, Size size, double t) const;
    void drawFields(GraphicsContext& ctx, Size size, double t) const;
    void drawGravelRoad(GraphicsContext& ctx, Size size) const;
    void drawFencePosts(GraphicsContext& ctx, Size size) const;
    void drawPowerLines(GraphicsContext& ctx, Size size) const;
    void drawBarn(GraphicsContext& ctx, Size size) const;
    void drawFarmhouse(GraphicsContext& ctx, Size size, double t) const;
    void drawHayBales(GraphicsContext& ctx, Size size) const;
    void drawWildflowers(GraphicsContext& ctx, Size size, double t) const;
    void drawFireflies(GraphicsContext& ctx, Size size, double t) const;
    void drawVignette(GraphicsContext& ctx, Size size) const;

    std::vector<StarData> stars_;
    std::vector<CloudData> clouds_;
    std::vector<PowerPole> powerPoles_;
    std::vector<HayBale> hayBales_;
    std::vector<Firefly> fireflies_;
    std::vector<Wildflower> wildflowers_;
    std::vector<FencePost> fencePosts_;
    std::vector<WindGust> windGusts_;
};

}  // namespace quelm
