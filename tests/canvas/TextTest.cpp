#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "canvas/Text.h"
#include "canvas/engine/TextEngine.h"
#include "canvas/engine/TextUnicode.h"
#include "BidiReference.h"

namespace quelm {
namespace {

// Alpha-weighted centre and total of the ink on a surface, in pixels.
struct Ink {
    double total = 0;
    double x = 0;
    double y = 0;
    double maxAlpha = 0;
};

Ink inkOf(const Surface& s) {
    Ink ink;
    const float* px = s.pixels();
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const double a = px[(static_cast<std::size_t>(y) * s.width() + x) * 4 + 3];
            ink.total += a;
            ink.x += a * (x + 0.5);
            ink.y += a * (y + 0.5);
            ink.maxAlpha = std::max(ink.maxAlpha, a);
        }
    }
    if (ink.total > 0) {
        ink.x /= ink.total;
        ink.y /= ink.total;
    }
    return ink;
}

// The ink of one draw, its centre in points (`scale` pixels per point).
Ink drawAndMeasure(const Text& text, Point at, Anchor anchor, int w = 200, int h = 100, int scale = 1) {
    Surface surface(w * scale, h * scale, scale);
    GraphicsContext ctx = surface.context();
    ctx.draw(text, at, anchor);
    Ink ink = inkOf(surface);
    ink.x /= scale;
    ink.y /= scale;
    return ink;
}

TEST(TextEngine, TraditionalHanziRendersWithInk) {
    const Font font = Font::serif(40, Weight::light);
    auto run = TextEngine::shared().layout("靜", font);
    EXPECT_FALSE(run->outline.isEmpty());
    EXPECT_EQ(run->missingCharacters, 0);
    EXPECT_NE(TextEngine::shared().familyFor(U'靜', font).find("CJK"), std::string::npos);

    const Ink ink = drawAndMeasure(Text("靜", font), {50, 50}, Anchor::center, 100, 100);
    EXPECT_GT(ink.total, 200.0);  // a dense character about 40 x 40 pixels
    EXPECT_GT(ink.maxAlpha, 0.99);
    EXPECT_NEAR(ink.x, 50, 4);
    EXPECT_NEAR(ink.y, 50, 6);
}

// One string per character of a UTF-8 text.
std::vector<std::string> charactersOf(std::string_view utf8) {
    std::vector<std::string> out;
    for (char byte : utf8) {
        if (!isUtf8Continuation(byte)) out.emplace_back();
        out.back() += byte;
    }
    return out;
}

TEST(TextEngine, EveryCharacterTheScenesDrawHasAFace) {
    const char* characters =
        "Quelm:be'y0125—’…"
        "αβγδεζηθλμπσφψωΩΣ∞∑∫√☽✦✧◆△○の光夢風星"
        "愛善勇仁和福夢光星花春心美安暖月靜慧友樂望笑";
    const Font fonts[] = {Font::serif(10, Weight::light), Font::serif(22, Weight::thin), Font::sans(10, Weight::medium),
                          Font::mono(10, Weight::bold), Font::serif(14, Weight::light).italicized()};
    for (const Font& font : fonts) {
        for (const std::string& c : charactersOf(characters)) {
            SCOPED_TRACE(c + " in design " + std::to_string(static_cast<int>(font.family)));
            EXPECT_FALSE(TextEngine::shared().familyFor(decodeUtf8(c).front(), font).empty());
            auto run = TextEngine::shared().layout(c, font);
            EXPECT_EQ(run->missingCharacters, 0);
            EXPECT_FALSE(run->outline.isEmpty());
            EXPECT_GT(run->advance, 0);
        }
    }
}

TEST(TextEngine, DesignsResolveToTheirNamedFaces) {
    EXPECT_EQ(TextEngine::shared().familyFor(U'a', Font::serif(12, Weight::light)), "Noto Serif CJK JP");
    EXPECT_EQ(TextEngine::shared().familyFor(U'a', Font::sans(12)), "Inter");
    EXPECT_EQ(TextEngine::shared().familyFor(U'1', Font::mono(10, Weight::bold)), "JetBrains Mono");
    EXPECT_TRUE(TextEngine::shared().familyFor(U'\U0010FFFD', Font::sans(12)).empty());
}

