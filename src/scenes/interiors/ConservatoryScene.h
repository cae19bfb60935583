#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// A glasshouse at night: rain runs down a parabolic glass vault, three lamps glow under it, palms,
// ferns and hanging ivy grow in the warm light and mist drifts through. A click releases a puff of
// steam at its x: a glow, rising wisps and drops running down from the glass.
class ConservatoryScene final : public CanvasScene {
public:
    struct PalmData {
        double x, height, curve, phase;
        int fronds;
    };
    struct FernData {
        double x, y, spread, phase;
        int fronds;
    };
    struct IvyStrand {
        double x, anchorY, length, phase;
    };
    struct RainStreak {
        double x, speed, phase;
    };
    struct SteamPuff {
        double x, birth;
        std::uint64_t seed;
    };

    // One wisp or drop of a puff as drawn at a given age (positions relative to the puff).
    struct Wisp {
        Point centre;
        double size, opacity;
    };
    struct Drop {
        Point position;
        double strength;
        double trail;  // length of the trail above the drop; 0 while it has none
    };

    static constexpr std::uint64_t seed = 1882;
    static constexpr std::size_t puffCap = 6;
    static constexpr double puffLife = 6;
    static constexpr int wispsPerPuff = 8;
    static constexpr int dropsPerPuff = 10;

    ConservatoryScene(InteractionState& interaction, const Clock& clock);

    const std::vector<PalmData>& palms() const { return palms_; }
    const std::vector<FernData>& ferns() const { return ferns_; }
    const std::vector<IvyStrand>& ivy() const { return ivy_; }
    const std::vector<RainStreak>& rain() const { return rain_; }
    const std::vector<SteamPuff>& steamPuffs() const { return steamPuffs_; }

    // The roof line of the vault at a fraction f of the width.
    static double roofLine(double f, double h) { return 0.05 * h + 0.4 * h * (2 * f - 1) * (2 * f - 1); }
    // The wisps, then the drops, of a puff at `x` and `age` on a canvas of height h, from its seed;
    // an entry is empty where that wisp or drop is not drawn now.
    struct PuffParts {
        std::array<std::optional<Wisp>, wispsPerPuff> wisps;
        std::array<std::optional<Drop>, dropsPerPuff> drops;
    };
    static PuffParts puffParts(std::uint64_t puffSeed, double x, double age, double h);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.02, 0.03, 0.02); }

private:
    void drawBackground(GraphicsContext& ctx, Size size, double t) const;
    void drawGlassStructure(GraphicsContext& ctx, Size size) const;
    void drawRainOnGlass(GraphicsContext& ctx, Size size, double t) const;
    void drawWarmGlow(GraphicsContext& ctx, Size size, double t) const;
    void drawFloor(GraphicsContext& ctx, Size size, double t) const;
    void drawPalms(GraphicsContext& ctx, Size size, double t) const;
    void drawFerns(GraphicsContext& ctx, Size size, double t) const;
    void drawIvy(GraphicsContext& ctx, Size size, double t) const;
    void drawMist(GraphicsContext& ctx, Size size, double t) const;
    void drawSteamPuffs(GraphicsContext& ctx, Size size, double t) const;
    void drawCondensation(GraphicsContext& ctx, Size size, double t) const;

    std::vector<PalmData> palms_;
    std::vector<FernData> ferns_;
    std::vector<IvyStrand> ivy_;
    std::vector<RainStreak> rain_;
    std::vector<SteamPuff> steamPuffs_;
};

}  // namespace quelm
