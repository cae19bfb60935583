#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// A quiet lake at dusk between dark mountains: banded sky, faint stars, ripples, fireflies and
// reeds. Every click releases a paper lantern carrying a kind word; it rises, sways, flickers,
// throws a streak of reflection on the water and fades out at the top of the sky.
class PaperLanternFestivalScene final : public CanvasScene {
public:
    struct Lantern {
        std::uint64_t id;
        double x;  // fraction of the view's width
        double birth;
        double driftPhase, driftAmp, riseSpeed, warmth, flickerRate, flickerPhase;
        std::string_view message;
    };
    struct FireflyData {
        double baseX, baseY, orbitR, speed, phase, brightness;
    };
    struct MountainPt {
        double x, y;
    };

    // Where a lantern is and how visible it is at a given age, shared by the lantern and its
    // reflection.
    struct LanternPose {
        double X, Y, visibility;
    };

    static constexpr std::uint64_t seed = 10807360;
    static constexpr std::uint64_t starSeed = 6202448;
    static constexpr std::uint64_t reedSeed = 782037;
    static constexpr std::size_t lanternCap = 20;

    static constexpr std::array<std::string_view, 30> messages{
        "be gentle",    "you are enough", "breathe",        "rest now",     "be kind",    "all is well",
        "you belong",   "peace",          "take your time", "let go",       "you matter", "be still",
        "dream softly", "you're okay",    "keep going",     "you're loved", "slow down",  "be here now",
        "hope",         "you're safe",    "one step",       "be warm",      "smile",      "grace",
        "it's alright", "you're here",    "softly now",     "patience",     "wonder",     "tenderness",
    };

    PaperLanternFestivalScene(InteractionState& interaction, const Clock& clock);

    const std::vector<Lantern>& lanterns() const { return lanterns_; }
    const std::vector<FireflyData>& fireflies() const { return fireflies_; }
    const std::vector<MountainPt>& mountains() const { return mountains_; }

    // The seed of a lantern's stream: birth × 10000 truncated; a negative or non-finite birth (the
    // clock set back) counts as 0.
    static std::uint64_t lanternSeed(double birth);
    static LanternPose pose(const Lantern& lantern, Size size, double t);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;

private:
    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawMountains(GraphicsContext& ctx, Size size) const;
    void drawWater(GraphicsContext& ctx, Size size, double t) const;
    void drawLanterns(GraphicsContext& ctx, Size size, double t) const;
    void drawReflections(GraphicsContext& ctx, Size size, double t) const;
    void drawFireflies(GraphicsContext& ctx, Size size, double t) const;
    void drawReeds(GraphicsContext& ctx, Size size) const;

    std::vector<Lantern> lanterns_;
    std::vector<FireflyData> fireflies_;
    std::vector<MountainPt> mountains_;
    RecordIds ids_;
};

}  // namespace quelm
