// The process-wide worker pool (oneTBB's default arena, one worker per available
// processor) and the loops the engine runs on it. Results never depend on the
// number of threads: maps collect in index order and sums combine in a fixed tree.
// Every chunk polls for cancellation (core/cancel.hpp); each loop runs isolated, so
// a thread waiting for it only takes its chunks and never polls inside another
// caller's loop.
#pragma once

#include <cstddef>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "core/cancel.hpp"

namespace varnok::parallel {

// Address space each thread of the pool takes once it has run engine work: its stack
// (4 MiB) and the heap the C library gives each thread that allocates (64 MiB
// reserved on 64-bit systems), with their guards.
inline constexpr double kThreadBytes = 72.0 * (1 << 20);

// How many threads a long call runs on: the pool's size, or, under an address-space
// limit (ulimit -v), as many as take at most an eighth of what the limit leaves (the
// rest is the work's), at least one.
int threads_that_fit();

// Runs a long call (meshing, an analysis) on threads_that_fit() threads: on the pool
// as it is, or in an arena of that many threads, which the call's loops and
// factorisations then share; a task group made inside, and its cancellation, stay
// in that arena.
template <class F>
auto within_limit(F&& f) {
    const int threads = threads_that_fit();
    if (threads >= tbb::this_task_arena::max_concurrency()) return f();
    tbb::task_arena some(threads);
    return some.execute(f);
}

// For loops whose every item is costly (a root-find, a section integration of a fine
// outline): polls and tells whether the loop is being cancelled, so that an item
// returns at once. Chunks poll only as they start, and a chunk of such items held
// Ctrl-C back for seconds.
inline bool stopping() {
    cancel::poll();
    return tbb::is_current_task_group_canceling();
}

// Calls f(i) for every i in [0, n).
template <class F>
void for_each(std::size_t n, F&& f, std::size_t grain = 256) {
    if (n == 0) return;
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain), [&](const tbb::blocked_range<std::size_t>& r) {
            cancel::poll();
            for (std::size_t i = r.begin(); i != r.end(); ++i) f(i);
        });
    });
}

// out[i] = f(i), in index order.
template <class T, class F>
std::vector<T> map_collect(std::size_t n, F&& f, std::size_t grain = 256) {
    std::vector<T> out(n);
    for_each(n, [&](std::size_t i) { out[i] = f(i); }, grain);
    return out;
}

// Sum of f(i) over [0, n): chunks of `grain` summed in order, then combined
// pairwise in a tree fixed by n and grain alone, so the bits are the same at any
// thread count. T needs a value-initialised zero and operator+=.
template <class T, class F>
T deterministic_sum(std::size_t n, F&& f, std::size_t grain = 1024) {
    if (n == 0) return T{};
    return tbb::this_task_arena::isolate([&] {
        return tbb::parallel_deterministic_reduce(
        tbb::blocked_range<std::size_t>(0, n, grain), T{},
        [&](const tbb::blocked_range<std::size_t>& r, T acc) {
            cancel::poll();
            for (std::size_t i = r.begin(); i != r.end(); ++i) acc += f(i);
            return acc;
        },
        [](T a, const T& b) {
            a += b;
            return a;
        },
        tbb::simple_partitioner());
    });
}

}  // namespace varnok::parallel
