#include "core/linalg/memory_policy.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/linalg/tile_kernels.hpp"
#include "core/memory.hpp"

namespace varnok::linalg {

namespace {

bool address_space_limited() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

double thread_bytes() { return tiles::chosen() == tiles::Kernels::blas ? kBlasBuffer : 0.0; }

int threads_that_fit(double bytes) {
    const int pool = tbb::this_task_arena::max_concurrency();
    const double each = thread_bytes();
    if (each <= 0.0 || !address_space_limited()) return pool;
    const double room = memory::limit_bytes() - memory::address_space_used() - bytes;
    return static_cast<int>(std::clamp(std::floor(room / each), 1.0, static_cast<double>(pool)));
}

void reserve_blas_buffer() {
    if (tiles::chosen() != tiles::Kernels::blas) return;
    // OpenBLAS retries for good when it cannot get its buffer: under an address-space
    // limit, make sure a block of that size can be had before asking.
    if (address_space_limited()) {
        void* probe = std::malloc(static_cast<std::size_t>(kBlasBuffer));
        if (!probe) throw std::bad_alloc();
        std::free(probe);
    }
    double one = 1.0;
    tiles::potrf(tiles::Kernels::blas, 1, &one, 1);
}

}  // namespace varnok::linalg
