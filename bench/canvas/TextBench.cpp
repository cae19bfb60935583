// W6: twenty centred lines of light serif text at 18 points on a 1024x768 canvas, against QPainter
// drawing the same lines with the same face on an ARGB32 premultiplied image.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <array>
#include <cstdlib>

#include "Workloads.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "canvas/Text.h"

namespace {

using quelm::bench::kHeight;
using quelm::bench::kWidth;
// Both columns use this size: the canvas as its serif font size, QFont as a pixel size truncated
// to 18.
constexpr double kSize = 18;

// Twenty lines, one for each cell of the 4 x 5 grid centreOf lays out.
const std::array<const char*, 20> kLines = {
    "be gentle",  "you are enough", "breathe",   "rest now",    "be kind",  "all is well",  "you belong",
    "peace",      "take your time", "let go",    "you matter",  "be still", "dream softly", "you're okay",
    "keep going", "you're loved",   "slow down", "be here now", "hope",     "you're safe"};

// Centres on a 4 x 5 grid over the canvas.
QPointF centreOf(std::size_t i) {
    // i = 5 is column 1, row 1: x = 1024 * 0.375 = 384 and y = 768 * 0.3 = 230.4; centres run from
    // 0.125 to 0.875 of the width and 0.1 to 0.9 of the height.
    return {kWidth * (0.125 + 0.25 * static_cast<double>(i % 4)), kHeight * (0.1 + 0.2 * static_cast<double>(i / 4))};
}

void W6_Text(benchmark::State& state) {
    quelm::Surface surface(kWidth, kHeight);
    quelm::GraphicsContext ctx = surface.context();
    const quelm::Color cream = quelm::Color::rgb(1.0, 0.92, 0.8, 0.9);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kLines.size(); ++i) {
            const QPointF c = centreOf(i);
            // The Text and its Font are built anew for every line each iteration, so their
            // construction is timed along with the drawing.
            ctx.draw(quelm::Text(kLines[i], quelm::Font::serif(kSize, quelm::Weight::light)).colored(cream),
                     {c.x(), c.y()}, quelm::Anchor::center);
        }
        benchmark::DoNotOptimize(surface.pixels());
    }
}
BENCHMARK(W6_Text)->Unit(benchmark::kMicrosecond);

// QFont needs an application object; made on first use, headless unless a platform is chosen.
void ensureApplication() {
    if (QGuiApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because QGuiApplication keeps references to argc and argv, which must outlive it.
    static int argc = 1;
    static char name[] = "quelm-bench-canvas";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

void W6_Text_QPainter(benchmark::State& state) {
    ensureApplication();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Unlike the QPainter columns in CanvasBench, the painter, font and metrics are set up once
    // outside the loop, so only measuring and drawing are timed.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Noto Serif CJK JP"));
    font.setPixelSize(static_cast<int>(kSize));
    font.setWeight(QFont::Light);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1.0f, 0.92f, 0.8f, 0.9f));
    const QFontMetricsF metrics(font);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kLines.size(); ++i) {
            const QString line = QString::fromUtf8(kLines[i]);
            const QPointF c = centreOf(i);
            const double width = metrics.horizontalAdvance(line);
            // Half of ascent minus descent below the centre puts the middle of the text's height
            // on it; ascent 18 and descent 5 give a baseline 6.5 below c.y, and x moves left by
            // half the advance.
            const double baseline = c.y() + (metrics.ascent() - metrics.descent()) / 2;
            painter.drawText(QPointF(c.x() - width / 2, baseline), line);
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(W6_Text_QPainter)->Unit(benchmark::kMicrosecond);

}  // namespace
