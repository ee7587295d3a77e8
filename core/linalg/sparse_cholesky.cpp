#include "core/linalg/sparse_cholesky.hpp"

#include <dlfcn.h>
#include <suitesparse/cholmod.h>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <variant>
#include <string>
#include <utility>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/linalg/compress.hpp"
#include "core/linalg/ordering.hpp"
#include "core/linalg/symbolic.hpp"
#include "core/memory.hpp"
#include "core/linalg/memory_policy.hpp"
#include "core/linalg/supernodal.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

namespace {

// CHOLMOD's own OpenMP regions ask for a fixed team and spin at their barriers;
// beside the worker pool, or on a busy machine, they were measured 5 to 40 times
// slower than one thread. No active parallel level makes every region run on the
// calling thread alone. The setting belongs to the calling thread, which may be the
// host program's own (its OpenMP code would then run on one thread for good): it is
// made for the length of the engine's calls into CHOLMOD and then put back.
class SerialOpenMp {
public:
    SerialOpenMp() {
        if (const Levels& levels = functions(); levels.set) {
            saved_ = levels.get();
            levels.set(0);
        }
    }
    ~SerialOpenMp() {
        if (saved_ >= 0) functions().set(saved_);
    }
    SerialOpenMp(const SerialOpenMp&) = delete;
    SerialOpenMp& operator=(const SerialOpenMp&) = delete;

private:
    struct Levels {
        int (*get)() = nullptr;
        void (*set)(int) = nullptr;
    };
    static const Levels& functions() {
        static const Levels levels = [] {
            Levels out;
            if (void* handle = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
                auto get = reinterpret_cast<int (*)()>(dlsym(handle, "omp_get_max_active_levels"));
                auto set = reinterpret_cast<void (*)(int)>(dlsym(handle, "omp_set_max_active_levels"));
                if (get && set) out = {get, set};
            }
            return out;
        }();
        return levels;
    }
    int saved_ = -1;
};

// CHOLMOD reports through a callback without user data; the message is kept per
// thread and read right after the failing call on the same thread.
thread_local std::string last_message;

void capture_error(int status, const char*, int, const char* message) {
    last_message = message ? message : "";
    if (status < 0 && last_message.empty()) last_message = "error " + std::to_string(status);
}

std::string take_message(const cholmod_common& c, const char* fallback) {
    std::string m = std::move(last_message);
    last_message.clear();
    if (m.empty()) m = fallback;
    // Running out of memory is no fault of the matrix: the caller sees MemoryError.
    if (c.status == CHOLMOD_OUT_OF_MEMORY) throw std::bad_alloc();
    if (c.status == CHOLMOD_TOO_LARGE) return "problem too large (" + m + ")";
    return m;
}

}  // namespace

// The factor: the elimination order, the supernodal structure and the values of L
// with the timings of the factorisation that made them. A refactorisation replaces
// values and timings together, and a solve keeps the values it started with, so
// neither ever sees a half-written factor.
struct CholeskyFactor::Impl {
    SymbolicFactor symbolic;

    struct Snapshot {
        std::shared_ptr<const double[]> values;
        FactorStages stages;
    };
    Snapshot snapshot() const {
        std::lock_guard<std::mutex> hold(lock);
        return current;
    }
    void publish(Snapshot next) {
        std::lock_guard<std::mutex> hold(lock);
        std::swap(current, next);
    }
private:
    mutable std::mutex lock;
    Snapshot current;
};

CholeskyFactor::CholeskyFactor(std::shared_ptr<Impl> impl, std::size_t n) : impl_(std::move(impl)), n_(n) {}
CholeskyFactor::CholeskyFactor(CholeskyFactor&&) noexcept = default;
CholeskyFactor& CholeskyFactor::operator=(CholeskyFactor&&) noexcept = default;
CholeskyFactor::~CholeskyFactor() = default;

