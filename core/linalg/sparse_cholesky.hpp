// Sparse symmetric positive-definite solve: lower-triangle triplets, an LL^T
// factorisation with a fill-reducing ordering, and solves for several columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/linalg/types.hpp"

namespace varnok::linalg {

struct SparseFailure {
    enum class Stage { Assembly, Factorisation, Solve } stage;
    std::string description;
    // The unknown, in the caller's numbering, whose pivot was not positive; or -1.
    std::int64_t unknown = -1;
};

// Wall-clock seconds of the factorisation's steps, for the benchmarks.
struct FactorStages {
    double conversion = 0.0;  // triplets to compressed columns
    double ordering = 0.0;    // nested dissection
    double analysis = 0.0;    // symbolic analysis
    double numeric = 0.0;     // numeric factorisation
    double flops = 0.0;       // floating-point operations of the numeric factorisation
    double entries = 0.0;     // entries of the factor
};

class CholeskyFactor {
public:
    CholeskyFactor(CholeskyFactor&&) noexcept;
    CholeskyFactor& operator=(CholeskyFactor&&) noexcept;
    ~CholeskyFactor();

    std::size_t size() const { return n_; }
    // Solves A X = B for the columns of B (each of length size()), in the given order.
    std::variant<std::vector<std::vector<double>>, SparseFailure> solve(
        const std::vector<std::vector<double>>& columns) const;
    // Factorises another matrix of the same pattern (the same mesh with other
    // weights), reusing this factor's ordering and symbolic analysis. The factor is
    // replaced only when this succeeds: after a failure or an interruption it still
    // solves the matrix it held.
    std::optional<SparseFailure> refactorise(Triplets&& lower);
    // How long the factorisation that made the current values took, step by step.
    FactorStages stages() const;

    struct Impl;

private:
    friend std::variant<CholeskyFactor, SparseFailure> cholesky_lower(std::size_t, Triplets&&, const Layout&);
    CholeskyFactor(std::shared_ptr<Impl> impl, std::size_t n);
    // Shared with a step left running in the background after an interruption.
    std::shared_ptr<Impl> impl_;
    std::size_t n_ = 0;
};

// Builds the n x n symmetric matrix whose lower triangle the triplets give and
// factorises it. The triplets are consumed (their memory is released early).
// Under a cancellation scope the work runs on the pool while this thread polls:
// on Ctrl-C it is told to stop and left to finish on its own, freeing what it holds.
// The unknowns are ordered by nested dissection of the layout's points, one point per
// unknown.
std::variant<CholeskyFactor, SparseFailure> cholesky_lower(std::size_t n, Triplets&& lower, const Layout& layout);

}  // namespace varnok::linalg
