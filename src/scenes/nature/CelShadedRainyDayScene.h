#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// A cartoon meadow on a rainy day in flat bands with ink outlines: clouds, stepped hills, puddles
// with ripples, growing flowers with water drops and pixie dust, and rain that thickens over time
// and with every click. A click also sets off a bloom of rings and specks at the click point.
class CelShadedRainyDayScene final : public CanvasScene {
public:
    struct FlowerData {
        double x, y, petalR, petalG, petalB, leafG, stemH, size, swayPhase, swayAmp;
        std::int64_t petalCount;
        double leafSide;
    };
    struct CloudData {
        double y, w, h, speed, shade, xOffset;
    };
    struct PuddleData {
        double cx, cy, rx, ry, shade;
    };
    struct Bloom {
        std::uint64_t id;
        double x, y, birth;
    };
    struct RainBurst {
        double birth;
    };
    // One dust speck of a bloom as drawn at a given age; `colourIndex` indexes the bloom dust colours.
    struct Speck {
        int index;
        Point center;
        double diameter;
        int colourIndex;
        double opacity;
    };

    static constexpr std::size_t bloomCap = 8;
    static constexpr std::size_t rainBurstCap = 4;
    static constexpr double bloomLifetime = 5.0;
    static constexpr double rainBurstLifetime = 5.0;

    static constexpr std::uint64_t seed = 9933;

    CelShadedRainyDayScene(InteractionState& interaction, const Clock& clock);

    const std::vector<FlowerData>& flowers() const { return flowers_; }
    const std::vector<CloudData>& clouds() const { return clouds_; }
    const std::vector<PuddleData>& puddles() const { return puddles_; }
    const std::vector<Bloom>& blooms() const { return blooms_; }
    const std::vector<RainBurst>& rainBursts() const { return rainBursts_; }

    // How heavy the rain is at scene time t (0..1), and how strong the pixie dust is (0..1).
    double rainIntensity(double t) const;
    double dustIntensity(double t) const;
    // How far the flowers have grown at scene time t: 0.15 at first, 1 from 8 s on.
    static double growth(double t);
    // The number of rain drops drawn at intensity I.
    static int rainDropCount(double intensity);
    // The ridge heights of the far (k = 0) and near (k = 1) hills at the 61 sample points.
    static std::vector<Point> hillRidge(Size size, int k);
    // The living dust specks of a bloom at age a; a speck past its life takes no colour draw, so the
    // specks after it shift.
    static std::vector<Speck> bloomSpecks(const Bloom& bloom, double a);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return std::nullopt; }

private:
    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawClouds(GraphicsContext& ctx, Size size, double t) const;
    void drawDistantHills(GraphicsContext& ctx, Size size, double t) const;
    void drawGround(GraphicsContext& ctx, Size size, double t) const;
    void drawPuddles(GraphicsContext& ctx, Size size, double t) const;
    void drawPuddleRipples(GraphicsContext& ctx, Size size, double t) const;
    void drawFlowerStems(GraphicsContext& ctx, Size size, double t) const;
    void drawFlowerLeaves(GraphicsContext& ctx, Size size, double t) const;
    void drawFlowerPetals(GraphicsContext& ctx, Size size, double t) const;
    void drawDropletsOnPetals(GraphicsContext& ctx, Size size, double t) const;
    void drawPixieDust(GraphicsContext& ctx, Size size, double t) const;
    void drawBlooms(GraphicsContext& ctx, Size size, double t) const;
    void drawBloom(GraphicsContext& ctx, const Bloom& bloom, double age) const;
    void drawRain(GraphicsContext& ctx, Size size, double t) const;
    void drawCelOutlineOverlay(GraphicsContext& ctx, Size size, double t) const;

    std::vector<FlowerData> flowers_;
    std::vector<CloudData> clouds_;
    std::vector<PuddleData> puddles_;
    std::vector<Bloom> blooms_;
    std::vector<RainBurst> rainBursts_;
    RecordIds ids_;
};

}  // namespace quelm
