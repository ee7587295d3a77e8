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
#include <string>
#include <utility>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/linalg/ordering.hpp"
#include "core/linalg/supernodal.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

namespace {

// The factorisation gets its speed from BLAS, and a multi-threaded BLAS next to
// the worker pool oversubscribes the processors: one BLAS thread measured fastest.
constexpr int kBlasThreads = 1;

using SetThreads = void (*)(int);

int set_blas_threads() {
    int done = 0;
    for (const char* lib : {"libblas.so.3", "libopenblas.so.0", "liblapack.so.3"}) {
        void* handle = dlopen(lib, RTLD_LAZY | RTLD_NOLOAD);
        if (!handle) continue;
        if (auto fn = reinterpret_cast<SetThreads>(dlsym(handle, "openblas_set_num_threads"))) {
            fn(kBlasThreads);
            ++done;
        }
        dlclose(handle);
    }
    return done;
}

// Runs when the engine is loaded, before any factorisation.
[[maybe_unused]] const int blas_libraries_set = set_blas_threads();

// CHOLMOD's own OpenMP regions ask for a fixed team and spin at their barriers;
// beside the worker pool, or on a busy machine, they were measured 5 to 40 times
// slower than one thread. No active parallel level makes every region run on the
// calling thread alone. The setting belongs to the calling thread, so every call
// makes it.
void single_threaded_openmp() {
    using SetLevels = void (*)(int);
    static const SetLevels fn = [] {
        void* handle = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
        return handle ? reinterpret_cast<SetLevels>(dlsym(handle, "omp_set_max_active_levels")) : nullptr;
    }();
    if (fn) fn(0);
}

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

struct CholeskyFactor::Impl {
    cholmod_common common{};
    cholmod_factor* factor = nullptr;
    bool started = false;
    FactorStages stages;

