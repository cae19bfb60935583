// The haiku card's cost per frame: drawn over a full window while it is shown.
#include <benchmark/benchmark.h>

#include <string>

#include "canvas/GraphicsContext.h"
#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "canvas/Surface.h"
#include "haiku/HaikuCard.h"
#include "haiku/ModelReply.h"
#include "haiku/StoredHaiku.h"

namespace quelm {
namespace {

void cardOverWindow(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    const Size area{1024, 768};
    Surface surface(static_cast<int>(area.width * scale), static_cast<int>(area.height * scale), scale);
    const std::string_view haiku = fallbackHaiku(SceneKind::cosmicDrift)[0];
    for (auto _ : state) {
        GraphicsContext ctx = surface.context();
        ctx.fill(Path::rect({0, 0, area.width, area.height}), Shading::color(Color::rgb(0.05, 0.06, 0.16)));
        haikuCard::draw(ctx, area, haiku, 1);
        benchmark::DoNotOptimize(surface.pixels());
    }
}
BENCHMARK(cardOverWindow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The card alone, the window's backdrop already drawn: what the card adds to a frame.
void cardAlone(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    const Size area{1024, 768};
    Surface surface(static_cast<int>(area.width * scale), static_cast<int>(area.height * scale), scale);
    surface.clear(Color::rgb(0.05, 0.06, 0.16));
    const std::string_view haiku = fallbackHaiku(SceneKind::cosmicDrift)[0];
    for (auto _ : state) {
        GraphicsContext ctx = surface.context();
        haikuCard::draw(ctx, area, haiku, 0.5);
        benchmark::DoNotOptimize(surface.pixels());
    }
}
BENCHMARK(cardAlone)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Laying out the card of a reply of one long line of words, 14.8 KB, as the window does once for a
// new haiku: each time a new reply of words never seen before (each `word` with a number of its own,
// then `separator`), so that none of them is in the text engine's caches yet.
void layOutLongReplies(benchmark::State& state, const std::string& word, const std::string& separator) {
    const GraphicsContext ctx;
    int words = 0;
    for (auto _ : state) {
        std::string reply;
        while (reply.size() < 14800) reply += word + std::to_string(++words) + separator;
        reply.resize(14800);
        benchmark::DoNotOptimize(haikuCard::layOut(ctx, {1024, 768}, reply));
    }
}

void cardLayoutOfALongReply(benchmark::State& state) { layOutLongReplies(state, "lantern", " "); }
BENCHMARK(cardLayoutOfALongReply)->Unit(benchmark::kMillisecond);

// The same of a right-to-left reply, Hebrew words with commas, whose levels are resolved over the
// whole paragraph for each of its lines.
void cardLayoutOfALongRightToLeftReply(benchmark::State& state) {
    layOutLongReplies(state, "\u05E9\u05DC\u05D5\u05DD", ", ");
}
BENCHMARK(cardLayoutOfALongRightToLeftReply)->Unit(benchmark::kMillisecond);

// Cleaning a reply as long as a runner's may be, 16 KB, as the model's session does once for each
// answer: reasoning ahead, then paragraphs of emphasis, quotation marks, list items, headings and
// line breaks of every kind, in two writings.
void replyCleaningOfALongReply(benchmark::State& state) {
    std::string reply = "<think>Five, seven, five: count the syllables first.</think>\n";
    const std::string paragraph =
        "## *Rain* ##\n> **Soft rain** on the _roof_\r\nA lantern hums in the dark\rThe kettle listens*\n"
        "- \u9759\u304b\u306a **\u591c**\u2028\u05D0\u05D1 _\u05D2_\u2029snake_case 2*3 \\_(x)_/\n\n";
    while (reply.size() + paragraph.size() <= 16384) reply += paragraph;
    for (auto _ : state) benchmark::DoNotOptimize(readableReply(reply));
}
BENCHMARK(replyCleaningOfALongReply)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelm

BENCHMARK_MAIN();
