#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// An imaginary solar system drawn like a late-nineties 3D demo: smooth-shaded planets on tilted
// orbits round a pulsing star, rings, bands, moons and scanlines. A click makes a planet shimmer or
// gives it a new moon, chosen by the click count.
class GouraudSolarSystemScene final : public CanvasScene {
public:
    struct PlanetData {
        int id;
        double orbitRadius, orbitSpeed, orbitPhase, size, baseHue, saturation, brightness, tilt;
        bool hasRing;
        double ringHue;
    };
    struct MoonData {
        int id, parentId;
        double orbitRadius, orbitSpeed, orbitPhase, size, hue;
    };
    struct ShimmerEvent {
        int planetId;
        double birth;
    };

    // Click-made moons a planet keeps before its oldest one leaves, so frames stay cheap however long
    // someone clicks.
    static constexpr int maxClickMoonsPerPlanet = 8;

    static constexpr std::uint64_t seed = 2001;

    GouraudSolarSystemScene(InteractionState& interaction, const Clock& clock);

    const std::vector<PlanetData>& planets() const { return planets_; }
    const std::vector<MoonData>& moons() const { return moons_; }
    const std::vector<ShimmerEvent>& shimmers() const { return shimmers_; }
    int moonIdCounter() const { return moonIdCounter_; }

protected:
    void setup() override { generate(); }
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.01, 0.005, 0.03); }

private:
    void generate();
    void addClickMoon(const PlanetData& planet, double u3, double u4, double u5, double u6, double u7);
    void drawSpace(GraphicsContext& ctx, Size size, double t) const;
    void drawOrbits(GraphicsContext& ctx, Size size, Point center) const;
    void drawStar(GraphicsContext& ctx, Size size, Point center, double t) const;
    void drawPlanet(GraphicsContext& ctx, Size size, Point center, const PlanetData& planet, double t) const;
    void drawMoon(GraphicsContext& ctx, Size size, Point center, const PlanetData& planet, const MoonData& moon,
                  double t) const;
    void drawShimmers(GraphicsContext& ctx, Size size, Point center, double t) const;
    void drawScanlines(GraphicsContext& ctx, Size size) const;

    std::vector<PlanetData> planets_;
    std::vector<MoonData> moons_;
    std::vector<ShimmerEvent> shimmers_;
    std::vector<int> clickMoonIds_;  // in the order they were made
    int moonIdCounter_ = 100;
};

}  // namespace quelm