    Impl() {
        cholmod_l_start(&common);
        started = true;
        common.print = 0;
        common.error_handler = capture_error;
        // Approximate minimum degree only, with its default dense-row and
        // aggressive-absorption settings.
        common.nmethods = 1;
        common.method[0].ordering = CHOLMOD_AMD;
        common.postorder = 1;
        // Supernodal always: the numeric factorisation is this engine's own.
        common.supernodal = CHOLMOD_SUPERNODAL;
        // LL^T in the simplicial case too: LDL^T would accept negative pivots.
        common.final_ll = 1;
    }
    ~Impl() {
        if (factor) cholmod_l_free_factor(&factor, &common);
        if (started) cholmod_l_finish(&common);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

CholeskyFactor::CholeskyFactor(std::shared_ptr<Impl> impl, std::size_t n) : impl_(std::move(impl)), n_(n) {}
CholeskyFactor::CholeskyFactor(CholeskyFactor&&) noexcept = default;
CholeskyFactor& CholeskyFactor::operator=(CholeskyFactor&&) noexcept = default;
CholeskyFactor::~CholeskyFactor() = default;

const FactorStages& CholeskyFactor::stages() const { return impl_->stages; }

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The compressed-column matrix of the triplets, which are released once read.
cholmod_sparse* to_sparse(std::size_t n, Triplets&& lower, cholmod_common* c) {
    // A view of the caller's arrays: CHOLMOD only reads them.
    cholmod_triplet t{};
    t.nrow = n;
    t.ncol = n;
    t.nzmax = lower.size();
    t.nnz = lower.size();
    t.i = lower.rows.get();
    t.j = lower.cols.get();
    t.x = lower.values.get();
    t.z = nullptr;
    t.stype = -1;
    t.itype = CHOLMOD_LONG;
    t.xtype = CHOLMOD_REAL;
    t.dtype = CHOLMOD_DOUBLE;
    cholmod_sparse* a = cholmod_l_triplet_to_sparse(&t, lower.size(), c);
    { Triplets released = std::move(lower); }
    return a;
}

// Both triangles of the pattern of a lower-triangle matrix, without the diagonal.
Adjacency adjacency_of(const cholmod_sparse* a) {
    const std::size_t n = a->ncol;
    const auto* ap = static_cast<const std::int64_t*>(a->p);
    const auto* ai = static_cast<const std::int64_t*>(a->i);
    Adjacency g;
    g.start.assign(n + 1, 0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::int64_t k = ap[j]; k < ap[j + 1]; ++k)
            if (static_cast<std::size_t>(ai[k]) != j) {
                ++g.start[j + 1];
                ++g.start[static_cast<std::size_t>(ai[k]) + 1];
            }
    for (std::size_t j = 0; j < n; ++j) g.start[j + 1] += g.start[j];
    g.index.resize(static_cast<std::size_t>(g.start[n]));
    std::vector<std::int64_t> next(g.start.begin(), g.start.end() - 1);
    for (std::size_t j = 0; j < n; ++j)
        for (std::int64_t k = ap[j]; k < ap[j + 1]; ++k) {
            const std::int64_t i = ai[k];
            if (static_cast<std::size_t>(i) == j) continue;
            g.index[static_cast<std::size_t>(next[j]++)] = i;
            g.index[static_cast<std::size_t>(next[static_cast<std::size_t>(i)]++)] = static_cast<std::int64_t>(j);
        }
    return g;
}

// Frees a CHOLMOD matrix on every way out.
struct SparseHolder {
    cholmod_sparse* a;
    cholmod_common* c;
    ~SparseHolder() {
        if (a) cholmod_l_free_sparse(&a, c);
    }
};

// The lower triangle of P A P^T, compressed by column, from the lower triangle of A.
LowerColumns permuted_lower(const cholmod_sparse* a, const std::int64_t* perm) {
    const std::size_t n = a->ncol;
    const auto* ap = static_cast<const std::int64_t*>(a->p);
    const auto* ai = static_cast<const std::int64_t*>(a->i);
    const auto* ax = static_cast<const double*>(a->x);
    std::vector<std::int64_t> inverse(n);
    for (std::size_t k = 0; k < n; ++k) inverse[static_cast<std::size_t>(perm[k])] = static_cast<std::int64_t>(k);
    LowerColumns out;
    out.start.assign(n + 1, 0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::int64_t k = ap[j]; k < ap[j + 1]; ++k)
            ++out.start[static_cast<std::size_t>(std::min(inverse[j], inverse[static_cast<std::size_t>(ai[k])])) + 1];
    for (std::size_t j = 0; j < n; ++j) out.start[j + 1] += out.start[j];
    out.row.resize(static_cast<std::size_t>(out.start[n]));
    out.value.resize(out.row.size());
    std::vector<std::int64_t> next(out.start.begin(), out.start.end() - 1);
    for (std::size_t j = 0; j < n; ++j)
        for (std::int64_t k = ap[j]; k < ap[j + 1]; ++k) {
            const std::int64_t pi = inverse[static_cast<std::size_t>(ai[k])], pj = inverse[j];
            const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(std::min(pi, pj))]++);
            out.row[at] = std::max(pi, pj);
            out.value[at] = ax[k];
        }
    return out;
}

// The numeric LL^T factorisation into the supernodal `factor`; the matrix is freed.
std::optional<SparseFailure> factorize(cholmod_sparse* matrix, cholmod_factor* factor, std::size_t n,
                                       cholmod_common* c) {
    SparseHolder a{matrix, c};
    if (!factor->is_super) return SparseFailure{SparseFailure::Stage::Factorisation, "no supernodal structure"};
    if (factor->xtype == CHOLMOD_PATTERN && !cholmod_l_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, factor, c))
        return SparseFailure{SparseFailure::Stage::Factorisation, take_message(*c, "allocation failed")};
    const LowerColumns lower = permuted_lower(a.a, static_cast<const std::int64_t*>(factor->Perm));
    cholmod_l_free_sparse(&a.a, c);
    SupernodalStructure st;
    st.n = n;
    st.supernodes = factor->nsuper;
    st.first_column = static_cast<const std::int64_t*>(factor->super);
    st.row_start = static_cast<const std::int64_t*>(factor->pi);
    st.value_start = static_cast<const std::int64_t*>(factor->px);
    st.rows = static_cast<const std::int64_t*>(factor->s);
    const std::int64_t pivot = factor_supernodal(st, lower, static_cast<double*>(factor->x));
    factor->minor = static_cast<std::size_t>(pivot);
    if (static_cast<std::size_t>(pivot) >= n) return std::nullopt;
    return SparseFailure{SparseFailure::Stage::Factorisation,
                         fmt::format("non-positive pivot at column {} of {}", static_cast<std::uint64_t>(pivot),
                                     static_cast<std::uint64_t>(n))};
}

using Built = std::variant<std::shared_ptr<CholeskyFactor::Impl>, SparseFailure>;

