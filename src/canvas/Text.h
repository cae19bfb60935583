#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "canvas/Color.h"
#include "core/Clock.h"

namespace quelm {

enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// Which point of a run's typographic box (advance × ascent + descent) lands on the drawing point.
// Leading is the left edge, trailing the right edge; top and bottom are the ascent and descent lines.
enum class Anchor { center, leading, trailing, top, bottom, topLeading, topTrailing, bottomLeading, bottomTrailing };

// The direction of the paragraph a line belongs to, which orders its left-to-right and right-to-left
// stretches. Natural takes it from the paragraph's first letter of a strong direction (left to right
// when there is none), the line's own when it is a paragraph of its own.
enum class TextDirection { natural, leftToRight, rightToLeft };

// The direction of a paragraph of UTF-8 text, from its first letter of a strong direction (left to
// right when it has none): what its wrapped lines are shown in. A paragraph ends where the bidirectional
// algorithm ends one (isBidiParagraphSeparator): of a text of several, the first one's.
TextDirection paragraphDirection(std::string_view utf8);

// A font by design, size and weight; the text engine resolves it to installed faces.
struct Font {
    enum class Family { serif, sans, mono, rounded };

    Family family = Family::sans;
    double size = 13;  // points
    Weight weight = Weight::regular;
    bool italic = false;  // a true italic where the design has one, otherwise slanted outlines
    double tracking = 0;  // extra points between characters

    static Font serif(double size, Weight w = Weight::regular) { return {Family::serif, size, w}; }
    static Font sans(double size, Weight w = Weight::regular) { return {Family::sans, size, w}; }
    static Font mono(double size, Weight w = Weight::regular) { return {Family::mono, size, w}; }
    static Font rounded(double size, Weight w = Weight::regular) { return {Family::rounded, size, w}; }

    Font italicized() const {
        Font f = *this;
        f.italic = true;
        return f;
    }
    Font tracked(double points) const {
        Font f = *this;
        f.tracking = points;
        return f;
    }

    friend bool operator==(const Font&, const Font&) = default;
};

// One line of text: UTF-8 (invalid sequences are shown as U+FFFD), a font and a colour.
struct Text {
    std::string string;
    Font font;
    Color color = Color::white();
    TextDirection direction = TextDirection::natural;
    // The paragraph the line was broken from and the byte of it where the line begins: what stands
    // before and after the line orders its neutrals and numbers as in the whole paragraph. Empty (or
    // not the line's text, in whole characters, at that byte): the line is a paragraph of its own.
    std::string paragraph;
    std::size_t paragraphOffset = 0;

    Text(std::string s, Font f) : string(std::move(s)), font(f) {}

    Text& colored(Color c) & {
        color = c;
        return *this;
    }
    Text colored(Color c) && {
        color = c;
        return std::move(*this);
    }
    Text& directed(TextDirection d) & {
        direction = d;
        return *this;
    }
    Text directed(TextDirection d) && {
        direction = d;
        return std::move(*this);
    }
    Text& inParagraph(std::string text, std::size_t offset) & {
        paragraph = std::move(text);
        paragraphOffset = offset;
        return *this;
    }
    Text inParagraph(std::string text, std::size_t offset) && {
        paragraph = std::move(text);
        paragraphOffset = offset;
        return std::move(*this);
    }
};

struct TextRun;

namespace detail {
class FontFileWaits;
}

// While one is made on a thread, text that the engine cannot lay out there now is left out rather than
// thrown: drawn as nothing, measured as nothing, so a window draws the rest of its frame. Only the text that
// needs what is lacking is left out. A face whose file cannot be had (no descriptor free) holds back only the
// text drawn with it: that file is asked for again once a wait of its own on `clock` has passed, from half a
// second and twice as long at each failure that follows up to eight, which no other text shortens. Memory
// that ran out, or an engine that could not start, holds back every text not laid out before, with one such
// wait. Without one (a tool's thread), the failure is thrown: std::bad_alloc, or FontUnavailable with its cause.
class TextLeftOutWhileUnavailable {
public:
    explicit TextLeftOutWhileUnavailable(const Clock& clock);
    ~TextLeftOutWhileUnavailable();
    TextLeftOutWhileUnavailable(const TextLeftOutWhileUnavailable&) = delete;
    TextLeftOutWhileUnavailable& operator=(const TextLeftOutWhileUnavailable&) = delete;

    // The run of `text`; null when it is left out.
    std::shared_ptr<const TextRun> layOut(const Text& text);

private:
    struct Waits;
    const Clock& clock_;
    // The thread's others, made before and after this one, which may outlive it.
    TextLeftOutWhileUnavailable* outer_;
    TextLeftOutWhileUnavailable* inner_ = nullptr;
    std::unique_ptr<Waits> waits_;
};

// How many texts this thread has left out so far: what is laid out from measures while the count grows
// is kept only until the next frame.
std::uint64_t textsLeftOut();

// A layout of text kept from one frame to the next, and whether all of its text is in it: one laid out while
// this thread left text out stands for the frames until the engine is asked again, and is laid out again at
// each use until its text is all there.
template <class Layout>
struct KeptLayout {
    Layout layout;
    bool whole = false;
};

// `kept`, first laid out by `layOut` unless it already holds a layout with all its text.
template <class Layout, class LayOut>
const KeptLayout<Layout>& keepLaidOut(std::optional<KeptLayout<Layout>>& kept, LayOut&& layOut) {
    if (!kept || !kept->whole) {
        const std::uint64_t leftOut = textsLeftOut();
        Layout layout = std::forward<LayOut>(layOut)();
        kept = KeptLayout<Layout>{std::move(layout), textsLeftOut() == leftOut};
    }
    return *kept;
}

}  // namespace quelm
