#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// A hall of scrolls at night: banded wall, lattice windows with moonlight, scroll shelves, red
// columns, a calligraphy desk with smouldering incense, swaying lanterns, golden characters rising
// on their own, drifting plum petals and fog. A click releases ten characters at the click point.
class CelestialScrollHallScene final : public CanvasScene {
public:
    struct ScrollShelf {
        double x;      // left edge, fraction of the width
        double depth;  // 0 nearest .. 1 farthest
        int scrollCount;
        std::vector<std::uint64_t> scrollSeeds;  // each scroll's size and colour come from its own stream
    };
    struct LanternData {
        double x, y, size, brightness, swayRate, swayPhase, flickerRate, flickerPhase;
    };
    struct PlumPetal {
        double x, y, driftX, driftY, rotation, rotationSpeed, size, phase, hue;
    };
    struct IncenseWisp {
        double x, baseY, amplitude, frequency, phase, alpha;
    };
    struct LatticeWindow {
        double x, y, width, height;
    };
    struct ColumnData {
        double x, depth;
    };
    struct FloatingChar {
        std::uint64_t id;
        double x, y;
        double birth;  // auto characters: a cycle offset in −30 < birth ≤ 0
        std::string_view character;
        double driftX, size, rotation;
    };
    // A character as drawn at one moment: centre, tilt and opacity.
    struct CharPose {
        Point centre;
        double tilt;
        double alpha;
    };

    static constexpr std::uint64_t seed = 0xCE1E571A1;
    static constexpr std::uint64_t inkStrokeSeed = 0xCA111;
    static constexpr std::size_t tapCharCap = 60;
    static const std::array<std::string_view, 22> hanzi;

    CelestialScrollHallScene(InteractionState& interaction, const Clock& clock);

    const std::vector<ScrollShelf>& shelves() const { return shelves_; }
    const std::vector<LanternData>& lanterns() const { return lanterns_; }
    const std::vector<PlumPetal>& petals() const { return petals_; }
    const std::vector<IncenseWisp>& incense() const { return incense_; }
    const std::vector<LatticeWindow>& windows() const { return windows_; }
    const std::vector<ColumnData>& columns() const { return columns_; }
    const std::vector<FloatingChar>& tapChars() const { return tapChars_; }
    const std::vector<FloatingChar>& autoChars() const { return autoChars_; }

    // Ten characters around (fx, fy), fractions of the view, born at t; the oldest ten go beyond 60.
    void spawnChars(double fx, double fy, double t);

    // The seed of a click's cluster: its time in tenths of a millisecond. A time before the start
    // date (or not finite) counts as 0 rather than reaching the unsigned conversion.
    static std::uint64_t clusterSeed(double t);
    // The seeds a shelf row draws, as [begin, end) of `scrollSeeds`: neighbouring rows share one.
    static std::pair<std::size_t, std::size_t> rowSeedRange(int scrollCount, int row);
    // For each cell of a window, column by column: true where its diagonal falls to the right.
    static std::array<bool, 20> latticeFalling(const LatticeWindow& window);
    // Where and how strongly a character shows at scene time t; none while it is not drawn.
    static std::optional<CharPose> charPose(const FloatingChar& ch, Size size, double t, bool ambient);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;

private:
    void drawBackground(GraphicsContext& ctx, Size size, double t) const;
    void drawWindows(GraphicsContext& ctx, Size size, double t) const;
    void drawShelves(GraphicsContext& ctx, Size size, double t) const;
    void drawColumns(GraphicsContext& ctx, Size size, double t) const;
    void drawCalligraphyDesk(GraphicsContext& ctx, Size size, double t) const;
    void drawIncense(GraphicsContext& ctx, Size size, double t) const;
    void drawLanterns(GraphicsContext& ctx, Size size, double t) const;
    void drawPetals(GraphicsContext& ctx, Size size, double t) const;
    void drawFogOverlay(GraphicsContext& ctx, Size size, double t) const;
    void drawAutoChars(GraphicsContext& ctx, Size size, double t) const;
    void drawTapChars(GraphicsContext& ctx, Size size, double t) const;
    void drawCharCommon(GraphicsContext& ctx, Size size, double t, const FloatingChar& ch, bool ambient) const;

    std::vector<ScrollShelf> shelves_;
    std::vector<LanternData> lanterns_;
    std::vector<PlumPetal> petals_;
    std::vector<IncenseWisp> incense_;
    std::vector<LatticeWindow> windows_;
    std::vector<ColumnData> columns_;
    std::vector<FloatingChar> tapChars_;
    std::vector<FloatingChar> autoChars_;
    RecordIds ids_;
};

}  // namespace quelm
