#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quelm {

// Takes the benchmarks' own `--threads N` out of the command line before the benchmark library reads
// it; returns N (at least 1), or 0 where it is not given.
inline int takeThreadsFlag(int& argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") != 0) continue;
        const int threads = std::max(1, std::atoi(argv[i + 1]));
        for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
        argc -= 2;
        return threads;
    }
    return 0;
}

}  // namespace quelm