TEST(TextEngine, AnchorsPlaceTheTypographicBox) {
    const Text text("Quelm", Font::serif(24, Weight::light));
    Surface probe(1, 1);
    const Size box = probe.context().measure(text);
    const Point at{100, 50};
    // Upright text lands on quarter pixels: at four pixels a point that is a sixteenth of a point.
    const int scale = 4;
    const Ink reference = drawAndMeasure(text, at, Anchor::topLeading, 200, 100, scale);
    ASSERT_GT(reference.total, 0);
    // Fractions of the box's width and height that each anchor names.
    const struct {
        Anchor anchor;
        double fx;
        double fy;
    } cases[] = {
        {Anchor::center, 0.5, 0.5},    {Anchor::leading, 0, 0.5},      {Anchor::trailing, 1, 0.5},
        {Anchor::top, 0.5, 0},         {Anchor::bottom, 0.5, 1},       {Anchor::topTrailing, 1, 0},
        {Anchor::bottomLeading, 0, 1}, {Anchor::bottomTrailing, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.anchor));
        const Ink ink = drawAndMeasure(text, at, c.anchor, 200, 100, scale);
        EXPECT_NEAR(ink.x, reference.x - c.fx * box.width, 0.07);
        EXPECT_NEAR(ink.y, reference.y - c.fy * box.height, 0.07);
    }
    // The top-leading ink lies inside the box hung from the point.
    EXPECT_GT(reference.x, at.x);
    EXPECT_LT(reference.x, at.x + box.width);
    EXPECT_GT(reference.y, at.y);
    EXPECT_LT(reference.y, at.y + box.height);
}

TEST(TextEngine, UprightMasksMatchTheOutlineFill) {
    // Upright text comes from cached masks; a slight turn about the anchor sends it through the
    // outline fill, moving the ink by well under a tenth of a pixel. A turn of a billionth leaves
    // edges level in single precision but not in double: they must not streak.
    for (const Text& text : {Text("you are enough", Font::serif(18, Weight::light)), Text("靜", Font::serif(30))}) {
        Surface a(200, 100);
        GraphicsContext upright = a.context();
        upright.draw(text, {100, 50});
        upright.draw(text, {100, 50});  // the second draw comes from the cache
        const Ink ia = inkOf(a);
        for (double angle : {1e-3, 1e-9}) {
            SCOPED_TRACE(angle);
            Surface b(200, 100);
            GraphicsContext turned = b.context();
            turned.translateBy(100, 50);
            turned.rotate(angle);
            turned.draw(text, {0, 0});
            turned.draw(text, {0, 0});
            const Ink ib = inkOf(b);
            EXPECT_NEAR(ia.total, ib.total, 0.01 * ib.total);
            EXPECT_NEAR(ia.x, ib.x, 0.2);
            EXPECT_NEAR(ia.y, ib.y, 0.2);
        }
    }
}

TEST(TextEngine, ClipsLayersAndBlurApplyToText) {
    const Text text("you are enough", Font::serif(18, Weight::light));
    const Ink plain = drawAndMeasure(text, {100, 50}, Anchor::center);
    {
        // Clipped to the left half: no ink right of x = 100.
        Surface s(200, 100);
        GraphicsContext ctx = s.context();
        ctx.clip(Rect{0, 0, 100, 100});
        ctx.draw(text, {100, 50});
        double right = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 100; x < 200; ++x) right += s.pixels()[(y * 200 + x) * 4 + 3];
        EXPECT_EQ(right, 0);
        EXPECT_GT(inkOf(s).total, 0.3 * plain.total);
    }
    {
        // In a layer at half opacity, blurred: the same ink in all, spread thin.
        Surface s(200, 100);
        s.context().drawLayer([&](GraphicsContext& layer) {
            layer.addFilter(Filter::blur(3));
            layer.draw(text, {100, 50});
        });
        const Ink blurred = inkOf(s);
        EXPECT_NEAR(blurred.total, plain.total, 0.03 * plain.total);
        EXPECT_LT(blurred.maxAlpha, 0.6 * plain.maxAlpha);
    }
}

