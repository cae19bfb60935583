/*
 * Each call seeds a new SplitMix64 with one output of this thread's engine, which is seeded once,
 * on first use.
 */
#include "core/SystemRandom.h"

#include <random>

namespace quelm {

SplitMix64 systemRandom() {
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    return SplitMix64(engine());
}

}  // namespace quelm
