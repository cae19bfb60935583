#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// The view from a night train's compartment: stars and a crescent moon, hills, trees, telegraph poles
// and a distant village sliding past, the track bed, rain or snow, and on the near side of the glass the
// window frame, drops on the pane, a faint reflection and a rocking glass of tea. The weather runs
// through clear night, rain, warm glow and snow every two minutes. A click mists the pane.
class NightTrainScene final : public CanvasScene {
public:
    struct TelegraphPole {
        double baseOffset;
        double height;
        double lean;
    };
    struct DistantLight {
        double x, y;
        double brightness;
        double flickerRate;
        double flickerPhase;
        double r, g, b;
    };
    struct TreeCluster {
        double x, y;
        double width, height;
        double shade;
    };
    struct WindowDrop {
        int id;
        double x, y;
        double radius;
        double birthPhase;
    };
    struct CondensationBloom {
        std::uint64_t id;
        double x, y;
        double birthTime;
    };
    // The weather of one frame: four weights summing to 1 and the colours and light they blend to.
    struct WeatherPhase {
        double clear, rain, warmGlow, snow;
        double skyTopR, skyTopG, skyTopB;
        double skyBottomR, skyBottomG, skyBottomB;
        double landR, landG, landB;
        double warmLight;
    };

    static constexpr std::uint64_t seed = 4488;
    static constexpr std::uint64_t starSeed = 1234;
    static constexpr std::uint64_t rainSeed = 7777;
    static constexpr std::uint64_t snowSeed = 5555;
    static constexpr double cycleDuration = 120;
    static constexpr std::size_t bloomCap = 8;
    static constexpr double bloomLifetime = 8;

    NightTrainScene(InteractionState& interaction, const Clock& clock);

    static WeatherPhase weatherPhase(double t);

    const std::vector<TelegraphPole>& poles() const { return poles_; }
    const std::vector<DistantLight>& distantLights() const { return distantLights_; }
    const std::vector<TreeCluster>& trees() const { return trees_; }
    const std::vector<WindowDrop>& windowDrops() const { return windowDrops_; }
    const std::vector<CondensationBloom>& condensation() const { return condensation_; }

    // How many rain streaks and snow flakes a frame of this weather draws (none below the thresholds).
    static int rainStreakCount(const WeatherPhase& phase);
    static int snowFlakeCount(const WeatherPhase& phase);
    // The pole shown in slot i at scene time t on a canvas `width` wide, and the slot's x; no pole
    // when the slot lies off the canvas.
    struct PoleSlot {
        int pole;
        double x;
    };
    static std::optional<PoleSlot> poleSlot(int slot, double width, double t);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.02, 0.02, 0.06); }

private:
    void drawSky(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawLandscape(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawTelegraphPoles(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawDistantVillage(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawTracks(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawRain(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawSnow(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawWindowFrame(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawWindowDroplets(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawCondensation(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawInteriorReflection(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;
    void drawPodstakannik(GraphicsContext& ctx, Size size, double t, const WeatherPhase& phase) const;

    std::vector<TelegraphPole> poles_;
    std::vector<DistantLight> distantLights_;
    std::vector<TreeCluster> trees_;
    std::vector<WindowDrop> windowDrops_;
    std::vector<CondensationBloom> condensation_;
    RecordIds ids_;
};

}  // namespace quelm