TEST(TextEngine, MeasureScalesWithSizeAndTracking) {
    Surface probe(1, 1);
    GraphicsContext ctx = probe.context();
    for (const Font& font : {Font::serif(10, Weight::light), Font::sans(10), Font::mono(10, Weight::bold)}) {
        Font big = font;
        big.size = 25;
        const Size small = ctx.measure(Text("you are enough", font));
        const Size large = ctx.measure(Text("you are enough", big));
        EXPECT_GT(small.width, 30);
        EXPECT_GT(small.height, 10);
        EXPECT_NEAR(large.width, 2.5 * small.width, 1e-9);
        EXPECT_NEAR(large.height, 2.5 * small.height, 1e-9);
        // Tracking adds space between the five letters, not after the last.
        const Size tracked = ctx.measure(Text("Quelm", font.tracked(6)));
        EXPECT_NEAR(tracked.width, ctx.measure(Text("Quelm", font)).width + 4 * 6, 1e-9);
    }
}

TEST(TextEngine, ColourAndContextOpacityMultiply) {
    Surface surface(100, 60);
    GraphicsContext ctx = surface.context();
    ctx.opacity = 0.5;
    ctx.draw(Text("■", Font::sans(40)).colored(Color::rgb(1, 0.5, 0, 0.5)), {50, 30});
    const Ink ink = inkOf(surface);
    EXPECT_NEAR(ink.maxAlpha, 0.25, 0.01);
}

TEST(TextEngine, BadInputIsReplacedNotTrusted) {
    const struct {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"", U""},
        {"a\xff"
         "b",
         U"a\uFFFDb"},
        {"a\xe2\x82", U"a\uFFFD"},                          // truncated
        {"\xc0\xaf", U"\uFFFD\uFFFD"},                      // overlong
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xe2\x82\x41", U"\uFFFDA"},                       // the bad byte starts anew
        {"\xf0\x9f\x98\x80\xe6\x98\x9f", U"\U0001F600\u661F"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeUtf8(c.in), c.out) << c.in;

    Surface surface(100, 40);
    GraphicsContext ctx = surface.context();
    ctx.draw(Text("", Font::serif(18)), {50, 20});
    EXPECT_EQ(inkOf(surface).total, 0);
    EXPECT_EQ(ctx.measure(Text("", Font::serif(18))).width, 0);
    for (const char* bad : {"\xff\xfe\xfd", "\xe2\x82", "\U0010FFFD", "\x01\x02\x1b"}) {
        ctx.draw(Text(bad, Font::serif(18)), {50, 20});
    }
    // Line breaks and tabs read as spaces on a single line; other controls draw nothing.
    EXPECT_EQ(ctx.measure(Text("a\nb\tc", Font::sans(12))).width, ctx.measure(Text("a b c", Font::sans(12))).width);
    EXPECT_EQ(ctx.measure(Text("\x01\x1b", Font::sans(12))).width, 0);
    EXPECT_EQ(TextEngine::shared().layout("\U0010FFFD", Font::sans(12))->missingCharacters, 1);
    // Sizes that cannot be drawn draw nothing.
    for (double size : {0.0, -4.0, std::nan("")}) {
        Surface s(20, 20);
        s.context().draw(Text("x", Font::sans(size)), {10, 10});
        EXPECT_EQ(inkOf(s).total, 0);
    }
}

TEST(TextEngine, RunCacheIsBoundedAndReused) {
    TextEngine engine;
    auto first = engine.layout("hope", Font::serif(18, Weight::light));
    EXPECT_EQ(engine.layout("hope", Font::serif(30, Weight::light)), first);  // size only scales
    for (int i = 0; i < 3000; ++i) engine.layout(std::to_string(i), Font::sans(12));
    EXPECT_LE(engine.cachedRunCount(), 1024u);
}

TEST(TextEngine, FontsCanBePreparedOffTheMainThread) {
    TextEngine engine;
    std::vector<std::thread> workers;
    for (const Font& font :
         {Font::serif(8, Weight::light), Font::sans(10, Weight::medium), Font::mono(10, Weight::bold)}) {
        workers.emplace_back([&engine, font] { engine.prepare(font); });
        workers.emplace_back([&engine, font] { engine.layout("靜 ∞ hope", font); });
    }
    for (std::thread& t : workers) t.join();
    for (const Font& font :
         {Font::serif(8, Weight::light), Font::sans(10, Weight::medium), Font::mono(10, Weight::bold)}) {
        auto run = engine.layout("靜 ∞ hope", font);
        EXPECT_EQ(run->missingCharacters, 0);
        EXPECT_FALSE(run->outline.isEmpty());
    }
}

