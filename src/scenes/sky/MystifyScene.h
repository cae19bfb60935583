/*
 * Declares the scene's seeded ribbon, star and tap-burst records with read-only accessors; setup
 * fills ribbons and stars, handleTap adds bursts, and draw paints them in layers.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// Five glowing segments whose ends wander on sine paths, each trailing its earlier positions, over
// faint stars, a vignette and scanlines. A click adds a short-lived sixth ribbon.
class MystifyScene final : public CanvasScene {
public:
    // Angular frequencies (f) and phases (p) of the x and y coordinates of ends a and b, plus the
    // ribbon colour.
    struct RibbonData {
        double fax, fay, pax, pay, fbx, fby, pbx, pby;
        double r, g, b;
    };
    struct StarData {
        double x, y, brightness, rate;
    };
    // The same motion values as a ribbon, plus birth, the elapsed scene time of the tap.
    struct TapBurst {
        double birth, fax, fay, fbx, fby, pax, pay, pbx, pby;
        double r, g, b;
    };

    // Each ribbon is stroked trailCount times, each copy trailStep seconds earlier than the one
    // before.
    static constexpr int trailCount = 28;
    static constexpr double trailStep = 0.045;

    static constexpr std::uint64_t seed = 1995;

    MystifyScene(InteractionState& interaction, const Clock& clock);

    const std::vector<RibbonData>& ribbons() const { return ribbons_; }
    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<TapBurst>& tapBursts() const { return tapBursts_; }

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    // No background colour is returned; drawBackdrop fills the canvas itself each frame.
    std::optional<Color> background() const override { return std::nullopt; }

private:
    void drawBackdrop(GraphicsContext& ctx, Size size) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawRibbons(GraphicsContext& ctx, Size size, double t) const;
    void drawTapBursts(GraphicsContext& ctx, Size size, double t) const;
    void drawVignette(GraphicsContext& ctx, Size size) const;
    void drawScanlines(GraphicsContext& ctx, Size size) const;

    std::vector<RibbonData> ribbons_;
    std::vector<StarData> stars_;
    std::vector<TapBurst> tapBursts_;
};

}  // namespace quelm
