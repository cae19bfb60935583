#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "canvas/Path.h"
#include "canvas/Text.h"
#include "core/Clock.h"
#include "core/Geometry.h"
#include "core/Unicode.h"  // decodeUtf8, which the engine reads text with

namespace quelm {

// A glyph's own colour picture (an emoji): premultiplied RGBA bytes, rows from the top.
struct ColorGlyph {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint64_t id = 0;  // unique, so that scaled copies can be cached by it
};

// Where a run shows a colour glyph: its picture stretched over `frame`, in ems like the outline.
struct GlyphPicture {
    std::shared_ptr<const ColorGlyph> glyph;
    Rect frame;
};

// One shaped line of text at a size of one point: every length is in ems, so multiplying by the
// font size gives points. The pen starts at x = 0 on the baseline y = 0; y grows downwards.
struct TextRun {
    Path outline;                        // unhinted glyph outlines, ready for a non-zero fill
    std::vector<GlyphPicture> pictures;  // colour glyphs, drawn in their own colours
    double advance = 0;                  // the pen's travel, tracking included
    double ascent = 0;                   // above the baseline, positive
    double descent = 0;                  // below the baseline, positive
    int missingCharacters = 0;           // characters no installed face has (shown as the main face's .notdef)
    std::uint64_t id = 0;                // unique to this shaping, so renderings of the run can be cached by it
};

// A layout that needs a font file no descriptor could be had for now (the process's or the system's table
// is full): the text is laid out once one is free, as after std::bad_alloc. Its message names the file.
// Made and destroyed where font files are opened (FontFiles.cpp), as that happens while no descriptor may be
// free, and nothing else is asked of it.
class FontUnavailable : public std::runtime_error {
public:
    explicit FontUnavailable(const std::string& message);
    FontUnavailable(const FontUnavailable&);
    ~FontUnavailable() override;
};

namespace detail {

// A wait before what could not be had is asked for again: half a second, twice as long at each failure
// that follows, up to eight, so a lack that lasts costs little; over once it is had.
class Backoff {
public:
    static constexpr double firstWait = 0.5;  // seconds
    static constexpr double longestWait = 8;

    bool due(double now) const { return now >= retryAt_; }
    void failed(double now);
    void succeeded() { *this = Backoff(); }

private:
    double retryAt_ = -std::numeric_limits<double>::infinity();
    double wait_ = firstWait;
};

// The font files one thread could not have, each with a wait of its own: a text that needs a file still
// waited for is left out without asking for the file, and no other file's success shortens its wait.
class FontFileWaits {
public:
    explicit FontFileWaits(const Clock& clock) : clock_(clock) {}
    bool mayOpen(const std::string& file) const;
    void refused(const std::string& file);  // throws std::bad_alloc when the wait cannot be kept
    void opened(const std::string& file);

private:
    const Clock& clock_;
    std::unordered_map<std::string, Backoff> waits_;
};

}  // namespace detail

// Fonts, shaping and glyph outlines: fontconfig picks the faces, one for each grapheme cluster (a
// letter and its marks, an emoji sequence), FriBidi orders a line's directional runs, HarfBuzz shapes
// each run in its direction, FreeType gives the outlines and the colour glyphs' pictures. Shaped runs and glyph outlines are cached (bounded). Every call takes one lock, so
// the engine is safe from any thread, though drawing only ever calls it from the main thread.
class TextEngine {
public:
    static TextEngine& shared();
    // The shared engine if it has started; null, without trying to start it, otherwise.
    static TextEngine* sharedIfStarted();

    TextEngine();
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // The run for a line in a font (the font's size only scales tracking into ems), its directional
    // runs in the order the direction of its paragraph gives.
    std::shared_ptr<const TextRun> layout(std::string_view utf8, const Font& font,
                                          TextDirection paragraph = TextDirection::natural);
    // The run of a line as drawn: its directional runs in the order its paragraph gives them. With
    // `waits`, a font file they wait for is not asked for: the layout throws FontUnavailable at once.
    std::shared_ptr<const TextRun> layout(const Text& line, detail::FontFileWaits* waits = nullptr);
    // The run of a line laid out before and still cached; null otherwise. Opens no file.
    std::shared_ptr<const TextRun> cachedLayout(const Text& line);

    // Resolves the font's faces now (tens of milliseconds the first time for each design, weight
    // and slant), so that a launch can do it off the main thread instead of in a frame.
    void prepare(const Font& font);

    // The family name of the face that draws `c` in `font`; empty when no installed face has it.
    std::string familyFor(char32_t c, const Font& font);

    std::size_t cachedRunCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The logical positions of a line's characters in the order they are shown, left to right, as the
// bidirectional algorithm orders a line of a paragraph in that direction; the characters it takes
// out (embedding controls, boundary neutrals) are left out.
std::vector<std::size_t> visualOrder(std::u32string_view line, TextDirection paragraph);
// The positions of the characters a line shows (those of decodeUtf8, controls left out) in the
// order the engine draws them, left to right, its paragraph's context and direction taken into account.
std::vector<std::size_t> visualOrder(const Text& line);

}  // namespace quelm