// A line with no right-to-left character is taken as one left-to-right run, and below the combining
// marks as a cluster a character: what the full algorithms give for the scenes' and the haiku's text.
TEST(TextEngine, TheFastPathsOrderAndClusterTextAsTheFullAlgorithmsDo) {
    const char* lines[] = {"Quelm: be'y 0125 (x) [1, 2] {a} <b> 3.14% $5 #1 a/b ~^`| \u00e9\u00df\u00ff\u00a0\u00ad",
                           "\u03b1\u03b2\u221e\u263d\u2726 \u306e\u5149\u5922 \u611b\u5584"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const std::u32string text = decodeUtf8(line);
        ASSERT_FALSE(detail::needsReordering(text, TextDirection::natural));
        const std::vector<detail::DirectionalRun> runs = detail::visualRuns(text, TextDirection::natural);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].start, 0u);
        EXPECT_EQ(runs[0].length, text.size());
        EXPECT_FALSE(runs[0].rightToLeft);
        // A combining mark at the end sends the text through the full cluster breaks.
        std::vector<std::size_t> full = detail::graphemeEnds(text + U"\u3000\u0300");
        full.pop_back();
        EXPECT_EQ(detail::graphemeEnds(text), full);
    }
}

// One line of Unicode's conformance test of the bidirectional algorithm: code points, the
// paragraph's direction, the levels resolved, and the characters in the order they are shown.
struct BidiCharacterCase {
    std::u32string text;
    TextDirection paragraph = TextDirection::natural;
    bidiReference::Levels levels;
    std::vector<std::size_t> visual;
};

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ';');) fields.push_back(field);
    return fields;
}

BidiCharacterCase bidiCharacterCase(const std::string& line) {
    const std::vector<std::string> fields = fieldsOf(line);
    BidiCharacterCase c;
    if (fields.size() < 5) return c;
    std::stringstream points(fields[0]);
    for (std::string hex; points >> hex;) c.text.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    constexpr TextDirection directions[] = {TextDirection::leftToRight, TextDirection::rightToLeft,
                                            TextDirection::natural};
    c.paragraph = directions[std::stoi(fields[1])];
    c.levels.paragraph = std::stoi(fields[2]);
    std::stringstream levels(fields[3]);
    for (std::string level; levels >> level;)
        c.levels.levels.push_back(level == "x" ? bidiReference::kRemoved : std::stoi(level));
    std::stringstream order(fields[4]);
    for (std::size_t i; order >> i;) c.visual.push_back(i);
    return c;
}

// Every line of the Unicode Character Database's BidiCharacterTest.txt: numbers, brackets,
// isolates, embeddings, mirrored and neutral characters in both directions of paragraph.
TEST(TextEngine, LinesAreShownInTheOrderOfUnicodesBidiConformanceTest) {
    const char* path = "/usr/share/unicode/BidiCharacterTest.txt";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path << " (package unicode-data) is needed";
    std::size_t cases = 0, failures = 0, lineNumber = 0;
    for (std::string line; std::getline(file, line);) {
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        const BidiCharacterCase c = bidiCharacterCase(line);
        ++cases;
        if (visualOrder(c.text, c.paragraph) != c.visual && ++failures <= 10) {
            ADD_FAILURE() << path << ":" << lineNumber << ": " << line;
        }
    }
    EXPECT_GT(cases, 90000u);
    EXPECT_EQ(failures, 0u) << "of " << cases;
}

