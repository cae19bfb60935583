#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// A pixel-art garden by the sea on a grey day: banded sky, blocky clouds, a windmill, hills, grass,
// nodding flowers, butterflies and thin rain, mostly snapped to a 4-point grid. A click sets off a
// bloom of petals at the click point.
class RetroGardenScene final : public CanvasScene {
public:
    struct FlowerData {
        double x, y, stemH, r, g, b, swayPhase, swaySpeed, size;
    };
    struct GrassData {
        double x, y, height, shade, swayPhase;
    };
    struct ButterflyData {
        double bx, by, r, g, b, phX, phY, wSpeed, wngSpeed;
    };
    struct CloudData {
        double baseY, w, h, speed, shade, x;
    };
    struct Bloom {
        std::uint64_t id;
        double x, y, birth;
        std::uint64_t seed;
    };
    // One petal of a bloom as drawn at a given age: `index` picks its colour (index mod 6).
    struct Petal {
        int index;
        Rect bounds;
        double opacity;
    };

    static constexpr double px = 4.0;  // one grid pixel, in points
    static constexpr std::size_t bloomCap = 8;
    static constexpr double bloomLifetime = 6.0;

    static constexpr std::uint64_t seed = 7742;

    RetroGardenScene(InteractionState& interaction, const Clock& clock);

    const std::vector<FlowerData>& flowers() const { return flowers_; }
    const std::vector<GrassData>& grass() const { return grass_; }
    const std::vector<ButterflyData>& butterflies() const { return butterflies_; }
    const std::vector<CloudData>& clouds() const { return clouds_; }
    const std::vector<Bloom>& blooms() const { return blooms_; }

    // The grid: the nearest multiple of px, halves away from zero.
    static double snap(double v);
    // The living petals of a bloom at age a, in drawing order.
    static std::vector<Petal> bloomPetals(const Bloom& bloom, double a);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return std::nullopt; }

private:
    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawClouds(GraphicsContext& ctx, Size size, double t) const;
    void drawOcean(GraphicsContext& ctx, Size size, double t) const;
    void drawDistantHills(GraphicsContext& ctx, Size size, double t) const;
    void drawWindmill(GraphicsContext& ctx, Size size, double t) const;
    void drawMidHills(GraphicsContext& ctx, Size size, double t) const;
    void drawGrass(GraphicsContext& ctx, Size size, double t) const;
    void drawFlowers(GraphicsContext& ctx, Size size, double t) const;
    void drawButterflies(GraphicsContext& ctx, Size size, double t) const;
    void drawBlooms(GraphicsContext& ctx, Size size, double t) const;
    void drawForeground(GraphicsContext& ctx, Size size, double t) const;
    void drawRain(GraphicsContext& ctx, Size size, double t) const;
    void drawBloom(GraphicsContext& ctx, const Bloom& bloom, double age) const;

    std::vector<FlowerData> flowers_;
    std::vector<GrassData> grass_;
    std::vector<ButterflyData> butterflies_;
    std::vector<CloudData> clouds_;
    std::vector<Bloom> blooms_;
    RecordIds ids_;
};

}  // namespace quelm
