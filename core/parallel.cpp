#include "core/parallel.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>

#include "core/memory.hpp"

namespace varnok::parallel {

int threads_that_fit() {
    const int pool = tbb::this_task_arena::max_concurrency();
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return pool;
    const double left = static_cast<double>(as.rlim_cur) - memory::address_space_used();
    return static_cast<int>(std::clamp(std::floor(left / 8.0 / kThreadBytes), 1.0, static_cast<double>(pool)));
}

}  // namespace varnok::parallel