// Runs `work` (which owns all it uses) as a task of the pool while this thread
// polls for cancellation. On Cancelled the work's task group is cancelled, so that
// its parallel parts stop at their next front or tile, and the work is left to
// finish in the background: it then frees what it holds. Without a cancellation
// scope, under an address-space limit, or when no worker takes the task promptly,
// the work runs here.
template <class T, class Work>
T run_interruptible(Work work) {
    if (!cancel::active() || address_space_limited()) return work();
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
Built build(std::size_t n, Triplets& lower, const Layout* layout) {
    using Stage = SparseFailure::Stage;
    single_threaded_openmp();
    reserve_blas_buffer();
    auto impl = std::make_shared<CholeskyFactor::Impl>();
    cholmod_common* c = &impl->common;
    last_message.clear();
    auto t0 = Clock::now();
    SparseHolder a{to_sparse(n, std::move(lower), c), c};
    if (!a.a) return SparseFailure{Stage::Assembly, take_message(*c, "triplet conversion failed")};
    impl->stages.conversion = seconds_since(t0);
    t0 = Clock::now();
    if (layout && layout->x.size() == n && layout->y.size() == n) {
        std::vector<std::int64_t> order = nested_dissection(adjacency_of(a.a), layout->x, layout->y);
        impl->stages.ordering = seconds_since(t0);
        t0 = Clock::now();
        c->nmethods = 1;
        c->method[0].ordering = CHOLMOD_GIVEN;
        if (tbb::is_current_task_group_canceling()) return SparseFailure{Stage::Factorisation, "cancelled"};
        impl->factor = cholmod_l_analyze_p(a.a, order.data(), nullptr, 0, c);
    } else {
        impl->factor = cholmod_l_analyze(a.a, c);
    }
    if (!impl->factor || c->status < CHOLMOD_OK)
        return SparseFailure{Stage::Factorisation, take_message(*c, "symbolic analysis failed")};
    impl->stages.analysis = seconds_since(t0);
    impl->stages.flops = c->fl;
    impl->stages.entries = c->lnz;
    if (tbb::is_current_task_group_canceling()) return SparseFailure{Stage::Factorisation, "cancelled"};
    t0 = Clock::now();
    cholmod_sparse* matrix = a.a;
    a.a = nullptr;
    if (auto failure = factorize(matrix, impl->factor, n, c)) return *std::move(failure);
    impl->stages.numeric = seconds_since(t0);
    return impl;
}

}  // namespace

std::variant<CholeskyFactor, SparseFailure> cholesky_lower(std::size_t n, Triplets&& lower,
                                                           const Layout* layout) {
    std::optional<Layout> own;
    if (layout) own = *layout;
    Built built = run_interruptible<Built>(
        [n, lower = std::make_shared<Triplets>(std::move(lower)), own = std::move(own)] {
            return build(n, *lower, own ? &*own : nullptr);
        });
    if (auto* failure = std::get_if<SparseFailure>(&built)) return std::move(*failure);
    return CholeskyFactor(std::get<0>(std::move(built)), n);
}

namespace {

// The supernodal arrays of a CHOLMOD factor.
SupernodalStructure structure_of(const cholmod_factor& f, std::size_t n) {
    SupernodalStructure st;
    st.n = n;
    st.supernodes = f.nsuper;
    st.first_column = static_cast<const std::int64_t*>(f.super);
    st.row_start = static_cast<const std::int64_t*>(f.pi);
    st.value_start = static_cast<const std::int64_t*>(f.px);
    st.rows = static_cast<const std::int64_t*>(f.s);
    return st;
}

}  // namespace

std::variant<std::vector<std::vector<double>>, SparseFailure> CholeskyFactor::solve(
    const std::vector<std::vector<double>>& columns) const {
    using Out = std::variant<std::vector<std::vector<double>>, SparseFailure>;
    return run_interruptible<Out>([impl = impl_, columns = std::make_shared<std::vector<std::vector<double>>>(columns),
                                   n = n_]() -> Out {
        const cholmod_factor* f = impl->factor;
        if (!f->is_super || f->xtype != CHOLMOD_REAL)
            return SparseFailure{SparseFailure::Stage::Solve, "no supernodal factor"};
        const std::size_t k = columns->size();
        const auto* perm = static_cast<const std::int64_t*>(f->Perm);
        // The columns in the factor's order, side by side; the copies of the columns
        // take the solution back.
        std::unique_ptr<double[]> x(new double[n * k]);
        // On the pool, but on this thread alone under an address-space limit.
        auto each = [n, limited = address_space_limited()](auto&& body) {
            if (limited)
                for (std::size_t i = 0; i < n; ++i) body(i);
            else
                parallel::for_each(n, body, std::size_t{1} << 14);
        };
        each([&](std::size_t i) {
            for (std::size_t col = 0; col < k; ++col) x[col * n + i] = (*columns)[col][static_cast<std::size_t>(perm[i])];
        });
        solve_supernodal(structure_of(*f, n), static_cast<const double*>(f->x), x.get(), k, n);
        if (tbb::is_current_task_group_canceling()) return SparseFailure{SparseFailure::Stage::Solve, "cancelled"};
        each([&](std::size_t i) {
            for (std::size_t col = 0; col < k; ++col) (*columns)[col][static_cast<std::size_t>(perm[i])] = x[col * n + i];
        });
        return std::move(*columns);
    });
}

std::optional<SparseFailure> CholeskyFactor::refactorise(Triplets&& lower) {
    using Out = std::optional<SparseFailure>;
    return run_interruptible<Out>([impl = impl_, lower = std::make_shared<Triplets>(std::move(lower)), n = n_]() -> Out {
        single_threaded_openmp();
        cholmod_common* c = &impl->common;
        last_message.clear();
        const auto t0 = Clock::now();
        cholmod_sparse* a = to_sparse(n, std::move(*lower), c);
        if (!a) return SparseFailure{SparseFailure::Stage::Assembly, take_message(*c, "triplet conversion failed")};
        auto failure = factorize(a, impl->factor, n, c);
        impl->stages.numeric = seconds_since(t0);
        return failure;
    });
}

}  // namespace varnok::linalg