FactorStages CholeskyFactor::stages() const { return impl_->snapshot().stages; }

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Approximate minimum degree, for matrices without a layout: CHOLMOD's ordering
// and supernodal analysis, whose structure is copied out.
std::variant<SymbolicFactor, SparseFailure> analyse_minimum_degree(LowerColumns& a) {
    const std::size_t n = a.start.size() - 1;
    // Outlives the CHOLMOD workspace, whose release is a call into CHOLMOD too.
    const SerialOpenMp serial;
    struct Common {
        cholmod_common c{};
        cholmod_factor* factor = nullptr;
        Common() { cholmod_l_start(&c); }
        ~Common() {
            if (factor) cholmod_l_free_factor(&factor, &c);
            cholmod_l_finish(&c);
        }
    } common;
    cholmod_common* c = &common.c;
    c->print = 0;
    c->error_handler = capture_error;
    // Approximate minimum degree only, with its default dense-row and
    // aggressive-absorption settings; supernodal, since the numeric step is ours.
    c->nmethods = 1;
    c->method[0].ordering = CHOLMOD_AMD;
    c->postorder = 1;
    c->supernodal = CHOLMOD_SUPERNODAL;
    last_message.clear();
    // A view of the compressed columns: CHOLMOD only reads them.
    cholmod_sparse view{};
    view.nrow = n;
    view.ncol = n;
    view.nzmax = a.row.size();
    view.p = a.start.data();
    view.i = a.row.data();
    view.x = a.value.data();
    view.stype = -1;
    view.itype = CHOLMOD_LONG;
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    view.sorted = 1;
    view.packed = 1;
    common.factor = cholmod_l_analyze(&view, c);
    const cholmod_factor* f = common.factor;
    if (!f || c->status < CHOLMOD_OK)
        return SparseFailure{SparseFailure::Stage::Factorisation, take_message(*c, "symbolic analysis failed")};
    if (!f->is_super) return SparseFailure{SparseFailure::Stage::Factorisation, "no supernodal structure"};
    SymbolicFactor out;
    out.n = n;
    const std::size_t ns = f->nsuper;
    auto copy = [](const void* from, std::size_t count) {
        const auto* p = static_cast<const std::int64_t*>(from);
        return std::vector<std::int64_t>(p, p + count);
    };
    out.perm = copy(f->Perm, n);
    out.first_column = copy(f->super, ns + 1);
    out.row_start = copy(f->pi, ns + 1);
    out.value_start = copy(f->px, ns + 1);
    out.rows = copy(f->s, static_cast<std::size_t>(out.row_start[ns]));
    // Counted on the relaxed structure, as the nested-dissection path counts them.
    out.count_work();
    return out;
}

SparseFailure cancelled() { return SparseFailure{SparseFailure::Stage::Factorisation, "cancelled"}; }

bool cancelling() { return tbb::is_current_task_group_canceling(); }

// The numeric LL^T factorisation of `a` (compressed lower columns in the original
// numbering) on the structure `sym`, into a fresh buffer; `a` is released once
// permuted.
std::variant<std::shared_ptr<const double[]>, SparseFailure> factorize(LowerColumns&& a, const SymbolicFactor& sym) {
    LowerColumns lower = permuted_lower(a, sym.perm.data());
    { LowerColumns released = std::move(a); }
    if (cancelling()) return cancelled();
    const std::size_t ns = sym.first_column.size() - 1;
    const auto count = static_cast<std::size_t>(sym.value_start[ns]);
    memory::Array<double> values(count);
    const std::int64_t pivot = factor_supernodal(sym.view(), lower, values.get());
    if (pivot == kFactorCancelled) return cancelled();
    if (static_cast<std::size_t>(pivot) >= sym.n) return std::shared_ptr<const double[]>(std::move(values).share());
    SparseFailure failure{SparseFailure::Stage::Factorisation,
                          fmt::format("non-positive pivot at column {} of {}", static_cast<std::uint64_t>(pivot),
                                      static_cast<std::uint64_t>(sym.n))};
    failure.unknown = sym.perm[static_cast<std::size_t>(pivot)];
    return failure;
}

using Built = std::variant<std::shared_ptr<CholeskyFactor::Impl>, SparseFailure>;
// New values of the factor and their timings, published by the caller.
using Refactored = std::variant<CholeskyFactor::Impl::Snapshot, SparseFailure>;

// Runs `work` (which owns all it uses) as a task of the pool while this thread
// polls for cancellation. On Cancelled the work's task group is cancelled, so that
// its parallel parts stop at their next front or tile, and the work is left to
// finish in the background: it then frees what it holds, and what it returns is
// dropped. Without a cancellation scope, when the address space left would hold no
// other thread's BLAS buffer beside `bytes`, or when no worker takes the task
// promptly, the work runs here.
template <class T, class Work>
T run_interruptible(double bytes, Work work) {
    if (!cancel::active() || threads_that_fit(bytes) < 2) return work();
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

// Conversion, ordering, symbolic analysis and numeric factorisation.
Built build(std::size_t n, Triplets& triplets, const Layout* layout) {
    using Stage = SparseFailure::Stage;
    reserve_blas_buffer();
    auto impl = std::make_shared<CholeskyFactor::Impl>();
    FactorStages stages;
    auto t0 = Clock::now();
    auto compressed = compress_lower(n, std::move(triplets));
    if (cancelling()) return cancelled();
    if (auto* message = std::get_if<std::string>(&compressed)) return SparseFailure{Stage::Assembly, *message};
    LowerColumns a = std::get<LowerColumns>(std::move(compressed));
    stages.conversion = seconds_since(t0);
    t0 = Clock::now();
    if (layout) {
        Adjacency graph = adjacency_of(a);
        if (cancelling()) return cancelled();
        const std::vector<std::int64_t> order = nested_dissection(graph, layout->x, layout->y);
        stages.ordering = seconds_since(t0);
        if (cancelling()) return cancelled();
        t0 = Clock::now();
        impl->symbolic = analyse_symbolic(graph, order);
    } else {
        auto analysed = analyse_minimum_degree(a);
        if (auto* failure = std::get_if<SparseFailure>(&analysed)) return std::move(*failure);
        impl->symbolic = std::get<SymbolicFactor>(std::move(analysed));
    }
    if (cancelling() || impl->symbolic.cancelled) return cancelled();
    stages.analysis = seconds_since(t0);
    stages.flops = impl->symbolic.flops;
    stages.entries = impl->symbolic.entries;
    t0 = Clock::now();
    auto values = factorize(std::move(a), impl->symbolic);
    if (auto* failure = std::get_if<SparseFailure>(&values)) return std::move(*failure);
    stages.numeric = seconds_since(t0);
    impl->publish({std::get<0>(std::move(values)), stages});
    return impl;
}

}  // namespace