// The paragraphs of the same file, each broken in two in its middle and after each of its blanks:
// each line is ordered as the paragraph's own levels, cut at the break, order it, so that a neutral,
// a number or a bracket at a break, or an isolate or embedding across it, stands where the whole
// paragraph puts it.
TEST(TextEngine, EachLineOfAParagraphIsOrderedByTheWholeParagraphsLevels) {
    const char* path = "/usr/share/unicode/BidiCharacterTest.txt";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path << " (package unicode-data) is needed";
    std::size_t lines = 0, failures = 0;
    for (std::string record; std::getline(file, record);) {
        if (record.empty() || record.front() == '#') continue;
        const BidiCharacterCase c = bidiCharacterCase(record);
        // A tab separates segments within a paragraph; a line shows it as a blank.
        if (c.text.size() < 2 || c.text.find(U'\t') != std::u32string::npos) continue;
        std::vector<std::size_t> breaks{c.text.size() / 2};
        for (std::size_t i = 0; i + 1 < c.text.size(); ++i)
            if (c.text[i] == U' ') breaks.push_back(i + 1);
        const std::string paragraph = bidiReference::utf8Of(c.text);
        for (std::size_t at : breaks) {
            for (auto [start, end] : {std::pair{std::size_t{0}, at}, std::pair{at, c.text.size()}}) {
                const std::u32string_view line = std::u32string_view(c.text).substr(start, end - start);
                const std::size_t offset = bidiReference::utf8Of(c.text.substr(0, start)).size();
                const Text text = Text(bidiReference::utf8Of(line), Font::sans(12))
                                      .directed(c.paragraph)
                                      .inParagraph(paragraph, offset);
                ++lines;
                if (visualOrder(text) != bidiReference::lineOrder(c.text, c.levels, start, end - start) &&
                    ++failures <= 10) {
                    ADD_FAILURE() << "characters " << start << " to " << end << " of " << record;
                }
            }
        }
    }
    EXPECT_GT(lines, 180000u);
    EXPECT_EQ(failures, 0u) << "of " << lines;
}

// A paragraph that does not hold the line's text, in whole characters, where it is said to begin
// gives it no context: the line is ordered alone, whatever the offset.
TEST(TextEngine, AParagraphThatDoesNotHoldTheLineIsIgnored) {
    const std::string line = "\u05D0\u05D1, abc";
    struct Case {
        const char* name;
        std::string line;
        std::string paragraph;
        std::size_t offset;
    };
    const Case cases[] = {
        {"another text", line, "xyz \u05D2\u05D3, abc", 4},
        {"past the end", line, "abc " + line, 5000},
        {"the largest offset", line, "abc " + line, std::string::npos},
        {"begun inside a character", "\x90" "abc", "\u05D2\u05D0" "abc", 3},
        {"ended inside a character", "abc \xD7", "\u05D2 abc \u05D0", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Text alone(c.line, Font::sans(12));
        const Text within = Text(alone).inParagraph(c.paragraph, c.offset);
        EXPECT_EQ(visualOrder(within), visualOrder(alone));
        EXPECT_EQ(TextEngine::shared().layout(within), TextEngine::shared().layout(alone));
    }
}

// A paragraph ends at a line feed, a carriage return or a paragraph separator: a text's direction is
// its first paragraph's, and a line is ordered by the paragraph that holds it, not by its
// neighbours across the end. Numbers after a right-to-left word in one paragraph would read
// backwards ("2 1").
TEST(TextEngine, AParagraphEndsTheDirectionAndContextOfItsLines) {
    for (const std::string separator : {"\u2029", "\n", "\r", "\u0085"}) {
        SCOPED_TRACE(::testing::PrintToString(separator));
        EXPECT_EQ(paragraphDirection("1 2" + separator + "\u05D0\u05D1"), TextDirection::leftToRight);
        EXPECT_EQ(paragraphDirection("\u05D0\u05D1" + separator + "abc"), TextDirection::rightToLeft);
        const std::vector<std::size_t> inOrder{0, 1, 2};
        const std::string paragraphs = "\u05D0\u05D1" + separator + "1 2";
        const std::size_t offset = paragraphs.size() - 3;
        for (TextDirection direction : {TextDirection::natural, TextDirection::leftToRight}) {
            const Text line = Text("1 2", Font::sans(12)).directed(direction).inParagraph(paragraphs, offset);
            EXPECT_EQ(visualOrder(line), inOrder);
        }
        // A line that holds the end is shown in its first paragraph's direction.
        const Text both = Text("1 2" + separator + "\u05D0\u05D1", Font::sans(12));
        EXPECT_EQ(visualOrder(both), visualOrder(Text(both).directed(TextDirection::leftToRight)));
    }
}

}  // namespace
}  // namespace quelm
