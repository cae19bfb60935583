#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scenes/common/CanvasScene.h"

namespace quelm {

// A library floating in a violet void: turning rose windows, arches, bookcases, ink rivers, drifting
// open books, paper birds, glyph galaxies, candles, dust and embers. Nothing is generated ahead: every
// detail comes from a stream re-created each frame from a fixed seed. A click calls down lightning at
// the click's x, flashes the view and startles the birds.
class EnchantedArchivesScene final : public CanvasScene {
public:
    struct LightningStrike {
        double x;      // the click's x in points
        double birth;  // seconds since the start date, on the same clock the strike's age is read from
    };

    static constexpr std::uint64_t shelfSeed = 0x500EE15;
    static constexpr std::uint64_t floatingBookSeed = 0xB00B500;
    static constexpr std::uint64_t birdSeed = 0xA1AEB1D;
    static constexpr std::uint64_t glyphSeed = 0x611A5B0;
    static constexpr std::uint64_t dustSeed = 0xD050ABE;
    static constexpr std::size_t strikeCap = 4;

    // One rectangle of the bookcases: a case's back, a plank, or a book with its HSB colour.
    struct ShelfPiece {
        enum class Kind { back, plank, book };
        Kind kind;
        Rect rect;
        double hue = 0, saturation = 0, brightness = 0;
    };
    // A strike's jagged bolt and its three sparks, each spark from its start through four points.
    struct BoltShape {
        std::vector<Point> bolt;
        std::array<std::array<Point, 5>, 3> sparks;
    };

    // A paper bird as drawn: the point where its wings meet, and its phase.
    struct PaperBird {
        Point body;
        double phase;
    };

    // A speck of dust or an ember as drawn at one moment.
    struct Mote {
        Point centre;
        double diameter;
        double opacity;
        bool ember;
    };

    EnchantedArchivesScene(InteractionState& interaction, const Clock& clock);

    const std::vector<LightningStrike>& lightningStrikes() const { return lightningStrikes_; }

    // A bolt's stream seed: its birth in tenths of a millisecond, low 24 bits. A birth before the
    // start date (or not finite) counts as 0 rather than reaching the unsigned conversion.
    static std::uint64_t strikeSeed(double birth);
    // How far the birds are thrown by the strikes at wall-clock time `now`: the strongest live strike.
    static double startleStrength(const std::vector<LightningStrike>& strikes, double now);
    // The opacity of the violet wash at wall-clock time `now` (0 when nothing is fresh).
    static double flashOpacity(const std::vector<LightningStrike>& strikes, double now);
    // Every rectangle of the six cases in drawing order; the same books in every frame.
    static std::vector<ShelfPiece> shelfPieces(Size size);
    // The bolt and sparks of one strike on a canvas of the given size; fixed for the strike's life.
    static BoltShape boltShape(const LightningStrike& strike, Size size);
    // The twelve birds at scene time t, startled with strength c at wall-clock `now`.
    static std::array<PaperBird, 12> paperBirds(Size size, double t, double now, double c);
    // The forty specks of dust, then the fifteen embers, at scene time t.
    static std::array<Mote, 55> dustAndEmbers(Size size, double t);

protected:
    void setup() override {}
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;

private:
    void drawVoid(GraphicsContext& ctx, Size size, double t) const;
    void drawRosette(GraphicsContext& ctx, Size size, double t) const;
    void drawArches(GraphicsContext& ctx, Size size, double t) const;
    void drawShelves(GraphicsContext& ctx, Size size, double t) const;
    void drawInkRivers(GraphicsContext& ctx, Size size, double t) const;
    void drawFloatingBooks(GraphicsContext& ctx, Size size, double t) const;
    void drawPaperBirds(GraphicsContext& ctx, Size size, double t) const;
    void drawGlyphGalaxies(GraphicsContext& ctx, Size size, double t) const;
    void drawLightning(GraphicsContext& ctx, Size size, double t) const;
    void drawLightningFlash(GraphicsContext& ctx, Size size, double t) const;
    void drawCandlelight(GraphicsContext& ctx, Size size, double t) const;
    void drawDustAndEmbers(GraphicsContext& ctx, Size size, double t) const;
    void drawStainedGlassLight(GraphicsContext& ctx, Size size, double t) const;

    std::vector<LightningStrike> lightningStrikes_;
};

}  // namespace quelm
