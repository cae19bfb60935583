#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scenes/common/CanvasScene.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

// A candle-lit library at night: banded wall, two moonlit windows, five bookcases one behind the
// other, a reading desk with an open book and a candle, drifting dust, fog under the ceiling and
// faint golden glyphs rising on their own. A click releases a cluster of eight glyphs there.
class ForgottenLibraryScene final : public CanvasScene {
public:
    struct BookshelfRow {
        double x, depth;
        int bookCount;
        std::vector<std::uint64_t> bookSeeds;
    };
    struct DustMote {
        double x, y, driftX, driftY, brightness, size, phase;
    };
    struct CandleData {
        double x, y, brightness, flickerRate, flickerPhase;
    };
    struct FloatingGlyph {
        std::uint64_t id;
        double x, y, birth;
        std::string_view character;
        double driftX, size, rotation;
    };

    static constexpr std::uint64_t seed = 184598811;
    static constexpr std::size_t glyphCap = 40;
    static constexpr int glyphsPerClick = 8;
    static constexpr std::array<std::string_view, 22> glyphChars{"α", "β", "γ", "δ", "ε", "ζ", "η", "θ", "λ", "μ", "π",
                                                                 "σ", "φ", "ψ", "ω", "∞", "∑", "∫", "√", "☽", "✦", "✧"};

    ForgottenLibraryScene(InteractionState& interaction, const Clock& clock);

    const std::vector<BookshelfRow>& shelves() const { return shelves_; }
    const std::vector<DustMote>& dust() const { return dust_; }
    const std::vector<CandleData>& candles() const { return candles_; }
    const std::vector<FloatingGlyph>& glyphs() const { return glyphs_; }
    const std::vector<FloatingGlyph>& autoGlyphs() const { return autoGlyphs_; }

    // Appends a cluster of eight glyphs at the fractions (fx, fy) of the view, born at t.
    void spawnGlyphs(double fx, double fy, double t);

    // The seed indices of the books on row r (0 to 3) of a case holding `bookCount` books: k + 1
    // books from k·r with k = ⌊bookCount / 4⌋, so neighbouring rows share the seed at their seam.
    struct RowRange {
        int first, end;
    };
    static RowRange rowBooks(int bookCount, int row);

    // A glyph's cycle age, life and strength at scene time t; `ambient` for the glyphs that rise on their own.
    struct GlyphAge {
        double age, life, strength;
    };
    static GlyphAge glyphAge(const FloatingGlyph& glyph, double t, bool ambient);
    // The opacity of a glyph at progress p of its life.
    static double glyphOpacity(double p, double strength);

protected:
    // Runs once per view value: a second appearance keeps the library it generated.
    void setup() override;
    void draw(GraphicsContext& ctx, Size size, double t) override;
    void handleTap() override;

private:
    void drawBackground(GraphicsContext& ctx, Size size) const;
    void drawWindows(GraphicsContext& ctx, Size size) const;
    void drawShelves(GraphicsContext& ctx, Size size) const;
    void drawReadingDesk(GraphicsContext& ctx, Size size, double t) const;
    void drawCandleGlow(GraphicsContext& ctx, Size size, double t) const;
    void drawAutoGlyphs(GraphicsContext& ctx, Size size, double t) const;
    void drawGlyphs(GraphicsContext& ctx, Size size, double t) const;
    void drawGlyphCommon(GraphicsContext& ctx, Size size, double t, const FloatingGlyph& glyph, bool ambient) const;
    void drawDust(GraphicsContext& ctx, Size size, double t) const;
    void drawFogOverlay(GraphicsContext& ctx, Size size, double t) const;

    std::vector<BookshelfRow> shelves_;
    std::vector<DustMote> dust_;
    std::vector<CandleData> candles_;
    std::vector<FloatingGlyph> glyphs_;
    std::vector<FloatingGlyph> autoGlyphs_;
    RecordIds ids_;
};

}  // namespace quelm
