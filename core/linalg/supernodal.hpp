// The numeric supernodal LL^T factorisation, multifrontal, on a known supernodal
// structure: independent subtrees on the pool, large fronts tile by tile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The lower triangle (row >= column) of the matrix in the factor's order,
// compressed by column.
struct LowerColumns {
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> row;
    std::vector<double> value;
};

// Whether the address space left under the process's limit (if any) holds every
// pool thread's BLAS work buffer beside `bytes` more. The BLAS stalls for good when
// a thread cannot get its buffer, so without that room the work stays on one thread.
bool blas_buffers_fit(double bytes);
// The BLAS takes its work buffer at its first call and keeps it: called before the
// matrix and the factor are allocated, it gets it while address space is left.
void reserve_blas_buffer();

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
