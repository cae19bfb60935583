/*
 * Runs five fixed drawing workloads twice each, once through the canvas (Surface and
 * GraphicsContext on one shared ThreadPool) and once through QPainter on a premultiplied ARGB32
 * QImage, so each pair of rows compares the two on identical geometry. The generators below fill
 * the vectors Workloads.h declares, each from its own fixed SplitMix64 seed, so both columns and
 * every run draw the same shapes. main strips --canvas_threads=N before the benchmark library
 * parses the command line, and only then calls pool(), whose static is built once from
 * canvasThreads().
 */
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstring>
#include <memory>
#include <string>

#include "Workloads.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"
#include "core/SplitMix64.h"

namespace quelm::bench {

namespace {
// Written only by main before any benchmark runs; pool() reads it through canvasThreads() once, so
// a later change would not resize the pool.
int gThreads = 0;
}

int canvasThreads() { return gThreads; }

std::vector<Disc> radialGlows() {
    // The fixed seed keeps the twenty glows identical across both columns and across runs; each
    // disc takes x, y, radius, then hue in that order, so reordering the draws changes the
    // workload.
    SplitMix64 rng(101);
    std::vector<Disc> v;
    for (int i = 0; i < 20; ++i)
        v.push_back({{rangeDraw(rng, 0, kWidth), rangeDraw(rng, 0, kHeight)},
                     rangeDraw(rng, 150, 250),
                     Color::hsb(unitDraw(rng), 0.6, 1, 0.7)});
    return v;
}

// With the same seed and the same four draws per disc, count 150 yields exactly the first 150
// discs of the 300-disc run; a count of 0 or less yields an empty vector.
std::vector<Disc> smallDiscs(int count) {
    SplitMix64 rng(202);
    std::vector<Disc> v;
    for (int i = 0; i < count; ++i)
        v.push_back({{rangeDraw(rng, 0, kWidth), rangeDraw(rng, 0, kHeight)},
                     rangeDraw(rng, 0.5, 2.5),
                     Color::grey(1, rangeDraw(rng, 0.3, 1))});
    return v;
}

// Centres stay 100 points inside each edge; blurOn and blurQt turn radius r into an ellipse 2r
// wide and 1.2r tall.
std::vector<Disc> blurredEllipses() {
    SplitMix64 rng(303);
    std::vector<Disc> v;
    for (int i = 0; i < 8; ++i)
        v.push_back({{rangeDraw(rng, 100, kWidth - 100), rangeDraw(rng, 100, kHeight - 100)},
                     rangeDraw(rng, 120, 260),
                     Color::hsb(unitDraw(rng), 0.5, 1, 0.5)});
    return v;
}

std::vector<Rect> squares() {
    std::vector<Rect> v;
    // A grid of 64 columns by 40 rows: x = (i % 64) * 16 + 3.5 and y = (i / 64) * 19 + 2.25, so i
    // = 65 sits at (19.5, 21.25) and the last square ends at (1015.5, 745.25), inside the canvas;
    // the fractional offsets keep every edge off whole pixels.
    for (int i = 0; i < 2560; ++i) v.push_back({double(i % 64) * 16 + 3.5, double(i / 64) * 19 + 2.25, 4, 4});
    return v;
}

std::vector<Cubic> strokedCubics() {
    SplitMix64 rng(505);
    std::vector<Cubic> v;
    // Start points fall anywhere on the canvas and the other three points within 120 of the start
    // on each axis, so curves near an edge can leave the canvas.
    auto pt = [&] { return Point{rangeDraw(rng, 0, kWidth), rangeDraw(rng, 0, kHeight)}; };
    for (int i = 0; i < 500; ++i) {
        const Point a = pt();
        auto near = [&] { return Point{a.x + rangeDraw(rng, -120, 120), a.y + rangeDraw(rng, -120, 120)}; };
        const Point b = near(), c = near(), d = near();
        // Cubic's field order is from, control1, control2, to, so b and c are the controls and d
        // the end point.
        v.push_back({a, b, c, d, Color::hsb(unitDraw(rng), 0.5, 1, 0.8)});
    }
    return v;
}

}  // namespace quelm::bench

using namespace quelm;
using namespace quelm::bench;

