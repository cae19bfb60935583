#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"
#include "scenes/common/ShootingStars.h"

namespace quelm {

// Deep space: a shifting violet-blue field, a dark dust lane, eighteen nebulae in three depths,
// floating dust, three hundred drifting stars and shooting stars. A click flashes, sends out three
// rings and sixteen spiralling sparkles.
class CosmicDriftScene final : public CanvasScene {
public:
    struct StarData {
        int id;
        double x, y;
        double brightness;
        double size;
        double speed;
        double twinkleRate;
        double twinkleOffset;
        int layer;
        double warmth;
    };
    struct NebulaData {
        double cx, cy;
        double radius;
        double r, g, b;
        double driftX, driftY;
        double phase;
    };
    struct DustMote {
        double x, y;
        double size;
        double brightness;
        double driftSpeed;
        double phase;
    };
    struct RippleData {
        std::uint64_t id;
        double x, y;
        double birthTime;
    };
    // Sixteen per tap; the primary colour is violet, the other ice blue.
    using Sparkles = TapParticles<16>;

    static constexpr std::uint64_t seed = 0xC05A1C;
    static constexpr std::size_t rippleCap = 8;
    static constexpr double rippleLifetime = 7;

    CosmicDriftScene(InteractionState& interaction, const Clock& clock);

    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<NebulaData>& nebulae() const { return nebulae_; }
    const std::vector<DustMote>& dust() const { return dust_; }
    const std::vector<RippleData>& ripples() const { return ripples_; }

    // The sparkles of `ripple` at scene time t; an entry is empty where that sparkle has died.
    static Sparkles sparklesAt(const RippleData& ripple, double t);
    // Where a star or a mote sits at scene time t, as fractions of the canvas.
    static Point starPosition(const StarData& star, double t);
    static Point motePosition(const DustMote& mote, double t);
    // Shooting-star slot 0, 1 or 2 at scene time t, or nothing while it rests.
    static std::optional<ShootingStar> shootingStar(int slot, Size size, double t);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;

private:
    void drawBackground(GraphicsContext& ctx, Size size, double t) const;
    void drawDustLane(GraphicsContext& ctx, Size size, double t) const;
    void drawNebulae(GraphicsContext& ctx, Size size, double t) const;
    void drawDust(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawShootingStars(GraphicsContext& ctx, Size size, double t) const;
    void drawRipples(GraphicsContext& ctx, Size size, double t) const;

    std::vector<StarData> stars_;
    std::vector<NebulaData> nebulae_;
    std::vector<RippleData> ripples_;
    std::vector<DustMote> dust_;
    RecordIds ids_;
};

}  // namespace quelm
