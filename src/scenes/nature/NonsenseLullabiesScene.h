#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// A nursery picture in watercolour on cream paper: paper grain, drifting washes, paint drips,
// eighteen bobbing nursery motifs and softly shaded edges. A click blooms a splash of colour with
// spatter dots at a place drawn from the click count; the click point is not used.
class NonsenseLullabiesScene final : public CanvasScene {
public:
    struct WashBlob {
        double x, y, size, hue, saturation, driftX, driftY, phase;
    };
    struct NurseryShape {
        double x, y, size;
        int kind;  // 0 moon, 1 star, 2 house, 3 cat, 4 bird, 5 flower
        double bobPhase, bobSpeed, hue, saturation, brightness;
    };
    struct DripLine {
        double x, yStart, length, speed, thickness, hue;
    };
    struct TapSplash {
        double x, y, birth, hue;
    };

    static constexpr std::uint64_t seed = 1992;
    static constexpr std::uint64_t speckSeed = 5555;
    static constexpr std::size_t splashCap = 6;
    static constexpr double splashLifetime = 5;

    NonsenseLullabiesScene(InteractionState& interaction, const Clock& clock);

    const std::vector<WashBlob>& washes() const { return washes_; }
    const std::vector<NurseryShape>& shapes() const { return shapes_; }
    const std::vector<DripLine>& drips() const { return drips_; }
    const std::vector<TapSplash>& tapSplashes() const { return tapSplashes_; }

    // How far a drip has grown at time t, in points; 0 or less draws nothing.
    static double dripLength(const DripLine& drip, double h, double t);
    // The six spatter dots of a splash: the rectangles their circles fill, about the bloom center.
    static std::array<Rect, 6> spatter(const TapSplash& splash, Point center, double R);

protected:
    // Regenerates on every appearance: the same content comes back, and the splashes stay.
    void setup() override { generate(); }
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.96, 0.94, 0.9); }

private:
    void generate();
    void drawPaperTexture(GraphicsContext& ctx, Size size, double t) const;
    void drawWatercolourWashes(GraphicsContext& ctx, Size size, double t) const;
    void drawDrips(GraphicsContext& ctx, Size size, double t) const;
    void drawNurseryShapes(GraphicsContext& ctx, Size size, double t) const;
    void drawTapSplashes(GraphicsContext& ctx, Size size, double t) const;
    void drawSoftVignette(GraphicsContext& ctx, Size size) const;

    std::vector<WashBlob> washes_;
    std::vector<NurseryShape> shapes_;
    std::vector<DripLine> drips_;
    std::vector<TapSplash> tapSplashes_;
};

}  // namespace quelm
