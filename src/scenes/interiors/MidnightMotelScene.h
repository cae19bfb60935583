#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// A motel room at midnight: striped wallpaper, a starry window between curtains, the flicker of a
// vacancy sign, a bed, a lamp on a nightstand with a telephone, a suitcase, carpet and dust in the
// lamplight. Every twelve seconds headlights sweep the ceiling; each click sends another sweep.
// Nothing is generated ahead: each layer re-creates its stream from a fixed seed every frame.
class MidnightMotelScene final : public CanvasScene {
public:
    struct HeadlightSweep {
        std::uint64_t id;
        double birth;
        double speed;       // progress multiplier, 0.8 to 1.6
        double brightness;  // opacity, 0.12 to 0.25
    };
    // A sweep on screen: how far it has crossed (0..1) and how bright it is.
    struct SweepPose {
        double progress, brightness;
    };
    // One cell of the bedspread's pattern: its top-left corner, its motif (0 diamond, 1 dot, 2 bars)
    // and its small shift of red.
    struct PatternCell {
        Point origin;
        int kind;
        double shade;
    };
    struct DustMote {
        Point centre;
        double diameter, opacity;
    };

    static constexpr std::uint64_t wallpaperSeed = 0x19680101;
    static constexpr std::uint64_t starSeed = 0x196857A4;
    static constexpr std::uint64_t bedSeed = 0x1968BED0;
    static constexpr std::uint64_t carpetSeed = 0x1968CA40;
    static constexpr std::uint64_t dustSeed = 0x1968D057;
    static constexpr std::size_t sweepCap = 6;

    MidnightMotelScene(InteractionState& interaction, const Clock& clock);

    const std::vector<HeadlightSweep>& sweeps() const { return sweeps_; }

    // A click's stream seed: its time × 7777, truncated. A time before the start date (or not
    // finite) counts as 0 rather than reaching the unsigned conversion.
    static std::uint64_t sweepSeed(double t);
    // The sweeps to draw at scene time t, the twelve-second ambient one first, then the clicked ones.
    static std::vector<SweepPose> visibleSweeps(const std::vector<HeadlightSweep>& sweeps, double t);
    static std::vector<PatternCell> bedPattern(Size size);
    // The motes drawn at scene time t; those faded out at the edge of the lamplight are left out.
    static std::vector<DustMote> dustMotes(Size size, double t);

protected:
    void setup() override {}
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.07, 0.05, 0.04); }

private:
    void drawWalls(GraphicsContext& ctx, double w, double h, double t) const;
    void drawAmbientFill(GraphicsContext& ctx, double w, double h, double t) const;
    void drawWindow(GraphicsContext& ctx, double w, double h, double t) const;
    void drawCurtains(GraphicsContext& ctx, double w, double h, double t) const;
    void drawCurtainRod(GraphicsContext& ctx, double w, double h) const;
    void drawVacancyGlow(GraphicsContext& ctx, double w, double h, double t) const;
    void drawBed(GraphicsContext& ctx, double w, double h, double t) const;
    void drawNightstand(GraphicsContext& ctx, double w, double h) const;
    void drawLamp(GraphicsContext& ctx, double w, double h, double t) const;
    void drawTelephone(GraphicsContext& ctx, double w, double h) const;
    void drawSuitcase(GraphicsContext& ctx, double w, double h) const;
    void drawCarpet(GraphicsContext& ctx, double w, double h) const;
    void drawHeadlights(GraphicsContext& ctx, double w, double h, double t) const;
    void drawSingleSweep(GraphicsContext& ctx, double w, double h, double progress, double brightness) const;
    void drawDust(GraphicsContext& ctx, double w, double h, double t) const;

    std::vector<HeadlightSweep> sweeps_;
    RecordIds ids_;
};

}  // namespace quelm
