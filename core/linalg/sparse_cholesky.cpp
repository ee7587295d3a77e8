#include "core/linalg/sparse_cholesky.hpp"

#include <new>
#include <optional>
#include <variant>
#include <string>
#include <utility>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/linalg/compress.hpp"
#include "core/linalg/interruptible.hpp"
#include "core/linalg/ordering.hpp"
#include "core/linalg/symbolic.hpp"
#include "core/memory.hpp"
#include "core/linalg/supernodal.hpp"
#include "core/parallel.hpp"

namespace varnok::linalg {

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

// Conversion, ordering, symbolic analysis and numeric factorisation.
Built build(std::size_t n, Triplets& triplets, const Layout& layout) {
    using Stage = SparseFailure::Stage;
    auto impl = std::make_shared<CholeskyFactor::Impl>();
    FactorStages stages;
    auto t0 = Clock::now();
    auto compressed = compress_lower(n, std::move(triplets));
    if (cancelling()) return cancelled();
    if (auto* message = std::get_if<std::string>(&compressed)) return SparseFailure{Stage::Assembly, *message};
    LowerColumns a = std::get<LowerColumns>(std::move(compressed));
    stages.conversion = seconds_since(t0);
    {
        // The graph and the order are released before the numeric factorisation,
        // whose peak the graph would raise by a tenth.
        t0 = Clock::now();
        Adjacency graph = adjacency_of(a);
        if (cancelling()) return cancelled();
        const std::vector<std::int64_t> order = nested_dissection(graph, layout.x, layout.y);
        stages.ordering = seconds_since(t0);
        if (cancelling()) return cancelled();
        t0 = Clock::now();
        impl->symbolic = analyse_symbolic(graph, order);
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
                                                           const Layout& layout) {
    if (layout.x.size() != n || layout.y.size() != n)
        return SparseFailure{SparseFailure::Stage::Assembly,
                             fmt::format("layout of {} x and {} y coordinates for {} unknowns", layout.x.size(),
                                         layout.y.size(), n)};
    Built built = run_interruptible<Built>(
        [n, lower = std::make_shared<Triplets>(std::move(lower)), own = std::make_shared<Layout>(layout)] {
            return build(n, *lower, *own);
        });
    if (auto* failure = std::get_if<SparseFailure>(&built)) return std::move(*failure);
    return CholeskyFactor(std::get<0>(std::move(built)), n);
}

std::variant<std::vector<std::vector<double>>, SparseFailure> CholeskyFactor::solve(
    const std::vector<std::vector<double>>& columns) const {
    using Out = std::variant<std::vector<std::vector<double>>, SparseFailure>;
    return run_interruptible<Out>([impl = impl_, values = impl_->snapshot().values,
                                   columns = std::make_shared<std::vector<std::vector<double>>>(columns),
                                   n = n_]() -> Out {
        const Out stopped = SparseFailure{SparseFailure::Stage::Solve, "cancelled"};
        const std::size_t k = columns->size();
        const std::int64_t* perm = impl->symbolic.perm.data();
        // The columns in the factor's order, side by side; the copies of the columns
        // take the solution back.
        memory::Array<double> x(n * k);
        auto each = [n](auto&& body) { parallel::for_each(n, body, std::size_t{1} << 14); };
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
    Refactored done = run_interruptible<Refactored>(
        [impl = impl_, lower = std::make_shared<Triplets>(std::move(lower)), n = n_]() -> Refactored {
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
