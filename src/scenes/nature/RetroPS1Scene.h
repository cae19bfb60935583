#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// A night by a lake in the manner of late-1990s console 3D: banded sky, square stars, flat-shaded
// mountains mirrored in a banded lake, low-poly pines, a cabin with a smoking chimney, square
// fireflies, scanlines and dither dots. Every vertex wobbles and snaps to a 2-point grid. A click
// launches a shooting star that breaks into sparks.
class RetroPS1Scene final : public CanvasScene {
public:
    struct MountainPeak {
        double x, height, width, shade;
    };
    struct TreeData {
        double x, y, height, width, shade, swayPhase;
    };
    struct StarData {
        double x, y, size, brightness, twinkleRate, twinklePhase;
    };
    struct FireflyData {
        double baseX, baseY, driftXSpeed, driftYSpeed, phase, brightness;
    };
    struct ShootingStar {
        std::uint64_t id;
        double startX, startY, angle, speed, birth;
    };

    // One spark of a shooting star as drawn at a given age and scene time.
    struct Spark {
        int index;
        Rect square;
        Color colour;  // opacity included
    };

    static constexpr double gridSnap = 2.0;
    static constexpr std::size_t shootingStarCap = 8;
    static constexpr double shootingStarLifetime = 4.0;

    static constexpr std::uint64_t seed = 1997;

    RetroPS1Scene(InteractionState& interaction, const Clock& clock);

    const std::vector<MountainPeak>& mountains() const { return mountains_; }
    const std::vector<TreeData>& trees() const { return trees_; }
    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<FireflyData>& fireflies() const { return fireflies_; }
    const std::vector<ShootingStar>& shootingStars() const { return shootingStars_; }

    // A coordinate wobbled by up to half a cell at time t with its own key, then snapped to the grid.
    static double wobbleSnap(double v, double key, double t);
    // A level reduced to one of sixteen steps.
    static double quantise(double c);
    // The number of dither dots on a canvas of the given size.
    static int ditherDotCount(Size size);
    // The colour of sky band i (0 at the top to 11).
    static Color skyBandColour(int i);
    // The living sparks of a shooting star at age a (scene time t for the wobble); a spark past its
    // life takes only four draws, so the sparks after it shift.
    static std::vector<Spark> sparks(const ShootingStar& star, double a, double t);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.02, 0.01, 0.06); }

private:
    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawShootingStars(GraphicsContext& ctx, Size size, double t) const;
    void drawShootingStar(GraphicsContext& ctx, const ShootingStar& star, double age, double t) const;
    void drawMountains(GraphicsContext& ctx, Size size, double t) const;
    void drawLake(GraphicsContext& ctx, Size size, double t) const;
    void drawLakeReflections(GraphicsContext& ctx, Size size, double t) const;
    void drawTrees(GraphicsContext& ctx, Size size, double t) const;
    void drawCabin(GraphicsContext& ctx, Size size, double t) const;
    void drawFireflies(GraphicsContext& ctx, Size size, double t) const;
    void drawForeground(GraphicsContext& ctx, Size size, double t) const;
    void drawScanlines(GraphicsContext& ctx, Size size, double t) const;
    void drawDitherOverlay(GraphicsContext& ctx, Size size, double t) const;

    std::vector<MountainPeak> mountains_;
    std::vector<TreeData> trees_;
    std::vector<StarData> stars_;
    std::vector<FireflyData> fireflies_;
    std::vector<ShootingStar> shootingStars_;
    RecordIds ids_;
};

}  // namespace quelm
