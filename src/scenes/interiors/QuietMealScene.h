#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// Pixel art on a three-point grid: a rainy street at night seen into a small lit diner where two
// friends share a meal, behind misted glass under a striped awning. Every click puts one raindrop on
// the glass, placed by the click count alone.
class QuietMealScene final : public CanvasScene {
public:
    struct Raindrop {
        std::uint64_t id;
        double x, y;   // start, fractions of the canvas
        double speed;  // fractions of the height per second
        double birth;
        double wobblePhase;
    };
    struct CondensationDot {
        double x, y, r, opacity;
    };
    struct BackgroundDrop {
        double x, y, speed, phase;
    };

    static constexpr std::uint64_t seed = 2024;
    static constexpr double px = 3.0;  // one art pixel, in points
    static constexpr std::size_t raindropCap = 12;

    QuietMealScene(InteractionState& interaction, const Clock& clock);

    const std::vector<Raindrop>& raindrops() const { return raindrops_; }
    const std::vector<CondensationDot>& condensation() const { return condensation_; }
    const std::vector<BackgroundDrop>& bgRaindrops() const { return bgRaindrops_; }

    // Rounds down to the art pixel grid.
    static double snap(double v) { return px * std::floor(v / px); }
    // The lit window, on the grid, that every layer places itself by.
    static Rect windowRect(Size size);
    // Where a clicked drop is drawn at scene time t (its top-left corner); none before its birth
    // and once it has slid into the bottom band of the window.
    static std::optional<Point> dropPosition(const Raindrop& drop, Size size, double t);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.1, 0.12, 0.2); }

private:
    void drawExterior(GraphicsContext& ctx, Size size, double t) const;
    void drawRainBackground(GraphicsContext& ctx, Size size, double t) const;
    void drawWindow(GraphicsContext& ctx, Size size, double t) const;
    void drawInterior(GraphicsContext& ctx, Size size, double t) const;
    void drawFriendLeft(GraphicsContext& ctx, Size size, double t) const;
    void drawFriendRight(GraphicsContext& ctx, Size size, double t) const;
    void drawTable(GraphicsContext& ctx, Size size, double t) const;
    void drawFood(GraphicsContext& ctx, Size size, double t) const;
    void drawOpenSign(GraphicsContext& ctx, Size size, double t) const;
    void drawWindowGlass(GraphicsContext& ctx, Size size, double t) const;
    void drawCondensation(GraphicsContext& ctx, Size size, double t) const;
    void drawWindowRaindrops(GraphicsContext& ctx, Size size, double t) const;
    void drawWindowFrame(GraphicsContext& ctx, Size size, double t) const;
    void drawExteriorForeground(GraphicsContext& ctx, Size size, double t) const;

    std::vector<Raindrop> raindrops_;
    std::vector<CondensationDot> condensation_;
    std::vector<BackgroundDrop> bgRaindrops_;
    RecordIds ids_;
};

}  // namespace quelm
