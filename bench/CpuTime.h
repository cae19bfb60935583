#pragma once

#include <benchmark/benchmark.h>

#include "core/CpuTime.h"

namespace quelm {

// The process's CPU time (all threads) from construction; reported per iteration as cpu_ms.
struct ProcessCpuTime {
    double start = processCpuSeconds();
};

inline void reportCpuPerFrame(benchmark::State& state, const ProcessCpuTime& from) {
    const double ms = (processCpuSeconds() - from.start) * 1000;
    state.counters["cpu_ms"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

}  // namespace quelm
