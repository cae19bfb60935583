// The blur kernels on their own: the halving, the doubling and the Gaussian at the coarse level, on
// one thread and on the default pool (argument 1 or 0 threads); and the bring-up of a blurred layer
// into one band of a 1920-pixel-wide frame, by level.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "Workloads.h"
#include "canvas/engine/Blur.h"
#include "canvas/engine/Layers.h"
#include "canvas/ThreadPool.h"

namespace {

using quelm::ThreadPool;
using quelm::detail::IntRect;
using quelm::detail::PixelBuffer;

ThreadPool& poolFor(const benchmark::State& state) {
    static ThreadPool single(1);
    static ThreadPool all(quelm::bench::canvasThreads());
    return state.range(0) == 1 ? single : all;
}

// Soft overlapping blobs over the whole buffer, so nothing is skipped as empty.
void fill(PixelBuffer& b, IntRect r) {
    b.allocate(r, false);
    for (int y = r.y0; y < r.y1; ++y) {
        float* p = b.at(r.x0, y);
        for (int x = r.x0; x < r.x1; ++x, p += 4) {
            const float a = 0.5f + 0.5f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y));
            p[0] = 0.9f * a;
            p[1] = 0.6f * a;
            p[2] = 0.3f * a;
            p[3] = a;
        }
    }
}

void copy(const PixelBuffer& from, PixelBuffer& to) {
    to.allocate(from.rect, false);
    std::memcpy(to.data.data(), from.data.data(), from.data.size() * sizeof(float));
}

void BM_Downsample2x(benchmark::State& state) {
    PixelBuffer src, dst;
    fill(src, {0, 0, 1024, 768});
    for (auto _ : state) {
        quelm::detail::downsample2x(src, dst, false, poolFor(state));
        benchmark::DoNotOptimize(dst.data.data());
    }
}

void BM_Upsample2x(benchmark::State& state) {
    PixelBuffer src, dst;
    fill(src, {0, 0, 512, 384});
    for (auto _ : state) {
        quelm::detail::upsample2x(src, dst, poolFor(state));
        benchmark::DoNotOptimize(dst.data.data());
    }
}

void gaussianOn(benchmark::State& state, IntRect r) {
    PixelBuffer src, work;
    fill(src, r);
    const IntRect limit = r.expanded(64);
    for (auto _ : state) {
        state.PauseTiming();
        copy(src, work);
        state.ResumeTiming();
        quelm::detail::gaussianBlur(work, 3.0, limit, false, poolFor(state));
        benchmark::DoNotOptimize(work.data.data());
    }
}
void BM_Gaussian3_256x192(benchmark::State& state) { gaussianOn(state, {0, 0, 256, 192}); }
void BM_Gaussian3_1024x768(benchmark::State& state) { gaussianOn(state, {0, 0, 1024, 768}); }

// One 32-row band, as a frame's flush composites it on one thread: the band stays in cache, so this
// is the kernel's own cost a pixel.
void BM_CompositeUpsampledBand(benchmark::State& state) {
    const int levels = int(state.range(0)), f = 1 << levels;
    const IntRect band{0, 0, 1920, 32};
    PixelBuffer src, dst;
    fill(src, {-1, -1, band.x1 / f + 2, band.y1 / f + 2});
    dst.allocate(band, true);
    for (auto _ : state) {
        quelm::detail::compositeUpsampled(dst, src, levels, 0.5f, band);
        benchmark::DoNotOptimize(dst.data.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        double(band.area()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_CompositeUpsampledBand)->ArgName("levels")->DenseRange(1, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Downsample2x)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Upsample2x)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gaussian3_256x192)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gaussian3_1024x768)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
