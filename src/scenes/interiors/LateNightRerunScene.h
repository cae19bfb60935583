#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// A dark violet bedroom at midnight, lit by an old television playing reruns: rain on the window,
// a lava lamp, a red clock, a string of lights, glow stars on the ceiling and a breathing blanket.
// The room takes the colour of the programme on screen. A click changes to the next of nine
// channels, with a quarter second of static.
class LateNightRerunScene final : public CanvasScene {
public:
    struct GlowStar {
        double x, y, size, phase, brightness;
    };
    struct StringLightBulb {
        double x, y, phase, hue;
    };
    struct RainStreak {
        double x, speed, length, phase;
    };
    struct LavaBlob {
        double baseY, size, riseSpeed, wanderPhase, warmth;
    };
    // The light the television throws into the room.
    struct TVLight {
        double r, g, b, brightness;
    };
    // One rectangle of a frame-seeded layout with its colour components.
    struct ColouredRect {
        Rect rect;
        double r, g, b;
    };

    static constexpr std::uint64_t seed = 2001;
    static constexpr std::uint64_t bookSeed = 9090;
    static constexpr std::uint64_t forestSeed = 4451;
    static constexpr std::uint64_t consoleSeed = 6464;
    static constexpr int channelCount = 9;
    static constexpr double staticDuration = 0.25;

    LateNightRerunScene(InteractionState& interaction, const Clock& clock);

    int channel() const { return channel_; }
    double channelChangeTime() const { return channelChangeTime_; }
    const std::vector<GlowStar>& glowStars() const { return glowStars_; }
    const std::vector<StringLightBulb>& stringLights() const { return stringLights_; }
    const std::vector<RainStreak>& rainStreaks() const { return rainStreaks_; }
    const std::vector<LavaBlob>& lavaBlobs() const { return lavaBlobs_; }

    TVLight tvColor(double t) const;

    // The screen rectangle: a 4 : 3 screen whose size follows the canvas width.
    static Rect screenRect(Size size);
    // The clock's reading at scene time t: one minute every two seconds, the colon blinking.
    static std::string clockText(double t);
    // The books of the bookshelf, row after row, from their frame-seeded stream.
    static std::vector<ColouredRect> books(Size size);
    // The forest's eight trunks (colour unused) and the console's twenty particle rectangles at t.
    static std::array<Rect, 8> forestTrunks(Rect screen);
    static std::array<ColouredRect, 20> consoleParticles(Rect screen, double t);
    // The screensaver logo's top-left corner and palette index at t.
    struct LogoPlacement {
        Point topLeft;
        int colour;
    };
    static LogoPlacement screensaverLogo(Rect screen, double t);

protected:
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;
    std::optional<Color> background() const override { return Color::rgb(0.02, 0.015, 0.04); }

private:
    void drawRoomBase(GraphicsContext& ctx, Size size) const;
    void drawTVGlow(GraphicsContext& ctx, Size size, double t) const;
    void drawWindow(GraphicsContext& ctx, Size size, double t) const;
    void drawRain(GraphicsContext& ctx, Size size, double t) const;
    void drawPoster(GraphicsContext& ctx, Size size) const;
    void drawBookshelf(GraphicsContext& ctx, Size size) const;
    void drawNightstand(GraphicsContext& ctx, Size size) const;
    void drawTV(GraphicsContext& ctx, Size size, double t) const;
    void drawLavaLamp(GraphicsContext& ctx, Size size, double t) const;
    void drawClock(GraphicsContext& ctx, Size size, double t) const;
    void drawStringLights(GraphicsContext& ctx, Size size, double t) const;
    void drawCeilingStars(GraphicsContext& ctx, Size size, double t) const;
    void drawBed(GraphicsContext& ctx, Size size, double t) const;

    void drawProgramme(GraphicsContext& ctx, Rect rect, double t) const;
    static void drawChannel_LateShow(GraphicsContext& ctx, Rect rect, double t);
    static void drawChannel_ColorBars(GraphicsContext& ctx, Rect rect, double t);
    static void drawChannel_Static(GraphicsContext& ctx, Rect rect, double t);
    static void drawChannel_Screensaver(GraphicsContext& ctx, Rect rect, double t);
    static void drawChannel_XFiles(GraphicsContext& ctx, Rect rect, double t);
    static void drawChannel_OuterLimits(GraphicsContext& ctx, Rect rect, double t);
    static void drawChannel_Poirot(GraphicsContext& ctx, Rect rect, double t);
    static void drawChannel_Infomercial(GraphicsContext& ctx, Rect rect, double t);
    static void drawChannel_GameConsole(GraphicsContext& ctx, Rect rect, double t);

    int channel_ = 0;
    double channelChangeTime_ = -10;
    std::vector<GlowStar> glowStars_;
    std::vector<StringLightBulb> stringLights_;
    std::vector<RainStreak> rainStreaks_;
    std::vector<LavaBlob> lavaBlobs_;
};

}  // namespace quelm
