#include "core/linalg/sparse_cholesky.hpp"

#include <dlfcn.h>
#include <suitesparse/cholmod.h>

#include <chrono>
#include <new>
#include <string>
#include <utility>

#include "core/format.hpp"
#include "core/linalg/ordering.hpp"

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
        common.supernodal = CHOLMOD_AUTO;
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

CholeskyFactor::CholeskyFactor(std::unique_ptr<Impl> impl, std::size_t n) : impl_(std::move(impl)), n_(n) {}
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

// The numeric LL^T factorisation into `factor`; the matrix is freed.
std::optional<SparseFailure> factorize(cholmod_sparse* a, cholmod_factor* factor, std::size_t n,
                                       cholmod_common* c) {
    const int ok = cholmod_l_factorize(a, factor, c);
    cholmod_l_free_sparse(&a, c);
    // factorize reports success for a matrix that is not positive definite:
    // the status and the factor's minor tell.
    if (ok && c->status == CHOLMOD_OK && factor->minor >= n) return std::nullopt;
    if (c->status == CHOLMOD_NOT_POSDEF || (ok && factor->minor < n)) {
        last_message.clear();
        return SparseFailure{SparseFailure::Stage::Factorisation,
                             fmt::format("non-positive pivot at column {} of {}",
                                         static_cast<std::uint64_t>(factor->minor), static_cast<std::uint64_t>(n))};
    }
    return SparseFailure{SparseFailure::Stage::Factorisation, take_message(*c, "numeric factorisation failed")};
}

}  // namespace

std::variant<CholeskyFactor, SparseFailure> cholesky_lower(std::size_t n, Triplets&& lower,
                                                           const Layout* layout) {
    using Stage = SparseFailure::Stage;
    single_threaded_openmp();
    auto impl = std::make_unique<CholeskyFactor::Impl>();
    cholmod_common* c = &impl->common;
    last_message.clear();
    auto t0 = Clock::now();
    cholmod_sparse* a = to_sparse(n, std::move(lower), c);
    if (!a) return SparseFailure{Stage::Assembly, take_message(*c, "triplet conversion failed")};
    impl->stages.conversion = seconds_since(t0);
    t0 = Clock::now();
    if (layout && layout->x.size() == n && layout->y.size() == n) {
        std::vector<std::int64_t> order = nested_dissection(adjacency_of(a), layout->x, layout->y);
        impl->stages.ordering = seconds_since(t0);
        t0 = Clock::now();
        c->nmethods = 1;
        c->method[0].ordering = CHOLMOD_GIVEN;
        impl->factor = cholmod_l_analyze_p(a, order.data(), nullptr, 0, c);
    } else {
        impl->factor = cholmod_l_analyze(a, c);
    }
    if (!impl->factor || c->status < CHOLMOD_OK) {
        cholmod_l_free_sparse(&a, c);
        return SparseFailure{Stage::Factorisation, take_message(*c, "symbolic analysis failed")};
    }
    impl->stages.analysis = seconds_since(t0);
    impl->stages.flops = c->fl;
    impl->stages.entries = c->lnz;
    t0 = Clock::now();
    if (auto failure = factorize(a, impl->factor, n, c)) return *std::move(failure);
    impl->stages.numeric = seconds_since(t0);
    return CholeskyFactor(std::move(impl), n);
}

std::variant<std::vector<std::vector<double>>, SparseFailure> CholeskyFactor::solve(
    const std::vector<std::vector<double>>& columns) const {
    single_threaded_openmp();
    cholmod_common* c = &impl_->common;
    last_message.clear();
    const std::size_t k = columns.size();
    cholmod_dense* b = cholmod_l_allocate_dense(n_, k, n_, CHOLMOD_REAL, c);
    if (!b) return SparseFailure{SparseFailure::Stage::Solve, take_message(*c, "allocation failed")};
    auto* bx = static_cast<double*>(b->x);
    for (std::size_t col = 0; col < k; ++col)
        for (std::size_t i = 0; i < n_; ++i) bx[col * n_ + i] = columns[col][i];
    cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, impl_->factor, b, c);
    cholmod_l_free_dense(&b, c);
    if (!x) return SparseFailure{SparseFailure::Stage::Solve, take_message(*c, "solve failed")};
    std::vector<std::vector<double>> out(k, std::vector<double>(n_));
    const auto* xx = static_cast<const double*>(x->x);
    const std::size_t ld = x->d;
    for (std::size_t col = 0; col < k; ++col)
        for (std::size_t i = 0; i < n_; ++i) out[col][i] = xx[col * ld + i];
    cholmod_l_free_dense(&x, c);
    return out;
}

std::optional<SparseFailure> CholeskyFactor::refactorise(Triplets&& lower) {
    single_threaded_openmp();
    cholmod_common* c = &impl_->common;
    last_message.clear();
    cholmod_sparse* a = to_sparse(n_, std::move(lower), c);
    if (!a) return SparseFailure{SparseFailure::Stage::Assembly, take_message(*c, "triplet conversion failed")};
    return factorize(a, impl_->factor, n_, c);
}

}  // namespace varnok::linalg
