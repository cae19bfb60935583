#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// Sky islands above a sea of clouds at night: a slowly breathing violet sky, grid-snapped stars,
// faint aurora bands, rolling cloud layers, eight bobbing islands with crystal spires and
// waterfalls, a domed palace on the central one, rising motes and a vignette. A click sends out an
// energy pulse: a warm flash, four widening rings and fourteen sparkles.
class FloatingKingdomScene final : public CanvasScene {
public:
    struct StarData {
        double x, y, brightness, size, twinkleRate, twinklePhase;
    };
    struct FloatingIsland {
        double cx, cy, width, height, bobPhase, bobAmp;
        std::uint64_t grassSeed;
        bool hasRuin;
        double depth;
    };
    struct CrystalSpire {
        std::size_t islandIndex;
        double offsetX, height, width, hue, glowPhase;
        int facets;
    };
    struct Waterfall {
        std::size_t islandIndex;
        double side, width, cascadeSpeed;
    };
    struct MagicMote {
        double x, y, size, hue, speed, drift, phase, brightness;
    };
    struct EnergyPulse {
        double cx, cy, birth;  // cx, cy: fractions of the view's width and height
    };
    // One sparkle of a pulse as drawn at a given age.
    struct Sparkle {
        Point center;
        double radius, opacity;
        bool warm;
    };

    static constexpr std::uint64_t seed = 12000;
    static constexpr double px = 2.0;  // the grid stars and motes are snapped to
    static constexpr std::size_t pulseCap = 8;
    static constexpr double pulseLifetime = 6;

    FloatingKingdomScene(InteractionState& interaction, const Clock& clock);

    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<FloatingIsland>& islands() const { return islands_; }
    const std::vector<CrystalSpire>& spires() const { return spires_; }
    const std::vector<Waterfall>& waterfalls() const { return waterfalls_; }
    const std::vector<MagicMote>& motes() const { return motes_; }
    const std::vector<EnergyPulse>& pulses() const { return pulses_; }

    // Island indices in drawing order: farthest (smallest depth) first.
    std::vector<std::size_t> islandOrder() const;
    // The height of a mote as a fraction of h at time t, wrapped into 0..1.
    static double moteHeight(const MagicMote& mote, double t);
    // The fourteen sparkles of a pulse at an age below its lifetime, centerd on (PX, PY); empty
    // where a sparkle has outlived its life.
    static std::array<std::optional<Sparkle>, 14> sparkles(const EnergyPulse& pulse, Point center, double age);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.04, 0.02, 0.10); }

private:
    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawAuroraBands(GraphicsContext& ctx, Size size, double t) const;
    void drawCloudSea(GraphicsContext& ctx, Size size, double t) const;
    void drawIsland(GraphicsContext& ctx, Size size, double t, std::size_t index) const;
    void drawPalace(GraphicsContext& ctx, Size size, double t, const FloatingIsland& island, double bob) const;
    void drawMotes(GraphicsContext& ctx, Size size, double t) const;
    void drawPulses(GraphicsContext& ctx, Size size, double t) const;
    void drawVignette(GraphicsContext& ctx, Size size) const;

    std::vector<StarData> stars_;
    std::vector<FloatingIsland> islands_;
    std::vector<CrystalSpire> spires_;
    std::vector<Waterfall> waterfalls_;
    std::vector<MagicMote> motes_;
    std::vector<EnergyPulse> pulses_;
};

}  // namespace quelm
