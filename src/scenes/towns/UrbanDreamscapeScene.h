#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// A pixel-art city on a rainy night: a banded violet sky, landmarks and lit skylines, blinking neon
// signs, a wet street with lamps and puddles, an elevated train, rain, scanlines and a faint dither,
// nearly all of it on a 3-point grid. A click flares the signs near it and ripples the street below.
class UrbanDreamscapeScene final : public CanvasScene {
public:
    struct NeonFlash {
        double x;
        double birth;
    };
    // One sign as drawn at a moment: its opacity factor (0 when not drawn) and its flare.
    struct SignState {
        double opacity;
        double flare;
    };

    static constexpr std::uint64_t starSeed = 203054510;
    static constexpr std::uint64_t distantSeed = 219523584;
    static constexpr std::uint64_t landmarkSeed = 195825210;
    static constexpr std::uint64_t skylineSeed = 262989076;
    static constexpr std::uint64_t puddleSeed = 10542573;
    static constexpr std::uint64_t rainSeed = 195104186;
    static constexpr std::uint64_t ditherSeed = 219865312;
    static constexpr std::size_t flashCap = 8;

    UrbanDreamscapeScene(InteractionState& interaction, const Clock& clock);

    const std::vector<NeonFlash>& neonFlashes() const { return neonFlashes_; }

    // Rounds down to the 3-point grid.
    static double snap(double v) { return std::floor(v / 3) * 3; }
    // Sign i on a canvas `width` wide at scene time t, under the given flashes.
    static SignState signState(int i, double width, double t, const std::vector<NeonFlash>& flashes);
    // The colour of sky band i (0 at the top).
    static Color skyBand(int i);
    // The left end of the elevated train's first car at scene time t.
    static double trainPosition(double width, double t);

protected:
    void setup() override {}
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.04, 0.02, 0.08); }

private:
    void drawSky(GraphicsContext& ctx, Size size) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawDistantSkyline(GraphicsContext& ctx, Size size) const;
    void drawLandmarks(GraphicsContext& ctx, Size size, double t) const;
    void drawMainSkyline(GraphicsContext& ctx, Size size, double t) const;
    void drawNeonSigns(GraphicsContext& ctx, Size size, double t) const;
    void drawStreetLevel(GraphicsContext& ctx, Size size, double t) const;
    void drawPuddles(GraphicsContext& ctx, Size size, double t) const;
    void drawElTrain(GraphicsContext& ctx, Size size, double t) const;
    void drawRain(GraphicsContext& ctx, Size size, double t) const;
    void drawPuddleRipples(GraphicsContext& ctx, Size size, double t) const;
    void drawDither(GraphicsContext& ctx, Size size) const;

    std::vector<NeonFlash> neonFlashes_;
};

}  // namespace quelm
