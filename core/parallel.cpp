/*
 * Caps the thread count by address space: with no limit it uses the whole pool; otherwise an
 * eighth of what is left, divided by kThreadBytes, clamped to between one and the pool size.
 */
#include "core/parallel.hpp"

#include <algorithm>
#include <cmath>

#include "core/memory.hpp"

namespace varnok::parallel {

int threads_that_fit() {
    const int pool = tbb::this_task_arena::max_concurrency();
    const double left = memory::address_space_left();
    if (std::isinf(left)) return pool;
    return static_cast<int>(std::clamp(std::floor(left / 8.0 / kThreadBytes), 1.0, static_cast<double>(pool)));
}

}  // namespace varnok::parallel
