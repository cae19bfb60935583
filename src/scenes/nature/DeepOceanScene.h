#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// The deep sea in the dark: a slowly breathing gradient, shafts of light, a black seafloor,
// blinking specks, faint currents, rising marine snow and pulsing jellyfish. A click sets off a
// bioluminescent flash with curling tendrils and drifting motes.
class DeepOceanScene final : public CanvasScene {
public:
    struct Particle {
        double x, baseY, size, speed, brightness, hue, phase;
        std::int64_t layer;
    };
    struct Jelly {
        double x, baseY, size, speed, phase, hue;
        std::int64_t tents;
    };
    struct BioFlash {
        std::uint64_t id;
        double x, y, birth;
        std::uint64_t seed;
    };
    // The parts of a flash as drawn at a given age; `index` is the tendril's or mote's number.
    struct Tendril {
        int index;
        std::array<Point, 11> points;  // from the flash point outwards
        Color colour;                  // opacity included
        double width;
    };
    struct Mote {
        int index;
        Point center;
        double radius;
        Color colour;  // opacity included
    };
    struct FlashParticles {
        std::vector<Tendril> tendrils;
        std::vector<Mote> motes;
    };
    struct SeafloorPeak {
        double x, height;
    };
    struct DeepSpeck {
        double x, y, size, phase, rate;
    };

    static constexpr std::size_t flashCap = 8;
    static constexpr double flashLifetime = 7.0;

    static constexpr std::uint64_t seed = 700757;

    DeepOceanScene(InteractionState& interaction, const Clock& clock);

    const std::vector<Particle>& particles() const { return particles_; }
    const std::vector<Jelly>& jellies() const { return jellies_; }
    const std::vector<BioFlash>& flashes() const { return flashes_; }
    const std::vector<SeafloorPeak>& seafloor() const { return seafloor_; }
    const std::vector<DeepSpeck>& deepSpecks() const { return deepSpecks_; }

    // Where a particle of marine snow is at scene time t, as fractions of the canvas.
    static Point particlePosition(const Particle& p, double t);
    // The glow of a flash of age a: two swells, 0 once both have passed.
    static double flashGlow(double age);
    // The living tendrils and motes of a flash at age a: one stream serves the tendrils and then the
    // motes, and a particle that fails a life test takes no further draws.
    static FlashParticles flashParticles(const BioFlash& flash, double a);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;

private:
    void drawBG(GraphicsContext& ctx, Size size, double t) const;
    void drawRays(GraphicsContext& ctx, Size size, double t) const;
    void drawSeafloor(GraphicsContext& ctx, Size size, double t) const;
    void drawDeepSpecks(GraphicsContext& ctx, Size size, double t) const;
    void drawCurrents(GraphicsContext& ctx, Size size, double t) const;
    void drawParticles(GraphicsContext& ctx, Size size, double t) const;
    void drawJellies(GraphicsContext& ctx, Size size, double t) const;
    void drawFlashes(GraphicsContext& ctx, Size size, double t) const;
    void drawFlash(GraphicsContext& ctx, const BioFlash& flash, double age) const;

    std::vector<Particle> particles_;
    std::vector<Jelly> jellies_;
    std::vector<BioFlash> flashes_;
    std::vector<SeafloorPeak> seafloor_;
    std::vector<DeepSpeck> deepSpecks_;
    RecordIds ids_;
};

}  // namespace quelm
