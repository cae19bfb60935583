#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// The Main Street of a prairie town at sunset: a warm dusk sky with stars and clouds, the prairie
// with a water tower, a grain elevator and a church, storefronts with lit windows, a diner with a
// blinking sign, trees, street lamps, fireflies and a vignette. A click releases a firefly that
// rises and sways from the click point for eight seconds.
class MinnesotaSmallTownScene final : public CanvasScene {
public:
    struct StarData {
        double x, y, brightness, size, twinkleRate, phase;
    };
    struct BuildingData {
        double x, width, height, roofPeak, hue;
        bool hasLitWindow;
        std::int64_t windowRows, windowCols;
    };
    struct TreeData {
        double x, trunkH, canopyR, swayPhase, depth;
    };
    struct FireflyData {
        double baseX, baseY, driftR, blinkRate, phase, driftPX, driftPY;
    };
    struct ExtraFirefly {
        double birth, originX, originY;
    };

    static constexpr std::uint64_t seed = 1936;
    static constexpr std::size_t extraFireflyCap = 12;
    static constexpr double extraFireflyLife = 8;

    MinnesotaSmallTownScene(InteractionState& interaction, const Clock& clock);

    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<BuildingData>& buildings() const { return buildings_; }
    const std::vector<TreeData>& trees() const { return trees_; }
    const std::vector<FireflyData>& fireflies() const { return fireflies_; }
    const std::vector<ExtraFirefly>& extraFireflies() const { return extraFireflies_; }

    // A click firefly's brightness at an age: up over half a second to 3, then down to 0 at 8 s.
    static double extraFireflyBrightness(double age);

protected:
    void setup() override { generate(); }
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override { addFirefly(); }
    // The sky gradient covers the whole canvas.
    std::optional<Color> background() const override { return std::nullopt; }

private:
    void generate();
    void addFirefly();

    void drawSky(GraphicsContext& ctx, double w, double h, double t) const;
    void drawStars(GraphicsContext& ctx, double w, double h, double t) const;
    void drawClouds(GraphicsContext& ctx, double w, double h, double t) const;
    void drawDistantPrairie(GraphicsContext& ctx, double w, double h) const;
    void drawWaterTower(GraphicsContext& ctx, double w, double h) const;
    void drawGrainElevator(GraphicsContext& ctx, double w, double h) const;
    void drawChurch(GraphicsContext& ctx, double w, double h, double t) const;
    void drawMainStreet(GraphicsContext& ctx, double w, double h) const;
    void drawBuildings(GraphicsContext& ctx, double w, double h, double t) const;
    void drawDiner(GraphicsContext& ctx, double w, double h, double t) const;
    void drawTrees(GraphicsContext& ctx, double w, double h, double t) const;
    void drawStreetLamps(GraphicsContext& ctx, double w, double h, double t) const;
    void drawFireflies(GraphicsContext& ctx, double w, double h, double t) const;
    void drawVignette(GraphicsContext& ctx, double w, double h) const;

    std::vector<StarData> stars_;
    std::vector<BuildingData> buildings_;
    std::vector<TreeData> trees_;
    std::vector<FireflyData> fireflies_;
    std::vector<ExtraFirefly> extraFireflies_;
};

}  // namespace quelm
