#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// An art deco boulevard at golden hour on a 2-point grid: a sky that slowly passes from golden to
// violet and back, hills with an observatory, stars at the dark end of the cycle, palms, twelve
// deco buildings, neon signs, the boulevard with a streetcar every 45 s, and scanlines. A click
// sends up a searchlight that sways for a few seconds and fades.
class ArtDecoLAScene final : public CanvasScene {
public:
    struct StarData {
        double x, y, brightness, size, twinkleRate, twinklePhase;
    };
    struct PalmData {
        double x, trunkHeight, lean;
        int frondCount;
        std::uint64_t frondSeed;
    };
    struct DecoBuilding {
        double x, width, height;
        int style;
        bool hasPorthole, hasSpire;
        double warmth;
        std::uint64_t windowSeed;
    };
    struct NeonSign {
        double x, y;
        std::string text;
        double hue, flickerPhase;
    };
    struct Searchlight {
        double x, birth, angle0;
    };

    static constexpr std::uint64_t seed = 1926;
    static constexpr double px = 2;
    static constexpr std::size_t searchlightCap = 4;
    static constexpr double searchlightLife = 8;
    // Sign words in the order a draw picks them.
    static constexpr const char* signWords[6] = {"HOTEL", "DINER", "LOUNGE", "CINEMA", "PALMS", "ROXY"};

    ArtDecoLAScene(InteractionState& interaction, const Clock& clock);

    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<PalmData>& palms() const { return palms_; }
    const std::vector<DecoBuilding>& buildings() const { return buildings_; }
    const std::vector<NeonSign>& neonSigns() const { return neonSigns_; }
    const std::vector<Searchlight>& searchlights() const { return searchlights_; }

    // The slow golden-to-violet cycle, 0 to 1, 0.5 at t = 0 and rising.
    static double dusk(double t);
    // How far the streetcar is through its crossing, 0 ..< 1, once every 45 s.
    static double carProgress(double t);
    // A beam's strength at age a: a one-second rise, full to 6 s, a two-second fade; 0 from 8 s.
    static double beamStrength(double age);
    // The stars' strength for dusk d: none below 0.3.
    static double starVisibility(double d);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.12, 0.06, 0.14); }

private:
    // Where the road has covered everything behind it: the back layers stop there.
    static double hiddenBelow(Size size);

    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawDistantHills(GraphicsContext& ctx, Size size, double t) const;
    void drawObservatory(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawSearchlights(GraphicsContext& ctx, Size size, double t) const;
    void drawPalms(GraphicsContext& ctx, Size size, double t) const;
    void drawBuildings(GraphicsContext& ctx, Size size, double t) const;
    void drawNeonSigns(GraphicsContext& ctx, Size size, double t) const;
    void drawBoulevard(GraphicsContext& ctx, Size size, double t) const;
    void drawRedCar(GraphicsContext& ctx, Size size, double t) const;
    void drawScanlines(GraphicsContext& ctx, Size size) const;

    std::vector<StarData> stars_;
    std::vector<PalmData> palms_;
    std::vector<DecoBuilding> buildings_;
    std::vector<NeonSign> neonSigns_;
    std::vector<Searchlight> searchlights_;
};

}  // namespace quelm
