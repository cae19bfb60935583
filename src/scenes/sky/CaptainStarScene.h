#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// A barren ochre planet at the edge of the universe: floating rocks, a lone glass outpost with a
// blinking beacon, faint stars and drifting dust. A click swells a warm glow at a place chosen by
// the click count.
class CaptainStarScene final : public CanvasScene {
public:
    struct RockData {
        double x, y, size, drift, phase, rotation;
    };
    struct DustMote {
        double x, y, speed, size, phase;
    };
    struct SkyStreak {
        double y, width, speed, alpha;
    };
    struct Peak {
        double x, h, w;
    };
    struct TapGlow {
        double x, y, birth;
    };

    static constexpr std::uint64_t seed = 1997;

    CaptainStarScene(InteractionState& interaction, const Clock& clock);

    const std::vector<RockData>& rocks() const { return rocks_; }
    const std::vector<DustMote>& dust() const { return dust_; }
    const std::vector<SkyStreak>& streaks() const { return streaks_; }
    const std::vector<Peak>& distantPeaks() const { return distantPeaks_; }
    const std::vector<TapGlow>& tapGlows() const { return tapGlows_; }

protected:
    void setup() override { generate(); }
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.12, 0.09, 0.06); }

private:
    void generate();
    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawDistantMountains(GraphicsContext& ctx, Size size) const;
    void drawDesertFloor(GraphicsContext& ctx, Size size) const;
    void drawFloatingRocks(GraphicsContext& ctx, Size size, double t) const;
    void drawOutpost(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawDust(GraphicsContext& ctx, Size size, double t) const;
    void drawSkyStreaks(GraphicsContext& ctx, Size size, double t) const;
    void drawTapGlows(GraphicsContext& ctx, Size size, double t) const;

    std::vector<RockData> rocks_;
    std::vector<DustMote> dust_;
    std::vector<SkyStreak> streaks_;
    std::vector<Peak> distantPeaks_;
    std::vector<TapGlow> tapGlows_;
};

}  // namespace quelm
