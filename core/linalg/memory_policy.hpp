// Where the factorisation and the solves may run: under an address-space limit the
// pool only while every thread's BLAS work buffer still fits.
#pragma once

#include <tbb/task_arena.h>

namespace varnok::linalg {

// A thread's first BLAS call maps a work buffer of this size (128 MiB and its
// guard), and keeps it.
constexpr double kBlasBuffer = 136.0 * (1 << 20);

// Whether the address space left under the process's limit (if any) holds every
// pool thread's BLAS work buffer beside `bytes` more. The BLAS stalls for good when
// a thread cannot get its buffer, so without that room the work stays on one thread.
bool blas_buffers_fit(double bytes);
// The BLAS takes its work buffer at its first call and keeps it: called before the
// matrix and the factor are allocated, it gets it while address space is left.
void reserve_blas_buffer();

// Runs `work` on the pool, or on one thread when the address space left would not
// hold every thread's BLAS work buffer beside `bytes` more: a buffer a thread
// cannot get stalls it for good. The order of operations is the same either way.
template <class Work>
auto run_on_pool(double bytes, Work&& work) {
    if (!blas_buffers_fit(bytes)) {
        tbb::task_arena one(1);
        return one.execute(work);
    }
    return tbb::this_task_arena::isolate(work);
}

}  // namespace varnok::linalg
