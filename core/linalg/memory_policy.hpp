// Where the factorisation and the solves may run: under an address-space limit, on
// as many of the pool's threads as the address space left holds.
#pragma once

#include <tbb/task_arena.h>

namespace varnok::linalg {

// A thread's first BLAS call maps a work buffer of this size (128 MiB and its
// guard), and keeps it.
constexpr double kBlasBuffer = 136.0 * (1 << 20);

// Bytes of address space each thread that factorises fronts takes beside the work's
// own: the BLAS's work buffer where the fronts run on the BLAS, nothing for the own
// kernels, which work on the stack.
double thread_bytes();
// How many of the pool's threads the address space left under the process's limit
// (if any) holds beside `bytes` more: the pool's size without a limit, at least one.
// The BLAS stalls for good when a thread cannot get its buffer.
int threads_that_fit(double bytes);
// Where the fronts run on the BLAS, makes this thread take its work buffer (which
// the BLAS keeps) while address space is left, before the matrix and the factor are
// allocated; it throws std::bad_alloc when the buffer would not fit.
void reserve_blas_buffer();

// Runs `work` on the pool, limited to the threads whose buffers fit beside `bytes`
// more. The order of operations is the same at any thread count.
template <class Work>
auto run_on_pool(double bytes, Work&& work) {
    const int threads = threads_that_fit(bytes);
    if (threads < tbb::this_task_arena::max_concurrency()) {
        tbb::task_arena some(threads);
        return some.execute(work);
    }
    return tbb::this_task_arena::isolate(work);
}

}  // namespace varnok::linalg
