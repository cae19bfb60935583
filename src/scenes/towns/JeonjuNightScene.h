#pragma once

#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// A street of low traditional houses at night as coarse pixel art on a 4-point grid: banded sky,
// ridge, stars and moon, wires, six houses with lit and dark windows, a convenience store, a faint
// mural, a lamp with moths, a cat and scanlines. A click switches one window on or off, always
// toward half of them lit.
class JeonjuNightScene final : public CanvasScene {
public:
    struct HanokHouse {
        double x, y, w, h, roofOverhang;
        double wallR, wallG, wallB, roofR, roofG, roofB;
        int windowCount;
        double windowY;
        bool hasAntenna, hasCat;
    };
    struct WindowLight {
        int houseIdx;
        double nx, ny, w, h, flickerPhase, warmth;
    };
    struct TelephoneWire {
        double x1, x2, sagY, baseY;
    };
    struct StarData {
        double x, y, size, twinklePhase, twinkleRate;
    };
    struct MothData {
        double baseX, baseY, orbitR, speed, phase, size;
    };
    struct FlickerEvent {
        std::uint64_t id;
        int windowIdx;
        double birth;
    };

    static constexpr std::uint64_t seed = 1988;
    static constexpr std::uint64_t mountainSeed = 7777;
    static constexpr double px = 4;
    static constexpr std::size_t flickerCap = 8;
    static constexpr double flickerLife = 0.5;

    JeonjuNightScene(InteractionState& interaction, const Clock& clock);

    const std::vector<HanokHouse>& houses() const { return houses_; }
    const std::vector<WindowLight>& windows() const { return windows_; }
    const std::vector<TelephoneWire>& wires() const { return wires_; }
    const std::vector<StarData>& stars() const { return stars_; }
    const std::vector<MothData>& moths() const { return moths_; }
    const std::vector<FlickerEvent>& flickerEvents() const { return flickerEvents_; }
    const std::vector<bool>& windowStates() const { return windowStates_; }

    // The strength of window i's light at time t: 1, or its dip within half a second of a click on it.
    double flickerFactor(std::size_t i, double t) const;

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.06, 0.04, 0.12); }

private:
    void drawSky(GraphicsContext& ctx, Size size, double t) const;
    void drawMountain(GraphicsContext& ctx, Size size, double t) const;
    void drawStars(GraphicsContext& ctx, Size size, double t) const;
    void drawMoon(GraphicsContext& ctx, Size size, double t) const;
    void drawWires(GraphicsContext& ctx, Size size, double t) const;
    void drawHouses(GraphicsContext& ctx, Size size, double t) const;
    void drawGround(GraphicsContext& ctx, Size size, double t) const;
    void drawWindows(GraphicsContext& ctx, Size size, double t) const;
    void drawConvenienceStore(GraphicsContext& ctx, Size size, double t) const;
    void drawOlympicMural(GraphicsContext& ctx, Size size, double t) const;
    void drawStreetLamp(GraphicsContext& ctx, Size size, double t) const;
    void drawMoths(GraphicsContext& ctx, Size size, double t) const;
    void drawCats(GraphicsContext& ctx, Size size, double t) const;
    void drawScanlines(GraphicsContext& ctx, Size size, double t) const;

    std::vector<HanokHouse> houses_;
    std::vector<WindowLight> windows_;
    std::vector<TelephoneWire> wires_;
    std::vector<StarData> stars_;
    std::vector<MothData> moths_;
    std::vector<FlickerEvent> flickerEvents_;
    std::vector<bool> windowStates_;
    RecordIds ids_;
};

}  // namespace quelm
