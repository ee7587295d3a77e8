// The numeric supernodal LL^T factorisation, multifrontal, on a known supernodal
// structure: independent subtrees on the pool, large fronts tile by tile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/linalg/types.hpp"

namespace varnok::linalg {

// Supernode s holds the columns first_column[s] .. first_column[s + 1] - 1 and the
// ascending rows rows[row_start[s] ..] (its own columns first); its values are
// column-major from values[value_start[s]], one column of all its rows at a time.
// Supernodes are numbered so that children come before their parent.
struct SupernodalStructure {
    std::size_t n = 0;
    std::size_t supernodes = 0;
    const std::int64_t* first_column = nullptr;
    const std::int64_t* row_start = nullptr;
    const std::int64_t* value_start = nullptr;
    const std::int64_t* rows = nullptr;
};

// What factor_supernodal returns when its task group was cancelled.
inline constexpr std::int64_t kFactorCancelled = -1;

// Writes the factor into `values`. Returns the first column whose pivot is not
// positive, n, or kFactorCancelled. The bits do not depend on the thread count.
// Polls for cancellation between fronts and tiles, and stops early once the task
// group it runs in is cancelled (the values are then unusable).
std::int64_t factor_supernodal(const SupernodalStructure& structure, const LowerColumns& a, double* values);

// Solves L L^T X = B in place for the k columns of X (column c at x + c * ld), in the
// factor's order, with the values factor_supernodal wrote. The bits do not depend on
// the thread count. Polls for cancellation between supernodes, and stops early once
// the task group it runs in is cancelled: it then returns false (x is unusable).
bool solve_supernodal(const SupernodalStructure& structure, const double* values, double* x, std::size_t k,
                      std::size_t ld);

}  // namespace varnok::linalg