std::variant<CholeskyFactor, SparseFailure> cholesky_lower(std::size_t n, Triplets&& lower,
                                                           const Layout* layout) {
    if (layout && (layout->x.size() != n || layout->y.size() != n))
        return SparseFailure{SparseFailure::Stage::Assembly,
                             fmt::format("layout of {} x and {} y coordinates for {} unknowns", layout->x.size(),
                                         layout->y.size(), n)};
    std::optional<Layout> own;
    if (layout) own = *layout;
    // The triplets' arrays, about a third of what the analysis takes at its peak.
    const double bytes = 3.0 * static_cast<double>(lower.size()) * 24.0;
    Built built = run_interruptible<Built>(
        bytes,
        [n, lower = std::make_shared<Triplets>(std::move(lower)), own = std::move(own)] {
            return build(n, *lower, own ? &*own : nullptr);
        });
    if (auto* failure = std::get_if<SparseFailure>(&built)) return std::move(*failure);
    return CholeskyFactor(std::get<0>(std::move(built)), n);
}

std::variant<std::vector<std::vector<double>>, SparseFailure> CholeskyFactor::solve(
    const std::vector<std::vector<double>>& columns) const {
    using Out = std::variant<std::vector<std::vector<double>>, SparseFailure>;
    const double bytes = 2.0 * static_cast<double>(n_) * static_cast<double>(columns.size()) * sizeof(double);
    return run_interruptible<Out>(bytes, [impl = impl_, values = impl_->snapshot().values,
                                          columns = std::make_shared<std::vector<std::vector<double>>>(columns),
                                          n = n_, bytes]() -> Out {
        const Out stopped = SparseFailure{SparseFailure::Stage::Solve, "cancelled"};
        const std::size_t k = columns->size();
        const std::int64_t* perm = impl->symbolic.perm.data();
        // The columns in the factor's order, side by side; the copies of the columns
        // take the solution back.
        memory::Array<double> x(n * k);
        // On the pool, unless the address space left is short (see run_interruptible).
        auto each = [n, serial = threads_that_fit(bytes) < 2](auto&& body) {
            if (serial)
                for (std::size_t i = 0; i < n; ++i) body(i);
            else
                parallel::for_each(n, body, std::size_t{1} << 14);
        };
        each([&](std::size_t i) {
            for (std::size_t col = 0; col < k; ++col) x[col * n + i] = (*columns)[col][static_cast<std::size_t>(perm[i])];
        });
        if (cancelling()) return stopped;
        if (!solve_supernodal(impl->symbolic.view(), values.get(), x.get(), k, n)) return stopped;
        each([&](std::size_t i) {
            for (std::size_t col = 0; col < k; ++col) (*columns)[col][static_cast<std::size_t>(perm[i])] = x[col * n + i];
        });
        if (cancelling()) return stopped;
        return std::move(*columns);
    });
}

std::optional<SparseFailure> CholeskyFactor::refactorise(Triplets&& lower) {
    // The new values beside the old ones.
    const double bytes = 8.0 * static_cast<double>(impl_->symbolic.entries) + 3.0 * static_cast<double>(lower.size()) * 24.0;
    Refactored done = run_interruptible<Refactored>(
        bytes, [impl = impl_, lower = std::make_shared<Triplets>(std::move(lower)), n = n_]() -> Refactored {
            reserve_blas_buffer();
            const auto t0 = Clock::now();
            auto compressed = compress_lower(n, std::move(*lower));
            if (cancelling()) return cancelled();
            if (auto* message = std::get_if<std::string>(&compressed))
                return SparseFailure{SparseFailure::Stage::Assembly, *message};
            auto values = factorize(std::get<LowerColumns>(std::move(compressed)), impl->symbolic);
            if (auto* failure = std::get_if<SparseFailure>(&values)) return std::move(*failure);
            CholeskyFactor::Impl::Snapshot next{std::get<0>(std::move(values)), impl->snapshot().stages};
            next.stages.numeric = seconds_since(t0);
            return next;
        });
    // Published here, once the work has returned to this thread: an interruption
    // (thrown above) leaves the factor as it was, even when the work in the
    // background has finished.
    if (auto* failure = std::get_if<SparseFailure>(&done)) return std::move(*failure);
    impl_->publish(std::get<0>(std::move(done)));
    return std::nullopt;
}

}  // namespace varnok::linalg
