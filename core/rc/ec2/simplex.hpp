// A small dense linear programme in equality form, solved by the two-phase simplex
// method on a dense tableau: minimise c.x subject to A x = b, x >= 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace varnok::rc::ec2::sizing {

// Entries of the tableau of m rows and n structural columns: (m + 1) x (n + m + 1),
// one artificial column per row, the right-hand sides and the objective row.
double tableau_entries(std::uint64_t m, std::uint64_t n);

// An Unsupported error naming the sizes when that tableau would not fit in memory.
Status check_tableau(std::uint64_t m, std::uint64_t n);

// The pivots each phase may take: a generous multiple of the tableau's rows plus
// columns. Bland's rule cannot cycle in exact arithmetic; the bound stops a loop
// that rounding might still bring about.
std::uint64_t default_pivot_limit(std::uint64_t m, std::uint64_t n);

// The optimum x (n values), or nothing for an infeasible or unbounded programme.
// Each row of `rows` has at least n entries (later ones are ignored) and `rhs` one
// value per row; rows with a negative right-hand side are negated first. Bland's
// rule chooses both the entering and the leaving column. Between the phases every
// artificial still basic leaves the basis, or its row, a combination of the others,
// is cleared; phase 2 prices and enters the structural columns alone. Errors: a tableau too large for memory, a phase that takes
// more than `pivot_limit` pivots (0: the default), mismatched sizes.
Result<std::optional<std::vector<double>>> simplex(std::span<const double> costs,
                                                   std::span<const std::vector<double>> rows,
                                                   std::span<const double> rhs, std::uint64_t pivot_limit = 0);

// A programme of inequalities: minimise costs.x over x >= 0 with, for every row k,
// a_k.x <= b_k where upper[k], else a_k.x >= b_k. Row k holds a[k n .. k n + n) of
// the n = costs.size() variables; its group (below `groups`) gathers rows of which
// at most one is expected to bind at the optimum.
struct Inequalities {
    std::span<const double> costs;
    std::span<const double> a;
    std::span<const double> b;
    std::span<const char> upper;
    std::span<const std::size_t> group;
    std::size_t groups = 0;
};

// The optimum of `p`, or nothing for an infeasible programme, solved on the rows that
// bind: first, of each group, the row nearest its bound at `start`; then, while the
// optimum breaks rows by more than 1e-9, of each group the row it breaks most (every
// row, where a negative cost leaves the rows taken without an optimum). That
// optimum keeps every row, and costs no more than any x that keeps them all: it is
// the whole programme's (the same x where that is unique). A tableau of every row
// grows as their square; these stay as few as the rows that bind. Errors as simplex's.
Result<std::optional<std::vector<double>>> simplex_binding(const Inequalities& p, std::span<const double> start,
                                                           std::uint64_t pivot_limit = 0);

}  // namespace varnok::rc::ec2::sizing
