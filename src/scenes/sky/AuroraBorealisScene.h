#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// A northern winter night: aurora curtains over a banded sky with stars, two mountain ridges, a
// frozen lake with cracks and reflections, snow-capped pines, a cabin with smoke, drifting ice
// crystals and a frosty rim. A click sends a solar flare into the sky above the click.
class AuroraBorealisScene final : public CanvasScene {
public:
    struct PineTree {
        double x;
        double height;
        double width;
        double depth;
    };
    struct StarData {
        double x, y;
        double brightness;
        double size;
        double twinkleRate;
        double twinklePhase;
    };
    struct IceCrystal {
        double x, y;
        double size;
        double rotation;
        double driftX, driftY;
        double sparklePhase;
        int arms;
    };
    struct SolarFlare {
        std::uint64_t id;
        double x;  // fraction of the view's width
        double birth;
    };
    // Twelve per flare; the primary colour is green, the other violet.
    using Particles = TapParticles<12>;

    static constexpr std::uint64_t seed = 0xA0B0C0D0;
    static constexpr std::size_t flareCap = 8;
    static constexpr double flareLifetime = 7;

    AuroraBorealisScene(InteractionState& interaction, const Clock& clock);

    const std::vector<PineTree>& trees() const { return trees_; }
    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<IceCrystal>& crystals() const { return crystals_; }
    const std::vector<SolarFlare>& flares() const { return flares_; }

    // The falling particles of `flare` at scene time t; an entry is empty where that particle has
    // not started yet or has ended.
    static Particles particlesAt(const SolarFlare& flare, Size size, double t);
    // A crystal's center at scene time t, in points; it wraps at every edge.
    static Point crystalCenter(const IceCrystal& crystal, Size size, double t);
    // The 41 ridge points of mountain ridge 0 (back) or 1 (front).
    static std::array<Point, 41> ridgePoints(int ridge, Size size);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;

private:
    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawAurora(GraphicsContext& ctx, Size size, double t) const;
    void drawFlares(GraphicsContext& ctx, Size size, double t) const;
    void drawDistantMountains(GraphicsContext& ctx, Size size, double t) const;
    void drawLake(GraphicsContext& ctx, Size size, double t) const;
    void drawAuroraReflection(GraphicsContext& ctx, Size size, double t) const;
    void drawTrees(GraphicsContext& ctx, Size size, double t) const;
    void drawCabin(GraphicsContext& ctx, Size size, double t) const;
    void drawIceCrystals(GraphicsContext& ctx, Size size, double t) const;
    void drawFrostOverlay(GraphicsContext& ctx, Size size, double t) const;

    std::vector<PineTree> trees_;
    std::vector<StarData> stars_;
    std::vector<IceCrystal> crystals_;
    std::vector<SolarFlare> flares_;
    std::vector<PineTree> treesByDepth_;  // far ones first; sorted once, as they never change
    RecordIds ids_;
};

}  // namespace quelm
