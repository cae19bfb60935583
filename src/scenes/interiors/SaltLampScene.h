#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

// A dark room at night lit only by a breathing salt lamp on a side table: wall, floor, rug,
// bookshelf, armchair, plant, mirror, curtain and drifting dust. A click sends a warmth pulse: the
// glow swells and fourteen embers rise from the lamp.
class SaltLampScene final : public CanvasScene {
public:
    struct BookData {
        double x, width, height, hue, saturation, brightness;
    };
    struct DustMote {
        double x, y, size, speed, phase, brightness;
    };
    struct PlantLeaf {
        double angle, length, curve, phase;
    };
    struct WarmthPulse {
        double birth;
        std::uint64_t seed;
    };

    static constexpr std::uint64_t seed = 1997;
    static constexpr std::size_t pulseCap = 5;
    static constexpr double pulseLife = 5;
    static constexpr int embersPerPulse = 14;

    SaltLampScene(InteractionState& interaction, const Clock& clock);

    const std::vector<BookData>& books() const { return books_; }
    const std::vector<DustMote>& dustMotes() const { return dustMotes_; }
    const std::vector<PlantLeaf>& plantLeaves() const { return plantLeaves_; }
    const std::vector<WarmthPulse>& warmthPulses() const { return warmthPulses_; }

    // The lamp point, the centre of its light.
    static Point lampPoint(Size size) { return {0.78 * size.width, 0.58 * size.height}; }
    // A pulse's rise-and-fall at a given age: up to 1 in 0.3 s, back to 0 at 5 s; 0 outside its life.
    static double pulseEnvelope(double age);
    // The embers of a pulse at a given age, re-derived from its seed; an ember that is over is empty.
    static TapParticles<embersPerPulse> embers(std::uint64_t pulseSeed, double age, Point lamp);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.025, 0.02, 0.015); }

private:
    void drawRoom(GraphicsContext& ctx, Size size, double t) const;
    void drawLampGlow(GraphicsContext& ctx, Size size, double t) const;
    void drawFloor(GraphicsContext& ctx, Size size, double t) const;
    void drawRug(GraphicsContext& ctx, Size size) const;
    void drawBookshelf(GraphicsContext& ctx, Size size, double t) const;
    void drawArmchair(GraphicsContext& ctx, Size size, double t) const;
    void drawSideTable(GraphicsContext& ctx, Size size, double t) const;
    void drawPlant(GraphicsContext& ctx, Size size, double t) const;
    void drawMirror(GraphicsContext& ctx, Size size, double t) const;
    void drawCurtains(GraphicsContext& ctx, Size size, double t) const;
    void drawDust(GraphicsContext& ctx, Size size, double t) const;
    void drawWarmthPulse(GraphicsContext& ctx, Size size, double t) const;

    std::vector<BookData> books_;
    std::vector<DustMote> dustMotes_;
    std::vector<PlantLeaf> plantLeaves_;
    std::vector<WarmthPulse> warmthPulses_;
};

}  // namespace quelm
