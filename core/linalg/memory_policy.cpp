#include "core/linalg/memory_policy.hpp"

#include <sys/resource.h>

#include <cstdlib>
#include <new>

#include "core/linalg/blas.hpp"
#include "core/memory.hpp"

namespace varnok::linalg {

bool blas_buffers_fit(double bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    const double threads = tbb::this_task_arena::max_concurrency();
    return static_cast<double>(limit.rlim_cur) - memory::address_space_used() - bytes >= threads * kBlasBuffer;
}

void reserve_blas_buffer() {
    // OpenBLAS retries for good when it cannot get its buffer: under an address-space
    // limit, make sure a block of that size can be had before asking.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        void* probe = std::malloc(static_cast<std::size_t>(kBlasBuffer));
        if (!probe) throw std::bad_alloc();
        std::free(probe);
    }
    double one = 1.0;
    blas::potrf(1, &one, 1);
}

}  // namespace varnok::linalg
