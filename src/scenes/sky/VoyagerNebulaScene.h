#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// Deep space with gas clouds in three depths, a still star field and five pulsing star cores.
// A click sets off a violet flash, three coloured rings and ten curling threads of light.
class VoyagerNebulaScene final : public CanvasScene {
public:
    struct GasCloudData {
        double cx, cy;
        double radiusX, radiusY;
        double r, g, b;
        double driftX, driftY;
        double phase;
        double opacity;
        int depth;
    };
    struct StarData {
        double x, y;
        double brightness;
        double size;
        double twinkleRate;
        double twinklePhase;
        double warmth;
    };
    struct CoreData {
        double cx, cy;
        double r, g, b;
        double pulseRate;
        double pulsePhase;
        double size;
    };
    struct RippleData {
        std::uint64_t id;
        double x, y;
        double birth;
    };
    // One thread of light of a burst as drawn at a given moment.
    struct Thread {
        std::array<Point, 9> points;  // the tap point, then eight points along the curl
        double envelope;              // v: fades in over the first 15 % of its life, then out
        bool blue;
    };
    using Threads = std::array<std::optional<Thread>, 10>;

    static constexpr std::uint64_t seed = 4747;
    static constexpr std::size_t rippleCap = 6;
    static constexpr double rippleLifetime = 8;

    VoyagerNebulaScene(InteractionState& interaction, const Clock& clock);

    const std::vector<GasCloudData>& gasClouds() const { return gasClouds_; }
    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<CoreData>& cores() const { return cores_; }
    const std::vector<RippleData>& ripples() const { return ripples_; }

    // The threads of `ripple` at scene time t; an entry is empty where that thread has ended.
    static Threads threadsAt(const RippleData& ripple, double t);
    // A cloud's center at scene time t, in points.
    static Point cloudCenter(const GasCloudData& cloud, Size size, double t);

protected:
    void setup() override;  // generate()
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;

private:
    void drawBackground(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawGasClouds(GraphicsContext& ctx, Size size, double t, int depth) const;
    void drawCores(GraphicsContext& ctx, Size size, double t) const;
    void drawRipples(GraphicsContext& ctx, Size size, double t) const;

    std::vector<GasCloudData> gasClouds_;
    std::vector<StarData> stars_;
    std::vector<CoreData> cores_;
    std::vector<RippleData> ripples_;
    RecordIds ids_;
};

}  // namespace quelm