namespace {

// Built on the first call, sized by canvasThreads() at that moment, and shared by every canvas
// benchmark; main calls it right after parsing the flag so the report's context shows the real
// count.
ThreadPool& pool() {
    static ThreadPool p(canvasThreads());
    return p;
}

// ---- The canvas ----

void W1_RadialGlows(benchmark::State& state) {
    // The surface is made once outside the timed loop, so only the drawing is measured.
    Surface s(kWidth, kHeight, 1, &pool());
    const auto glows = radialGlows();
    for (auto _ : state) {
        auto ctx = s.context();
        // Each glow shades from the full colour through 35% opacity to clear at the radius; the
        // QPainter column places these same colours at gradient stops 0, 0.5 and 1.
        for (const Disc& d : glows)
            ctx.fill(Path::disc(d.center, d.radius),
                     Shading::radial({d.color, d.color.opacity(0.35), Color::clear()}, d.center, 0, d.radius));
        benchmark::DoNotOptimize(s.pixels());
    }
}

void smallDiscsOn(benchmark::State& state, int count) {
    Surface s(kWidth, kHeight, 1, &pool());
    const auto discs = smallDiscs(count);
    for (auto _ : state) {
        auto ctx = s.context();
        for (const Disc& d : discs) ctx.fill(Path::disc(d.center, d.radius), d.color);
        benchmark::DoNotOptimize(s.pixels());
    }
}
void W2_SmallDiscs(benchmark::State& state) { smallDiscsOn(state, 300); }
void W2_SmallDiscs_Half(benchmark::State& state) { smallDiscsOn(state, 150); }

void blurOn(benchmark::State& state, double radius) {
    Surface s(kWidth, kHeight, 1, &pool());
    const auto ellipses = blurredEllipses();
    for (auto _ : state) {
        auto ctx = s.context();
        // All eight ellipses go into one layer carrying the blur filter, so each iteration's time
        // includes that layer's blur and its composite onto the surface.
        ctx.drawLayer([&](GraphicsContext& layer) {
            layer.addFilter(Filter::blur(radius));
            for (const Disc& e : ellipses)
                layer.fill(
                    Path::ellipse({e.center.x - e.radius, e.center.y - e.radius * 0.6, 2 * e.radius, 1.2 * e.radius}),
                    e.color);
        });
        benchmark::DoNotOptimize(s.pixels());
    }
}
void W3_Blur20(benchmark::State& state) { blurOn(state, 20); }
void W3_Blur300(benchmark::State& state) { blurOn(state, 300); }

void W4_Squares(benchmark::State& state) {
    Surface s(kWidth, kHeight, 1, &pool());
    const auto rects = squares();
    const Color c = Color::rgb(0.9, 0.8, 0.4, 0.8);
    for (auto _ : state) {
        auto ctx = s.context();
        for (const Rect& r : rects) ctx.fill(Path::rect(r), c);
        benchmark::DoNotOptimize(s.pixels());
    }
}

void W5_Strokes(benchmark::State& state) {
    Surface s(kWidth, kHeight, 1, &pool());
    const auto curves = strokedCubics();
    for (auto _ : state) {
        auto ctx = s.context();
        for (const Cubic& c : curves) {
            // A new Path per curve per iteration, so path building is timed, as QPainterPath
            // construction is in the QPainter column; curve takes the end point before the two
            // controls, the reverse of cubicTo's order.
            Path p;
            p.move(c.from);
            p.curve(c.to, c.control1, c.control2);
            ctx.stroke(p, c.color, 1.5);
        }
        benchmark::DoNotOptimize(s.pixels());
    }
}

// ---- QPainter on a premultiplied ARGB32 image ----

QColor qcolor(Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// The image is cleared to transparent only at construction; later iterations paint over what
// earlier ones left.
struct QtCanvas {
    QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
    QtCanvas() { image.fill(Qt::transparent); }
};

void W1_RadialGlows_QPainter(benchmark::State& state) {
    QtCanvas q;
    const auto glows = radialGlows();
    for (auto _ : state) {
        // The painter is begun and ended inside each iteration, so painter setup and the end of
        // painting count in every frame.
        QPainter p(&q.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (const Disc& d : glows) {
            QRadialGradient g(d.center.x, d.center.y, d.radius);
            g.setColorAt(0, qcolor(d.color));
            g.setColorAt(0.5, qcolor(d.color.opacity(0.35)));
            g.setColorAt(1, Qt::transparent);
            p.setBrush(g);
            p.drawEllipse(QPointF(d.center.x, d.center.y), d.radius, d.radius);
        }
        p.end();
        benchmark::DoNotOptimize(q.image.constBits());
    }
}

void smallDiscsQt(benchmark::State& state, int count) {
    QtCanvas q;
    const auto discs = smallDiscs(count);
    for (auto _ : state) {
        QPainter p(&q.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (const Disc& d : discs) {
            p.setBrush(qcolor(d.color));
            p.drawEllipse(QPointF(d.center.x, d.center.y), d.radius, d.radius);
        }
        p.end();
        benchmark::DoNotOptimize(q.image.constBits());
    }
}
void W2_SmallDiscs_QPainter(benchmark::State& state) { smallDiscsQt(state, 300); }
void W2_SmallDiscs_Half_QPainter(benchmark::State& state) { smallDiscsQt(state, 150); }

// QPainter has no Gaussian blur; its column draws the layer, then blurs it the same way the canvas
// does at large radii without the small kernel: smooth downscale by the same power of two and a
// smooth upscale back, composited source-over.
void blurQt(benchmark::State& state, double radius) {
    QtCanvas q;
    const auto ellipses = blurredEllipses();
    // The largest power of two with radius / (2 * factor) still at least 2 after one more
    // doubling: radius 20 gives 2, 4, 8 and stops at 8 (20 / 16 < 2); radius 300 stops at 128.
    int factor = 1;
    while (radius / (factor * 2) >= 2) factor *= 2;
    for (auto _ : state) {
        QImage layer(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            // Its scope ends this painter before layer is scaled, so the scaled copy sees every
            // ellipse.
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            for (const Disc& e : ellipses) {
                p.setBrush(qcolor(e.color));
                p.drawEllipse(QRectF(e.center.x - e.radius, e.center.y - e.radius * 0.6, 2 * e.radius, 1.2 * e.radius));
            }
        }
        // At radius 20 this is 128 by 96; at radius 300 it is 8 by 6, and max(1, ...) keeps at
        // least one pixel whenever the factor exceeds a dimension.
        const QImage small = layer.scaled(std::max(1, kWidth / factor), std::max(1, kHeight / factor),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter p(&q.image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Drawing the small image into the full rectangle with smooth pixmap transform is the
        // smooth upscale, blended in QPainter's default source-over mode.
        p.drawImage(QRectF(0, 0, kWidth, kHeight), small);
        p.end();
        benchmark::DoNotOptimize(q.image.constBits());
    }
}
void W3_Blur20_QPainter(benchmark::State& state) { blurQt(state, 20); }
void W3_Blur300_QPainter(benchmark::State& state) { blurQt(state, 300); }

void W4_Squares_QPainter(benchmark::State& state) {
    QtCanvas q;
    const auto rects = squares();
    const QColor c = qcolor(Color::rgb(0.9, 0.8, 0.4, 0.8));
    for (auto _ : state) {
        QPainter p(&q.image);
        // Antialiasing lets the fractional square edges blend; fillRect takes the colour directly,
        // so no pen or brush is set.
        p.setRenderHint(QPainter::Antialiasing);
        for (const Rect& r : rects) p.fillRect(QRectF(r.x, r.y, r.width, r.height), c);
        p.end();
        benchmark::DoNotOptimize(q.image.constBits());
    }
}

void W5_Strokes_QPainter(benchmark::State& state) {
    QtCanvas q;
    const auto curves = strokedCubics();
    for (auto _ : state) {
        QPainter p(&q.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        for (const Cubic& c : curves) {
            QPainterPath path(QPointF(c.from.x, c.from.y));
            path.cubicTo(QPointF(c.control1.x, c.control1.y), QPointF(c.control2.x, c.control2.y),
                         QPointF(c.to.x, c.to.y));
            // NoBrush keeps each path from being filled, so only the 1.5-wide pen is drawn, with
            // flat caps and miter joins.
            p.setPen(QPen(qcolor(c.color), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            p.drawPath(path);
        }
        p.end();
        benchmark::DoNotOptimize(q.image.constBits());
    }
}

}  // namespace

// Registered in pairs so each canvas row sits beside its QPainter counterpart in the output.
BENCHMARK(W1_RadialGlows)->Unit(benchmark::kMillisecond);
BENCHMARK(W1_RadialGlows_QPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(W2_SmallDiscs)->Unit(benchmark::kMillisecond);
BENCHMARK(W2_SmallDiscs_QPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(W2_SmallDiscs_Half)->Unit(benchmark::kMillisecond);
BENCHMARK(W2_SmallDiscs_Half_QPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(W3_Blur20)->Unit(benchmark::kMillisecond);
BENCHMARK(W3_Blur20_QPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(W3_Blur300)->Unit(benchmark::kMillisecond);
BENCHMARK(W3_Blur300_QPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(W4_Squares)->Unit(benchmark::kMillisecond);
BENCHMARK(W4_Squares_QPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(W5_Strokes)->Unit(benchmark::kMillisecond);
BENCHMARK(W5_Strokes_QPainter)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Our own flag first: --canvas_threads=N sizes the canvas's pool (0 or absent: the hardware's).
    int kept = 1;
    // Compacts argv in place, keeping the program name at index 0 and every other argument in
    // order, so the benchmark library never sees the flag and ReportUnrecognizedArguments does not
    // reject it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--canvas_threads=", 0) == 0) {
            // 17 is the length of "--canvas_threads="; negative values clamp to 0, text atoi
            // cannot read gives 0, and a repeated flag keeps the last value.
            gThreads = std::max(0, std::atoi(arg.c_str() + 17));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // This call builds the pool with the parsed size before any benchmark runs and records its
    // actual threadCount in the report's context.
    benchmark::AddCustomContext("canvas_threads", std::to_string(pool().threadCount()));
    benchmark::Initialize(&argc, argv);
    // Exits with 1 if any argument is left that neither this loop nor the library took.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
