// The threading and cancellation policy of the long linear-algebra steps: a step runs
// on the pool while the calling thread polls for Ctrl-C, and is left to finish on its
// own when interrupted.
#pragma once

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "core/cancel.hpp"

namespace varnok::linalg {

// Runs `work` (which owns all it uses) as a task of the pool while this thread
// polls for cancellation. On Cancelled the work's task group is cancelled, so that
// its parallel parts stop at their next front or tile, and the work is left to
// finish in the background: it then frees what it holds, and what it returns is
// dropped. Without a cancellation scope, in an arena without workers, or when no
// worker takes the task promptly, the work runs here.
template <class T, class Work>
T run_interruptible(Work work) {
    if (!cancel::active() || tbb::this_task_arena::max_concurrency() < 2) return work();
    struct Shared {
        std::promise<T> done;
        tbb::task_group_context context;
        std::mutex lock;
        bool claimed = false;  // by the worker or by this thread, whichever comes first
        bool claim() {
            std::lock_guard<std::mutex> hold(lock);
            return !std::exchange(claimed, true);
        }
    };
    auto shared = std::make_shared<Shared>();
    auto job = std::make_shared<Work>(std::move(work));
    std::future<T> result = shared->done.get_future();
    try {
        tbb::task_arena arena(tbb::task_arena::attach{});
        arena.enqueue([shared, job] {
            if (!shared->claim()) return;
            try {
                std::optional<T> out;
                tbb::task_group group(shared->context);
                group.run_and_wait([&] { out.emplace((*job)()); });
                if (out)
                    shared->done.set_value(std::move(*out));
                else
                    shared->done.set_exception(std::make_exception_ptr(cancel::Cancelled{}));
            } catch (...) {
                shared->done.set_exception(std::current_exception());
            }
        });
    } catch (const std::bad_alloc&) {
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > give_up && shared->claim()) return (*job)();
        try {
            cancel::poll();
        } catch (const cancel::Cancelled&) {
            shared->context.cancel_group_execution();
            throw;
        }
    }
    return result.get();
}

}  // namespace varnok::linalg
